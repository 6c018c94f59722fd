// The LZW decoder on its own: image data in, DIB rows out.
#include <numeric>

#include "codecs/gif/gifcodec.h"
#include "frames/fileio.h"
#include "gifhelpers.h"

namespace {

using GifDecodeTest = PlatformTest;

struct DecodeResult {
  HRESULT hr;
  Bytes pixels;    // top row first
  LONG lConsumed;  // bytes read from the image data
};

DecodeResult Decode(const Bytes& data, UINT cColors, int width, int height, bool fInterlaced) {
  DecodeResult res{AVIERR_OK, {}, 0};
  Bytes copy(data);
  copy.push_back(0);  // a memory file needs a block even for no bytes
  HMMIO hmmio;
  EXPECT_EQ(OpenMemoryFile(copy.data(), static_cast<LONG>(data.size()), &hmmio), AVIERR_OK);
  std::vector<BYTE> work(kGIFDecodeWorkSize, 0xCD);
  const DWORD stride = (static_cast<DWORD>(width) + 3) & ~3u;
  // Rows never written keep 0xEE, so a misplaced row shows.
  Bytes dib(stride * height, 0xEE);
  res.hr = DecodeGIFImage(hmmio, work.data(), cColors, static_cast<WORD>(width), static_cast<WORD>(height), fInterlaced,
                          dib.data(), stride);
  res.lConsumed = mmioSeek(hmmio, 0, SEEK_CUR);
  mmioClose(hmmio, 0);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) res.pixels.push_back(dib[(height - 1 - y) * stride + x]);
  return res;
}

struct DecodeCase {
  std::string name;
  Bytes data;  // code size byte and sub-blocks
  UINT cColors;
  int width, height;
  bool fInterlaced;
  HRESULT hr;
  Bytes pixels;         // expected, top row first; empty: not compared
  LONG lConsumed = -1;  // bytes the decoder must have read; -1: not compared
};

// Image rows top to bottom, the pixels of row y all y.
Bytes RowNumbers(int width, int height) {
  Bytes out;
  for (int y = 0; y < height; y++) out.insert(out.end(), static_cast<size_t>(width), static_cast<BYTE>(y));
  return out;
}

// Code 256 and 3,839 roots (pixels cycling 0 to cRoots - 1) fill the table
// to 4,096 entries at code size 8.
Codes FullTable(size_t* pcPixels, unsigned cRoots = 256) {
  Codes codes = {256};
  for (unsigned i = 0; i < 4096 - 257; i++) codes.push_back(i % cRoots);
  *pcPixels = 4096 - 257;
  return codes;
}

