// The CCITT decoder over crafted bit streams, each written out as its
// codes (T.4 tables 2 to 4), with the rows it gives or the code and reason
// it refuses with; then ReadTIFF over CCITT files built here: photometric
// and fill order, strips, T4Options, the bound on rows per byte, faults.
#include <cstring>
#include <string>

#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiffbuilder.h"
#include "codecs/tiff/tiffdecode.h"
#include "frames/reason.h"

namespace {

// Bits written as '0' and '1' (spaces between codes for reading), packed
// most significant first, the last byte filled with zeros.
Bytes Bits(const std::string& s) {
  Bytes out;
  int cBits = 0;
  for (char ch : s) {
    if (ch != '0' && ch != '1') continue;
    if (cBits % 8 == 0) out.push_back(0);
    if (ch == '1') out.back() |= static_cast<BYTE>(0x80 >> (cBits % 8));
    cBits++;
  }
  return out;
}

// Rows of pixels written as '0' (white run) and '1' (black run), packed
// as the decoder stores them.
Bytes Rows(const std::vector<std::string>& rows) {
  Bytes out;
  for (const std::string& row : rows) {
    const Bytes b = Bits(row + "0000000");
    out.insert(out.end(), b.begin(), b.begin() + static_cast<long>((row.size() + 7) / 8));
  }
  return out;
}

// Frequent codes, named.
const std::string kEol = "000000000001";
const std::string kW0 = "00110101", kW2 = "0111", kW3 = "1000", kW4 = "1011", kW8 = "10011", kW10 = "00111";
const std::string kB0 = "0000110111", kB2 = "11", kB3 = "10", kB4 = "011", kB8 = "000101";
const std::string kH = "001", kP = "0001", kV0 = "1", kVR1 = "011", kVR2 = "000011", kVR3 = "0000011",
                  kVL1 = "010", kVL2 = "000010", kVL3 = "0000010";

struct CcittCase {
  const char* name;
  WORD compression;
  bool f2D;
  DWORD width;
  std::string bits;
  std::vector<std::string> rows;  // the rows expected, or only their count for a refusal
  HRESULT hr = AVIERR_OK;
  const char* reason = "";  // the whole reason, for a refusal
  DWORD firstRow = 0;
};

void PrintTo(const CcittCase& c, std::ostream* os) { *os << c.name; }

std::vector<CcittCase> Cases() {
  const std::string all8(8, '0');
  return {
      // Modified Huffman: runs from white, each row from a byte (2) or a
      // 16-bit word (32771) of its own.
      {"MhRowsStartBytes", 2, false, 10, kW3 + kB4 + kW3 + " 00000 " + kW10, {"0001111000", "0000000000"}},
      {"MhRowStartsBlack", 2, false, 2, kW2 + "0000 " + kW0 + kB2, {"00", "11"}},
      {"MhwRowsStartWords", 32771, false, 2, kW2 + "0000 00000000 " + kW0 + kB2, {"00", "11"}},
      {"MhwTakesNoByteAlignedRow", 32771, false, 2, kW2 + "0000 " + kW0 + kB2, {"00", "11"}, AVIERR_BADFORMAT,
       "TIFF CCITT Modified Huffman (word-aligned) data runs past the last pixel of row 1"},
      // Make-up codes: two extended ones of 2560, then 64 and 16; a black
      // run of 2560 + 128 + 12.
      {"MakeupCodesRepeat", 2, false, 5200, "000000011111 000000011111 11011 101010", {std::string(5200, '0')}},
      {"BlackMakeup", 2, false, 2700, kW0 + "000000011111 000011001000 0000111", {std::string(2700, '1')}},
      // T.4, one-dimensional: EOLs with fill bits before them, RTC after
      // the last row; no EOLs at all; EOLs after rows instead of before.
      {"T4EolsFillRtc", 3, false, 8,
       "0000" + kEol + kW8 + "0000000" + kEol + kW2 + kB3 + kW3 + kEol + kEol + kEol + kEol + kEol + kEol,
       {all8, "00111000"}},
      {"T4NoEols", 3, false, 8, kW8 + kW2 + kB3 + kW3, {all8, "00111000"}},
      {"T4EolsAfterRows", 3, false, 8, kW8 + kEol + kW2 + kB3 + kW3 + kEol, {all8, "00111000"}},
      {"T4RtcBeforeLastRow", 3, false, 8, kEol + kW8 + kEol + kEol + kEol, {"", "", ""}, AVIERR_FILEREAD,
       "TIFF CCITT T.4 data ends before row 1"},
      {"T4ZerosBeforeLastRow", 3, false, 8, kEol + kW8 + "000000000000000000", {"", ""}, AVIERR_FILEREAD,
       "TIFF CCITT T.4 data ends before row 1"},
      {"T4EolInsideRow", 3, false, 16, kEol + kW4 + kEol + kW4, {""}, AVIERR_BADFORMAT,
       "TIFF CCITT T.4 data holds an EOL inside row 0"},
      // T.4, two-dimensional: each EOL's tag bit says how the row is coded.
      {"T4TagBits", 3, true, 8, kEol + "1" + kW2 + kB3 + kW3 + kEol + "0" + kV0 + kV0 + kV0 + kEol + "1" + kW8,
       {"00111000", "00111000", all8}},
      {"T4TwoDimensionalNeedsEol", 3, true, 8, kW8, {""}, AVIERR_BADFORMAT,
       "TIFF CCITT T.4 two-dimensional data has no EOL before row 0"},
      // T.6: rows like the one above cost a V0 each; horizontal, pass and
      // each vertical mode; a run of 0 undone.
      {"T6AllWhite", 4, false, 8, kV0 + kV0 + kV0, {all8, all8, all8}},
      {"T6Horizontal", 4, false, 8, kH + kW0 + kB8, {"11111111"}},
      {"T6Pass", 4, false, 8, kH + kW2 + kB2 + kV0 + kP + kV0, {"00110000", all8}},
      {"T6Vertical", 4, false, 8,
       kH + kW2 + kB2 + kV0 + kVR1 + kV0 + kV0 + kVL2 + kVR2 + kV0 + kVR3 + kVR2 + kVL3 + kVL1 + kV0,
       {"00110000", "00010000", "01111100", "00001111", "01111110"}},
      {"T6ZeroRunUndone", 4, false, 8, kH + kW0 + kB0 + kV0, {all8}},
      {"T6EofbBeforeLastRow", 4, false, 8, kV0 + kEol + kEol, {"", ""}, AVIERR_FILEREAD,
       "TIFF CCITT T.6 data ends before row 1"},
      {"T6EndsInsideRow", 4, false, 8, kH + kW2, {""}, AVIERR_FILEREAD,
       "TIFF CCITT T.6 data ends before the last pixel of row 0"},
      {"T6BadCode", 4, false, 8, kV0 + "000000001000 00000000", {"", ""}, AVIERR_BADFORMAT,
       "TIFF CCITT T.6 data holds a code that is not in the tables at row 12", 11},
      {"T6Uncompressed", 4, false, 8, "0000001111 0000000000", {""}, AVIERR_BADFORMAT,
       "TIFF CCITT T.6 data switches to uncompressed mode at row 0, which is not read"},
      {"T6StepsBack", 4, false, 8, kH + kW2 + kB2 + kV0 + kVL3, {"", ""}, AVIERR_BADFORMAT,
       "TIFF CCITT T.6 data holds a vertical code that steps back at row 1"},
      {"T6HorizontalPastRow", 4, false, 8, "001 1111 11", {""}, AVIERR_BADFORMAT,
       "TIFF CCITT T.6 data runs past the last pixel of row 0"},
      {"T6VerticalPastRow", 4, false, 8, kVR3, {""}, AVIERR_BADFORMAT,
       "TIFF CCITT T.6 data runs past the last pixel of row 0"},
      {"T6EolInsideRow", 4, false, 8, kH + kW2 + kB2 + kEol, {""}, AVIERR_BADFORMAT,
       "TIFF CCITT T.6 data holds an EOL inside row 0"},
  };
}

class TiffCcittTest : public ::testing::TestWithParam<CcittCase> {};

TEST_P(TiffCcittTest, Decodes) {
  const CcittCase& c = GetParam();
  const Bytes in = Bits(c.bits);
  const DWORD cbRow = (c.width + 7) / 8;
  Bytes out(c.rows.size() * cbRow, 0xEE);
  const DWORD cChanges = TIFFCCITTChanges(c.width, static_cast<DWORD>(in.size()));
  std::vector<DWORD> changes(2 * size_t{cChanges});
  const TIFFCCITT params{c.compression, c.f2D, c.width, c.firstRow, changes.data(), cChanges};
  ClearFailReason();
  EXPECT_EQ(HexResult(DecodeTIFFCCITT(in.data(), static_cast<DWORD>(in.size()), out.data(),
                                      static_cast<DWORD>(out.size()), params)),
            HexResult(c.hr));
  EXPECT_STREQ(FailReason(), c.reason);
  if (c.hr == AVIERR_OK) {
    EXPECT_EQ(out, Rows(c.rows));
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, TiffCcittTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CcittCase>& info) { return std::string(info.param.name); });

// A one-strip-per-part bilevel image of 8 x 4 pixels, two rows a strip,
// coded in T.6: rows 00110000, 00010000, then 11111111, 00000000.
TiffLayout T6Image(int photometric) {
  return {.width = 8,
          .height = 4,
          .bitsPerSample = 1,
          .photometric = photometric,
          .compression = 4,
          .rowsPerStrip = 2,
          .strips = {Bits(kH + kW2 + kB2 + kV0 + kVR1 + kV0 + kV0), Bits(kH + kW0 + kB8 + kH + kW8 + kB0)}};
}
const Bytes kT6Bits = {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};

Bytes Inverted(Bytes b) {
  for (BYTE& v : b) v ^= 1;
  return b;
}

Bytes Reversed(Bytes b) {
  for (BYTE& v : b) {
    BYTE r = 0;
    for (int i = 0; i < 8; i++) r = static_cast<BYTE>(r | (((v >> i) & 1) << (7 - i)));
    v = r;
  }
  return b;
}

class TiffCcittReadTest : public PlatformTest {};

// Black runs are 1 bits, which BlackIsZero shows white and WhiteIsZero
// black, as libtiff and its users show them; FillOrder 2 reverses the bits
// of every byte first. Both byte orders, and strips of two rows.
TEST_F(TiffCcittReadTest, PhotometricAndFillOrder) {
  for (bool fBig : {false, true})
    for (int photometric : {0, 1})
      for (WORD fillOrder : {1, 2}) {
        SCOPED_TRACE(std::to_string(fBig) + " " + std::to_string(photometric) + " " + std::to_string(fillOrder));
        TiffLayout layout = T6Image(photometric);
        if (fillOrder == 2) {
          for (Bytes& s : layout.strips) s = Reversed(s);
          layout.extra = [](TiffBuilder& b) { b.Short(266, {2}); };
        }
        TestFrame f;
        ASSERT_EQ(HexResult(ReadFromBytes(ReadTIFF, BuildTiff(fBig, layout), &f)), HexResult(AVIERR_OK));
        EXPECT_EQ(f.bi().biBitCount, 1);
        EXPECT_EQ(FramePixelIndices(&f), photometric == 1 ? kT6Bits : Inverted(kT6Bits));
      }
}

// T4Options bit 0 makes every row start with an EOL and a tag bit; the
// same stream without it is read as one-dimensional, where a tag bit is a
// code's first bit, and refused.
TEST_F(TiffCcittReadTest, T4OptionsTwoDimensional) {
  TiffLayout layout{.width = 8,
                    .height = 2,
                    .bitsPerSample = 1,
                    .photometric = 1,
                    .compression = 3,
                    .strips = {Bits(kEol + "1" + kW2 + kB3 + kW3 + kEol + "0" + kV0 + kVR1 + kV0)}};
  layout.extra = [](TiffBuilder& b) { b.Long(292, {1}); };
  TestFrame f;
  ASSERT_EQ(HexResult(ReadFromBytes(ReadTIFF, BuildTiff(false, layout), &f)), HexResult(AVIERR_OK));
  EXPECT_EQ(FramePixelIndices(&f), (Bytes{0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0}));
  layout.extra = [](TiffBuilder& b) { b.Long(292, {4}); };  // fill bits only
  TestFrame g;
  ClearFailReason();
  EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, BuildTiff(false, layout), &g)), HexResult(AVIERR_BADFORMAT));
  EXPECT_STREQ(FailReason(), "TIFF CCITT T.4 data runs past the last pixel of row 0");
}

