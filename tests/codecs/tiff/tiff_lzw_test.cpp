// LZW strips through ReadTIFF, each case in both byte orders: code streams
// packed here code by code, so that each rule of the decoder (Clear, widths,
// the full table, what is ignored after a strip's rows and what is still
// refused) has its row.
#include <random>

#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiffbuilder.h"

namespace {

constexpr int kClear = 256, kEnd = 257;

Bytes Noise(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (BYTE& x : b) x = static_cast<BYTE>(gen());
  return b;
}

// 24,000 bytes, many times the longest string: runs of one byte 300 long
// (strings built from their own first byte, up to 24 bytes), a 50-byte
// pattern said again and again (strings of 9 to 64 bytes and longer), and
// noise (strings of a byte or two), in turn.
Bytes Mixed() {
  Bytes noise = Noise(24000, 5), b;
  for (size_t i = 0; b.size() < 24000; i++) {
    for (int k = 0; k < 300; k++) b.push_back(static_cast<BYTE>(i));
    for (int k = 0; k < 600; k++) b.push_back(static_cast<BYTE>((k % 50) * 5 + i));
    b.insert(b.end(), noise.begin() + b.size() % 20000, noise.begin() + b.size() % 20000 + 200);
  }
  b.resize(24000);
  return b;
}

// An 8-bit LZW image of width x height whose strips are the given code
// streams (packed here).
TiffLayout LzwLayout(DWORD width, DWORD height, DWORD rowsPerStrip, const std::vector<std::vector<int>>& strips) {
  TiffLayout s{.width = width, .height = height, .compression = 5, .rowsPerStrip = rowsPerStrip};
  for (const auto& codes : strips) s.strips.push_back(PackCodes(codes));
  return s;
}

// An LZW image of these rows, encoded here in strips of rowsPerStrip rows.
TiffLayout LzwImage(DWORD width, DWORD height, const Bytes& rows, DWORD rowsPerStrip = 0, int maxCodes = 3838) {
  TiffLayout s{.width = width, .height = height, .compression = 5, .rowsPerStrip = rowsPerStrip, .rows = rows};
  const DWORD rps = rowsPerStrip == 0 ? height : rowsPerStrip;
  for (DWORD y = 0; y < height; y += rps) {
    const DWORD n = std::min(rps, height - y);
    s.strips.push_back(LzwEncode(Bytes(rows.begin() + y * width, rows.begin() + (y + n) * width), maxCodes));
  }
  return s;
}

struct LzwCase {
  const char* name;
  TiffLayout layout;
  HRESULT hr;
  Bytes pixels = {};  // indices, or R, G, B for 24 bits; top row first
  Bytes tail = {};  // bytes after the directory, where a last strip may point
};

std::vector<LzwCase> Cases() {
  std::vector<LzwCase> c;
  {
    // One strip, Clear every 100 codes.
    Bytes rows = Noise(600, 1);
    c.push_back({"ClearMidStrip", LzwImage(30, 20, rows, 0, 100), AVIERR_OK, rows});
  }
  // 'a', then 258 while next is 258: "aa", the previous string and its own
  // first byte.
  c.push_back({"CodeEqualToNext", LzwLayout(3, 1, 0, {{kClear, 'a', 258, kEnd}}), AVIERR_OK, {'a', 'a', 'a'}});
  {
    // 5000 noise bytes take about 4800 codes: the width grows to 10, 11 and
    // 12 bits, the table fills (next 4095) and a Clear follows.
    Bytes rows = Noise(5000, 2);
    std::vector<int> codes = LzwCodes(rows);
    c.push_back({"WidthStepsAndFullTableThenClear", LzwImage(100, 50, rows), AVIERR_OK, rows});
    // The same codes packed one code late at each width step are not the
    // same stream.
    TiffLayout late = LzwImage(100, 50, rows);
    late.strips = {PackCodes(codes, true)};
    c.push_back({"WidthStepOneCodeLate", late, AVIERR_BADFORMAT});
    // After the table is full, data codes go on at 12 bits and add no entry
    // (the encoder here keeps its dictionary frozen at 3838 + 1 codes).
    c.push_back({"FullTableThenDataCodes", LzwImage(100, 50, rows, 0, 3839), AVIERR_OK, rows});
    c.push_back({"FullTableUsedOnWithoutClear", LzwImage(100, 50, rows, 0, 100000), AVIERR_OK, rows});
  }
  {
    // Strips of 8 rows for 20: EndOfInformation after 8, 8 and 4 rows.
    Bytes rows = Noise(60, 3);
    c.push_back({"ThreeStrips8For20", LzwImage(3, 20, rows, 8), AVIERR_OK, rows});
    TiffLayout s = LzwImage(3, 20, rows, 8);
    s.shortOffsets = true;
    c.push_back({"ShortStripOffsetsAtOffset", s, AVIERR_OK, rows});
    s.strips.push_back(LzwEncode({1, 2, 3}));
    c.push_back({"FourthStripAfterImageIgnored", s, AVIERR_OK, rows});
    s.strips.resize(2);
    c.push_back({"ImageIncompleteAfterLastStrip", s, AVIERR_BADFORMAT});
  }
  c.push_back({"OneRowDecodedInPlace", LzwImage(5, 1, {9, 8, 7, 6, 5}), AVIERR_OK, {9, 8, 7, 6, 5}});
  {
    TiffLayout s = LzwImage(6, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1);
    s.samplesPerPixel = 3;
    s.width = 2;
    s.photometric = 2;
    c.push_back({"Rgb24", s, AVIERR_OK, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
  }
  {
    TiffLayout s = LzwLayout(10, 1, 0, {{kClear, 0xA5, 0x40, kEnd}});
    s.bitsPerSample = 1;
    s.photometric = 0;
    c.push_back({"BilevelWhiteIsZeroInverted", s, AVIERR_OK, {0, 1, 0, 1, 1, 0, 1, 0, 1, 0}});
  }
  // A stream without its first Clear decodes as if it had one.
  c.push_back({"FirstCodeNotClear", LzwLayout(3, 1, 0, {{1, 2, 258, kEnd}}), AVIERR_OK, {1, 2, 1}});
  c.push_back({"CodeAboveNext", LzwLayout(3, 1, 0, {{kClear, 1, 259, kEnd}}), AVIERR_BADFORMAT});
  c.push_back({"TableCodeRightAfterClear", LzwLayout(3, 1, 0, {{kClear, 258, kEnd}}), AVIERR_BADFORMAT});
  c.push_back({"EndBeforeStripRows", LzwLayout(2, 2, 1, {{kClear, 1, kEnd}, {kClear, 1, 2, kEnd}}), AVIERR_BADFORMAT});
  // Once a strip's rows are stored, what follows is not read: codes for
  // further pixels, a code whose string runs past the strip, or no
  // EndOfInformation at all (libtiff's own test image has none).
  c.push_back({"CodesAfterStripRowsIgnored", LzwLayout(2, 2, 1, {{kClear, 1, 2, 3, kEnd}, {kClear, 4, 5, kEnd}}),
               AVIERR_OK, {1, 2, 4, 5}});
  c.push_back({"CodesAfterImageIgnored", LzwLayout(2, 1, 0, {{kClear, 1, 2, 3, 999, kEnd}}), AVIERR_OK, {1, 2}});
  c.push_back({"CodeRunsOnePixelPastStrip", LzwLayout(3, 1, 0, {{kClear, 7, 8, 258, kEnd}}), AVIERR_OK, {7, 8, 7}});
  c.push_back({"NoEndOfInformation", LzwLayout(2, 2, 1, {{kClear, 1, 2}, {kClear, 3, 4}}), AVIERR_OK, {1, 2, 3, 4}});
  c.push_back({"NoClearNoEnd", LzwLayout(4, 1, 0, {{9, 9, 258}}), AVIERR_OK, {9, 9, 9, 9}});
  {
    // libtiff's old-style strips: codes least significant bit first, the
    // width growing one code later; told by their first bytes 00 and odd.
    Bytes rows = Noise(5000, 4);
    TiffLayout s = LzwImage(100, 50, rows);
    s.strips = {PackCodesOldStyle(LzwCodes(rows))};
    c.push_back({"OldStyleStrip", s, AVIERR_OK, rows});
  }
  {
    // Long strips: most codes are taken where no check is needed, Clear
    // every 3838 codes, every 100, or never (the full table used on).
    const Bytes rows = Mixed();
    for (int maxCodes : {3838, 100, 100000}) {
      c.push_back({maxCodes == 3838 ? "LongStrip" : maxCodes == 100 ? "LongStripClearEvery100" : "LongStripFullTable",
                   LzwImage(200, 120, rows, 0, maxCodes), AVIERR_OK, rows});
    }
    TiffLayout s = LzwImage(200, 120, rows);
    s.strips = {PackCodesOldStyle(LzwCodes(rows))};
    c.push_back({"LongOldStyleStrip", s, AVIERR_OK, rows});
    // Broken far from either end: EndOfInformation, a code above the next
    // entry right after a Clear and a byte, a table code right after Clear.
    std::vector<int> codes = LzwCodes(rows, 100);
    const size_t iClear = 101 * 40;  // the 41st Clear, some 6,000 bytes in
    EXPECT_EQ(codes[iClear], kClear);
    for (auto [name, tail] : {std::pair{"LongStripEndsEarly", std::vector<int>{kEnd}},
                              std::pair{"LongStripCodeAboveNext", std::vector<int>{7, 300}},
                              std::pair{"LongStripTableCodeAfterClear", std::vector<int>{258}}}) {
      std::vector<int> broken(codes.begin(), codes.begin() + iClear + 1);
      broken.insert(broken.end(), tail.begin(), tail.end());
      broken.insert(broken.end(), codes.begin() + iClear + 1, codes.end());
      c.push_back({name, LzwLayout(200, 120, 0, {broken}), AVIERR_BADFORMAT});
    }
  }
  // Still refused: a stream that ends before the last pixel, EndOfInformation
  // before it, a code above the next entry.
  c.push_back({"StreamEndsBeforeLastPixel", LzwLayout(3, 1, 0, {{kClear, 1, 2}}), AVIERR_FILEREAD});
  c.push_back({"StripOffsetsCount0", [] {
                 TiffLayout s = LzwLayout(2, 1, 0, {{kClear, 1, 2, kEnd}});
                 s.extra = [](TiffBuilder& b) { b.Raw(273, kLong, 0, 8); };
                 return s;
               }(),
               AVIERR_BADFORMAT});
  c.push_back({"StripOffsetUnreadable", [] {
                 TiffLayout s = LzwLayout(2, 2, 1, {{kClear, 1, 2, kEnd}, {kClear, 1, 2, kEnd}});
                 s.extra = [](TiffBuilder& b) { b.Raw(273, kLong, 2, 0x7FFFFF00); };
                 return s;
               }(),
               AVIERR_FILEREAD});
  {
    // The only strip is the file's last bytes and has no EndOfInformation.
    LzwCase cut{"StripCutShort", LzwLayout(50, 1, 0, {{kClear, 1}}), AVIERR_FILEREAD};
    cut.tail = PackCodes({kClear, 1, 2, 3});
    c.push_back(cut);
  }
  return c;
}

// The file of a case: a tail, when given, is the strip.
Bytes MakeFile(const LzwCase& c, bool fBig) {
  if (c.tail.empty()) return BuildTiff(fBig, c.layout);
  auto build = [&](DWORD offset) {
    TiffLayout s = c.layout;
    s.extra = [offset](TiffBuilder& b) { b.Long(273, {offset}); };
    return BuildTiff(fBig, s);
  };
  Bytes file = build(static_cast<DWORD>(build(0).size()));
  file.insert(file.end(), c.tail.begin(), c.tail.end());
  return file;
}

// Test names say which case failed; the bytes of a case say nothing.
void PrintTo(const LzwCase& c, std::ostream* os) { *os << c.name; }

class TiffLzwTest : public PlatformTest, public ::testing::WithParamInterface<LzwCase> {};

TEST_P(TiffLzwTest, BothByteOrders) {
  const LzwCase& c = GetParam();
  for (bool fBig : {false, true}) {
    TestFrame f;
    HRESULT hr = ReadFromBytes(ReadTIFF, MakeFile(c, fBig), &f);
    EXPECT_EQ(HexResult(hr), HexResult(c.hr)) << (fBig ? "MM" : "II");
    if (hr != AVIERR_OK || c.hr != AVIERR_OK) continue;
    EXPECT_EQ(f.cbData, f.bi().biSizeImage);
    EXPECT_EQ(f.bi().biBitCount <= 8 ? FramePixelIndices(&f) : FramePixelsRGB(&f), c.pixels)
        << (fBig ? "MM" : "II");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffLzwTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LzwCase>& info) { return std::string(info.param.name); });

// The rows above show what they claim: the noise image's codes fill the
// table (a Clear after 3838 data codes) and cross every width.
TEST(TiffLzwFixtureTest, NoiseFillsTheTable) {
  std::vector<int> codes = LzwCodes(Noise(5000, 2));
  EXPECT_GT(codes.size(), 1u + 3838 + 1);
  EXPECT_EQ(codes[1 + 3838], kClear);
}

}  // namespace