std::vector<DecodeCase> Cases() {
  std::vector<DecodeCase> cases = {
      // Code size 8, codes 256, 0, 257 of 9 bits: one pixel 0; the block
      // terminator behind the sub-block is not read.
      {"OnePixel", {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}, 256, 1, 1, false, AVIERR_OK, {0}, 6},
      // Codes 256, 5, 258, 5, 257: code 258 arrives while its own entry is
      // still under construction (the code equals the next code).
      {"CodeEqualToNextCode",
       {0x08, 0x06, 0x00, 0x0B, 0x08, 0x2C, 0x10, 0x10, 0x00},
       256,
       4,
       1,
       false,
       AVIERR_OK,
       {5, 5, 5, 5},
       8},
      {"CodeAboveNextCode", ImageData(8, {256, 5, 259, 257}), 256, 4, 1, false, AVIERR_BADFORMAT, {}},
      // No leading clear code: decoded as if one came first, the table and
      // the code width as right after a clear code.
      {"NoLeadingClearCode", ImageData(8, {0, 257}), 256, 1, 1, false, AVIERR_OK, {0}},
      {"NoLeadingClearCodeTableCodes", ImageData(8, {5, 258, 5, 257}), 256, 4, 1, false, AVIERR_OK, {5, 5, 5, 5}},
      {"NoLeadingClearCodeWidens",
       ImageData(2, {1, 6, 6, 2, 5}), 4, 6, 1, false, AVIERR_OK, {1, 1, 1, 1, 1, 2}},
      // Right after the implied clear code the next code is 257: 258 is above it.
      {"FirstCodeATableCode", ImageData(8, {258, 257}), 256, 2, 1, false, AVIERR_BADFORMAT, {}},
      {"BeginsWithEndCode", ImageData(8, {257}), 256, 1, 1, false, AVIERR_BADFORMAT, {}},
      {"EndCodeBeforeLastPixel", ImageData(8, {256, 0, 257}), 256, 2, 1, false, AVIERR_BADFORMAT, {}},
      // Once the last pixel is stored, the rest of the stream is not looked
      // at: further pixels, codes that break a rule, sub-blocks, a missing
      // end code or terminator.
      {"DataAfterLastPixel", ImageData(8, {256, 0, 1, 257}), 256, 1, 1, false, AVIERR_OK, {0}},
      {"TableCodeBeyondLastPixel", ImageData(8, {256, 7, 258, 257}), 256, 2, 1, false, AVIERR_OK, {7, 7}},
      {"BadCodeAfterLastPixel", ImageData(8, {256, 0, 300, 7, 257}), 256, 1, 1, false, AVIERR_OK, {0}},
      {"RootAboveColoursAfterLastPixel", ImageData(8, {256, 1, 3, 257}), 2, 1, 1, false, AVIERR_OK, {1}},
      // Codes 256 and 0 fill 18 bits; the terminator follows, no end code.
      {"NoEndCode", Cat({{0x08}, SubBlocks(PackCodes(8, {256, 0}))}), 256, 1, 1, false, AVIERR_OK, {0}},
      // Neither end code nor terminator: the data end with the last pixel.
      {"NoEndCodeNoTerminator", Cat({{0x08}, SubBlocks(PackCodes(8, {256, 0}), 255, false)}), 256, 1, 1, false,
       AVIERR_OK, {0}},
      {"SubBlocksLeftOver",
       Cat({{0x08}, SubBlocks(Cat({PackCodes(8, {256, 0}), Bytes(300, 0xA5)}))}), 256, 1, 1, false, AVIERR_OK, {0}},
      // The same streams one pixel short are still refused: the terminator
      // where a code is due, or the data ending.
      {"CountZeroBeforeLastPixel", Cat({{0x08}, SubBlocks(PackCodes(8, {256, 0}))}), 256, 2, 1, false,
       AVIERR_BADFORMAT, {}},
      {"DataEndBeforeLastPixel", Cat({{0x08}, SubBlocks(PackCodes(8, {256, 0}), 255, false)}), 256, 2, 1, false,
       AVIERR_FILEREAD, {}},
      {"DataEndsInSubBlock", {0x08, 0x04, 0x00, 0x01}, 256, 1, 1, false, AVIERR_FILEREAD, {}},
      {"NoCountByte", {0x08}, 256, 1, 1, false, AVIERR_FILEREAD, {}},
      {"NoCodeSize", {}, 256, 1, 1, false, AVIERR_FILEREAD, {}},
      {"ClearCodeAfterLastPixel", ImageData(8, {256, 0, 256, 257}), 256, 1, 1, false, AVIERR_OK, {0}},
      {"CodeSize1", ImageData(1, {2, 0, 3}), 2, 1, 1, false, AVIERR_BADFORMAT, {}},
      // Code sizes 9 to 11, written by real tools: clear 2^n, codes from n+1
      // bits up to 12; entries grow as ever. Size 12 is refused.
      {"CodeSize9", ImageData(9, {512, 0, 513}), 256, 1, 1, false, AVIERR_OK, {0}},
      {"CodeSize11", ImageData(11, {2048, 7, 200, 2050, 2049}), 256, 4, 1, false, AVIERR_OK, {7, 200, 7, 200}},
      {"CodeSize11RootAboveColours", ImageData(11, {2048, 300, 2049}), 256, 1, 1, false, AVIERR_BADFORMAT, {}},
      {"CodeSize12", ImageData(12, {4096, 0, 4097}), 256, 1, 1, false, AVIERR_BADFORMAT, {}},
      // Two colours: the root 2 is refused although code size 8 allows it.
      {"RootBeyondColourCount", ImageData(8, {256, 2, 257}), 2, 1, 1, false, AVIERR_BADFORMAT, {}},
      {"RootBelowColourCount", ImageData(8, {256, 1, 257}), 2, 1, 1, false, AVIERR_OK, {1}},
      // Code size 2: clear 4, end 5; codes 3 bits, then 4 from entry 8 on.
      {"CodeSize2", ImageData(2, {4, 1, 6, 6, 2, 5}), 4, 6, 1, false, AVIERR_OK, {1, 1, 1, 1, 1, 2}},
  };

  // One stream cut into sub-blocks of 1, 2 and 255 bytes decodes alike.
  const Bytes stripes = MakePicture(Picture::kStripes, 37, 5);
  for (size_t cb : {size_t{1}, size_t{2}, size_t{255}})
    cases.push_back({"SubBlocksOf" + std::to_string(cb), ImageData(8, RootCodes(8, stripes), cb), 4, 37, 5, false,
                     AVIERR_OK, stripes});

  // Interlaced heights 1 to 9: every row in its place.
  for (int h = 1; h <= 9; h++) {
    const Bytes rows = RowNumbers(3, h);
    cases.push_back({"InterlacedHeight" + std::to_string(h), ImageData(8, RootCodes(8, InterlaceOrder(rows, 3, h))),
                     256, 3, h, true, AVIERR_OK, rows});
  }
  // And non-interlaced for comparison: the rows in file order.
  cases.push_back({"NotInterlacedHeight9", ImageData(8, RootCodes(8, RowNumbers(3, 9))), 256, 3, 9, false, AVIERR_OK,
                   RowNumbers(3, 9)});

  // A full table (next code 4,096) is kept until a clear code comes
  // (deferred clear): data codes are read at 12 bits and add no entry. Root
  // k + 1 completed entry 258 + k = (k, k + 1), entry 4,095 = (253, 254).
  size_t cPixels;
  Codes full = FullTable(&cPixels);
  Bytes fullPixels(cPixels);
  for (size_t i = 0; i < cPixels; i++) fullPixels[i] = static_cast<BYTE>(i % 256);
  Codes deferred = full;
  deferred.insert(deferred.end(), {1, 300, 4095, 300, 256, 9, 258, 257});
  Bytes deferredPixels = Cat({fullPixels, {1, 42, 43, 253, 254, 42, 43, 9, 9, 9}});
  cases.push_back({"DeferredClear", ImageData(8, deferred), 256, static_cast<int>(deferredPixels.size()), 1, false,
                   AVIERR_OK, deferredPixels});
  // The full table's image ends without a clear code.
  Codes fullToEnd = full;
  fullToEnd.insert(fullToEnd.end(), {4095, 257});
  cases.push_back({"FullTableToTheEnd", ImageData(8, fullToEnd), 256, static_cast<int>(cPixels + 2), 1, false,
                   AVIERR_OK, Cat({fullPixels, {253, 254}})});
  // Still refused with a full table: a root beyond the colours, the end
  // code before the last pixel.
  Codes rootBeyond = FullTable(&cPixels, 128);
  rootBeyond.insert(rootBeyond.end(), {128, 257});
  cases.push_back({"FullTableRootBeyondColours", ImageData(8, rootBeyond), 128, static_cast<int>(cPixels + 1), 1,
                   false, AVIERR_BADFORMAT, {}});
  Codes endEarly = full;
  endEarly.insert(endEarly.end(), {4095, 257});
  cases.push_back({"FullTableEndBeforeLastPixel", ImageData(8, endEarly), 256, static_cast<int>(cPixels + 3), 1, false,
                   AVIERR_BADFORMAT, {}});
  Codes clearAfterFull = full;
  clearAfterFull.insert(clearAfterFull.end(), {256, 9, 258, 257});
  cases.push_back({"ClearCodeAfterFullTable", ImageData(8, clearAfterFull), 256, static_cast<int>(cPixels + 3), 1,
                   false, AVIERR_OK, Cat({fullPixels, {9, 9, 9}})});
  return cases;
}

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class GifDecode : public PlatformTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(GifDecode, Case) {
  const DecodeCase& c = GetParam();
  DecodeResult res = Decode(c.data, c.cColors, c.width, c.height, c.fInterlaced);
  EXPECT_EQ(HexResult(res.hr), HexResult(c.hr));
  if (!c.pixels.empty()) {
    EXPECT_EQ(res.pixels, c.pixels);
  }
  if (c.lConsumed >= 0) {
    EXPECT_EQ(res.lConsumed, c.lConsumed);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GifDecode, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Every byte of the bits after a decode: the pixels in their rows, and in
// every row's padding the padding the bits held in the row decoded last (DIB
// row 1 for an interlaced image of odd height from 3, else row 0).
TEST_F(GifDecodeTest, RowPaddingBytes) {
  for (bool fInterlaced : {false, true})
    for (int h : {1, 2, 3, 5, 6}) {
      SCOPED_TRACE(testing::Message() << (fInterlaced ? "interlaced" : "plain") << " height " << h);
      const int w = 5;
      const DWORD stride = 8;
      const Bytes rows = RowNumbers(w, h);
      const Bytes data = ImageData(8, RootCodes(8, fInterlaced ? InterlaceOrder(rows, w, h) : rows));
      Bytes copy = data;
      HMMIO hmmio;
      ASSERT_EQ(OpenMemoryFile(copy.data(), static_cast<LONG>(copy.size()), &hmmio), AVIERR_OK);
      std::vector<BYTE> work(kGIFDecodeWorkSize);
      Bytes dib(stride * h);
      for (size_t i = 0; i < dib.size(); i++) dib[i] = static_cast<BYTE>(0x80 + i);
      const Bytes before = dib;
      ASSERT_EQ(DecodeGIFImage(hmmio, work.data(), 256, w, static_cast<WORD>(h), fInterlaced, dib.data(), stride),
                AVIERR_OK);
      mmioClose(hmmio, 0);
      const int iLast = fInterlaced && h >= 3 && h % 2 == 1 ? 1 : 0;
      for (int r = 0; r < h; r++)
        for (DWORD x = 0; x < stride; x++) {
          const BYTE want = x < static_cast<DWORD>(w) ? static_cast<BYTE>(h - 1 - r) : before[iLast * stride + x];
          ASSERT_EQ(dib[r * stride + x], want) << "row " << r << " byte " << x;
        }
    }
}

// The longest string: code size 2 and one repeated pixel fill the table with
// strings of 1 to 4,091 pixels; the decoder's stack holds the longest.
TEST_F(GifDecodeTest, LongestString) {
  Codes codes = {4};
  size_t cPixels = 0;
  codes.push_back(0);
  cPixels += 1;
  for (unsigned code = 6, len = 2; code < 4096; code++, len++) {
    codes.push_back(code);
    cPixels += len;
  }
  // The full table then takes a clear code; roots pad the pixels out to
  // whole rows of 1,000.
  codes.push_back(4);
  for (; cPixels % 1000 != 0; cPixels++) codes.push_back(0);
  codes.push_back(5);
  DecodeResult res = Decode(ImageData(2, codes), 4, 1000, static_cast<int>(cPixels / 1000), false);
  EXPECT_EQ(HexResult(res.hr), HexResult(AVIERR_OK));
  EXPECT_EQ(res.pixels, Bytes(cPixels, 0));
}

}  // namespace