TEST_F(TiffCcittReadTest, OnlyOneBitSamples) {
  TiffLayout layout = T6Image(0);
  layout.bitsPerSample = 8;
  TestFrame f;
  ClearFailReason();
  EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, BuildTiff(false, layout), &f)), HexResult(AVIERR_BADFORMAT));
  EXPECT_STREQ(FailReason(), "TIFF CCITT compression 4 is read for 1 sample of 1 bit, not 1 of 8 bits");
}

// The bounds, checked before the frame is allocated: n bytes of a chunk
// hold at most 8n rows of T.6 (a V0 code a row), 2n of T.4 (a 4-bit code a
// row), n of Modified Huffman and (n + 1) / 2 word-aligned; and at most
// 8192 bytes of rows (65,536 pixels) whatever the coding. Each reads its
// most rows; one more is refused.
TEST_F(TiffCcittReadTest, RowsAndPixelsPerByteBound) {
  const struct {
    const char* name;
    WORD compression;
    DWORD width;
    Bytes strip;
    DWORD rows;  // the most the strip may hold
  } cases[] = {
      {"T6", 4, 1000, Bytes(3, 0xFF), 24},  // V0 codes
      {"T4", 3, 2, Bits("0111 0111 0111 0111 0111 0111"), 6},  // white runs of 2
      {"ModifiedHuffman", 2, 2, {0x70, 0x70, 0x70}, 3},
      {"ModifiedHuffmanWords", 32771, 2, {0x70, 0x00, 0x70}, 2},
      {"T6PixelsPerByte", 4, 65536, Bytes(2, 0xFF), 2},  // 8,192 bytes a row
  };
  for (const auto& c : cases) {
    for (DWORD rows : {c.rows, c.rows + 1}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(rows));
      TiffLayout layout{.width = c.width,
                        .height = rows,
                        .bitsPerSample = 1,
                        .photometric = 0,
                        .compression = c.compression,
                        .strips = {c.strip}};
      TestFrame f;
      ClearFailReason();
      const HRESULT hr = ReadFromBytes(ReadTIFF, BuildTiff(false, layout), &f);
      if (rows == c.rows) {
        ASSERT_EQ(HexResult(hr), HexResult(AVIERR_OK));
        EXPECT_EQ(f.bi().biHeight, LONG(rows));
        EXPECT_EQ(FramePixelIndices(&f), Bytes(size_t{c.width} * rows, 1));
      } else {
        EXPECT_EQ(HexResult(hr), HexResult(AVIERR_FILEREAD));
        EXPECT_EQ(f.lpData, nullptr);
        EXPECT_EQ(f.lpFormat, nullptr);
        EXPECT_EQ(std::string(FailReason()), "TIFF CCITT strip 0 of " + std::to_string(c.strip.size()) +
                                                 " bytes claims " + std::to_string(rows) + " rows of " +
                                                 std::to_string(c.width) +
                                                 " pixels, more than its bytes hold or this reader takes from them "
                                                 "(65,536 pixels a byte)");
      }
    }
  }
}

TEST_F(TiffCcittReadTest, FaultsGiveTheirCodes) { ExpectReadFaultWalks(BuildTiff(true, T6Image(0)), 0, 0); }

}  // namespace
