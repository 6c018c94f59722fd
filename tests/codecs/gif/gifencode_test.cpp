// The LZW encoder on its own, and against the decoder.
#include <cstdint>
#include <functional>

#include "codecs/gif/gifcodec.h"
#include "frames/fileio.h"
#include "gifhelpers.h"

namespace {

using GifEncodeTest = PlatformTest;

struct EncodeCase {
  std::string name;
  int width, height;
  Bytes pixels;  // top row first
  Bytes output;  // the sub-blocks expected
};

class GifEncode : public PlatformTest, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(GifEncode, ExactOutput) {
  const EncodeCase& c = GetParam();
  TempDir dir;
  EXPECT_EQ(EncodeToBytes(dir, ToDIB(c.pixels, c.width, c.height), c.width, c.height), c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, GifEncode,
    ::testing::Values(
        // Codes 256, 0, 257 of 9 bits each.
        EncodeCase{"OnePixel", 1, 1, {0}, {0x04, 0x00, 0x01, 0x04, 0x04}},
        // Codes 256, 5, 258, 5, 257.
        EncodeCase{"FourEqualPixels", 4, 1, {5, 5, 5, 5}, {0x06, 0x00, 0x0B, 0x08, 0x2C, 0x10, 0x10}},
        // Top image row 1, 2, bottom row 3, 4: codes 256, 1, 2, 3, 4, 257.
        EncodeCase{"TwoByTwo", 2, 2, {1, 2, 3, 4}, {0x07, 0x00, 0x03, 0x08, 0x18, 0x40, 0x20, 0x20}}),
    [](const auto& info) { return info.param.name; });

// The pixels 0 to n - 1 in one row: n codes, no string repeats, each a
// root; the sub-blocks they make.
TEST_F(GifEncodeTest, DistinctPixelsInSubBlocks) {
  const struct {
    const char* name;
    int cPixels;
    std::vector<size_t> sizes;  // of the sub-blocks
  } cases[] = {
      // After the last of 255 codes the next code is 512, so a decoder reads
      // the end code with 10 bits. The 2,314 bits make a full sub-block of
      // 254 bytes and one of 36. (Here the end code's extra bit, a 0, lands
      // in the last byte either way; the next test places it where it
      // shows.)
      {"WidensEndCode", 255, {254, 36}},
      // 226 codes of 9 bits, 2,034 bits held after the end code, go out as a
      // full sub-block of 254 bytes and one of a single byte.
      {"SplitsLastSubBlock", 224, {254, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes pixels(c.cPixels);
    Codes codes = {256};
    for (int i = 0; i < c.cPixels; i++) {
      pixels[i] = static_cast<BYTE>(i);
      codes.push_back(i);
    }
    codes.push_back(257);
    TempDir dir;
    Bytes out = EncodeToBytes(dir, ToDIB(pixels, c.cPixels, 1), c.cPixels, 1);
    std::vector<size_t> sizes;
    EXPECT_EQ(JoinSubBlocks(out, &sizes), PackCodes(8, codes));
    EXPECT_EQ(sizes, c.sizes);
    size_t cbBlocks = 0;
    for (size_t cb : c.sizes) cbBlocks += 1 + cb;  // count byte and data
    EXPECT_EQ(out.size(), cbBlocks);
  }
}

// A sequence of bytes in which no two adjacent pairs repeat (the start of
// a de Bruijn sequence of order 2 over 256 symbols): every string the
// encoder meets is new, so every code is a single pixel.
Bytes DistinctPairs(size_t n) {
  Bytes out;
  Bytes a(3, 0);
  std::function<void(int, int)> db = [&](int t, int p) {
    if (out.size() >= n) return;
    if (t > 2) {
      if (2 % p == 0)
        for (int i = 1; i <= p; i++) out.push_back(a[i]);
      return;
    }
    a[t] = a[t - p];
    db(t + 1, p);
    for (int j = a[t - p] + 1; j < 256; j++) {
      a[t] = static_cast<BYTE>(j);
      db(t + 1, t);
    }
  };
  db(1, 1);
  out.resize(n);
  return out;
}

// Five full tables (3,839 codes each, then a 12-bit clear code) and 255
// codes more: the end code, one bit wider than the last code, ends one byte
// later than a code of the last code's width would (the extra bit is 0, so
// only where the narrower code ends on a byte boundary does the width show).
TEST_F(GifEncodeTest, WidensEndCodeAfterTableClears) {
  const size_t cPixels = 5 * 3839 + 255;
  const Bytes pixels = DistinctPairs(cPixels);
  Codes codes = {256};
  for (size_t i = 0; i < cPixels; i++) {
    codes.push_back(pixels[i]);
    if ((i + 1) % 3839 == 0) codes.push_back(256);
  }
  codes.push_back(257);
  TempDir dir;
  const int width = static_cast<int>(cPixels / 5), height = 5;
  Bytes out = EncodeToBytes(dir, ToDIB(pixels, width, height), width, height);
  size_t cBitsBeforeEnd = 0;
  PackCodes(8, Codes(codes.begin(), codes.end() - 1), &cBitsBeforeEnd);
  ASSERT_EQ((cBitsBeforeEnd + 9) % 8, 0u);  // a 9-bit end code would end a byte
  const Bytes packed = PackCodes(8, codes);
  EXPECT_EQ(packed.size(), (cBitsBeforeEnd + 10 + 7) / 8);
  EXPECT_EQ(JoinSubBlocks(out), packed);
}

// Decodes sub-blocks (with the code size byte 8 put in front) into top-first
// pixels.
HRESULT DecodeOutput(const Bytes& blocks, int width, int height, Bytes* ppixels) {
  const DWORD stride = (static_cast<DWORD>(width) + 3) & ~3u;
  Bytes dib(stride * height, 0);
  HRESULT hr = DecodeBlocksIntoDIB(blocks, width, height, false, &dib);
  ppixels->clear();
  for (int y = 0; y < height; y++)
    ppixels->insert(ppixels->end(), dib.begin() + (height - 1 - y) * stride,
                    dib.begin() + (height - 1 - y) * stride + width);
  return hr;
}

struct RoundTripCase {
  Picture picture;
  int width, height;
};

// Every frame the encoder writes decodes to its pixels, in sub-blocks of 254
// or 255 bytes but the last, which holds 1 to 255.
TEST_F(GifEncodeTest, DecodeRoundTrips) {
  std::vector<RoundTripCase> cases;
  for (int w = 1; w <= 300; w++) cases.push_back({static_cast<Picture>(w % 4), w, 1 + (w * 7) % 13});
  for (int h : {1, 2, 3, 300}) cases.push_back({Picture::kGradient, 300, h});
  // Large enough to fill the table many times over.
  cases.push_back({Picture::kNoise, 500, 400});
  cases.push_back({Picture::kGradient, 640, 480});
  cases.push_back({Picture::kFlat, 1000, 1000});
  cases.push_back({Picture::kNoise, 65535, 2});
  TempDir dir;
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "picture " << int(c.picture) << " " << c.width << "x" << c.height);
    const Bytes pixels = MakePicture(c.picture, c.width, c.height, static_cast<unsigned>(c.width));
    Bytes out = EncodeToBytes(dir, ToDIB(pixels, c.width, c.height), c.width, c.height);
    ASSERT_FALSE(out.empty());
    std::vector<size_t> sizes;
    JoinSubBlocks(out, &sizes);
    ASSERT_FALSE(sizes.empty());
    for (size_t i = 0; i + 1 < sizes.size(); i++) ASSERT_TRUE(sizes[i] == 254 || sizes[i] == 255) << sizes[i];
    ASSERT_GE(sizes.back(), 1u);
    Bytes decoded;
    ASSERT_EQ(HexResult(DecodeOutput(out, c.width, c.height, &decoded)), HexResult(AVIERR_OK));
    ASSERT_EQ(decoded, pixels);
  }
}

// The encoder's bytes for larger frames, pinned by their length and FNV-1a
// hash as the first encoder wrote them: a noisy frame (many table clears and
// probes), a gradient, a flat frame, narrow stripes.
TEST_F(GifEncodeTest, OutputPinned) {
  struct Row {
    Picture picture;
    int width, height;
    size_t cb;
    std::uint64_t hash;
  } rows[] = {
      {Picture::kNoise, 500, 400, 274735, 0xf5b024abdff49342u},
      {Picture::kGradient, 640, 480, 246502, 0x42fa52cfc703817eu},
      {Picture::kFlat, 1000, 1000, 1827, 0x8a9693c2dd7c6d3eu},
      {Picture::kStripes, 301, 77, 949, 0xbc39396f70dd0f54u},
  };
  TempDir dir;
  for (const Row& r : rows) {
    const Bytes pixels = MakePicture(r.picture, r.width, r.height, 11);
    const Bytes out = EncodeToBytes(dir, ToDIB(pixels, r.width, r.height), r.width, r.height);
    std::uint64_t h = 0xcbf29ce484222325u;
    for (BYTE b : out) h = (h ^ b) * 0x100000001b3u;
    EXPECT_EQ(out.size(), r.cb);
    EXPECT_EQ(h, r.hash);
  }
}

TEST_F(GifEncodeTest, RefusesFrameWithoutPixels) {
  std::vector<BYTE> work(kGIFEncodeWorkSize);
  BYTE b = 0;
  EXPECT_EQ(EncodeGIFImage(nullptr, work.data(), &b, 0, 1, 4), AVIERR_BADFORMAT);
  EXPECT_EQ(EncodeGIFImage(nullptr, work.data(), &b, 1, 0, 4), AVIERR_BADFORMAT);
}

}  // namespace
