// The decoder's whole DIB, padding included, against what it must hold:
// each image row's pixels in its DIB row (rows placed by pass when
// interlaced), and every row's padding that of the row decoded last, whose
// own padding is left as it was. On images whose strings run over row ends
// and whose rows are too short for some of them, long strings and short,
// plain and interlaced.
#include <random>
#include <vector>

#include "gifhelpers.h"

namespace {

using GifDecodeTest = PlatformTest;

Bytes Pixels(int iKind, int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < out.size(); i++) {
    const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
    switch (iKind) {
      case 0: out[i] = 7; break;                                          // one colour: strings up to 4,000 pixels
      case 1: out[i] = static_cast<BYTE>(rng() % 8 == 0); break;           // two colours, mostly one
      case 2: out[i] = static_cast<BYTE>((x / 3 + y) % 4); break;          // stripes
      case 3: out[i] = static_cast<BYTE>(rng()); break;                    // noise: strings of one or two
      default: out[i] = static_cast<BYTE>((x + y) / 9 + rng() % 2); break;  // grainy shading
    }
  }
  return out;
}

// The expected DIB: the initial bytes, each image row's pixels in its DIB
// row, and the padding of the row decoded last copied into every row.
Bytes ExpectedDIB(const Bytes& initial, const Bytes& topFirst, int width, int height, bool fInterlaced) {
  const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
  Bytes dib = initial;
  for (int y = 0; y < height; y++)
    std::copy(topFirst.begin() + static_cast<long>(y) * width, topFirst.begin() + static_cast<long>(y + 1) * width,
              dib.begin() + static_cast<long>((height - 1 - y) * stride));
  const int iScratch = fInterlaced && height >= 3 && height % 2 == 1 ? 1 : 0;
  for (int r = 0; r < height; r++)
    std::copy(initial.begin() + static_cast<long>(iScratch * stride + width),
              initial.begin() + static_cast<long>((iScratch + 1) * stride), dib.begin() + static_cast<long>(r * stride + width));
  return dib;
}

TEST_F(GifDecodeTest, WholeDIBPinned) {
  struct Size {
    int width, height;
  };
  std::vector<Size> sizes;
  for (int w = 1; w <= 17; w++)
    for (int h : {1, 2, 3, 5, 8, 9, 13, 40}) sizes.push_back({w, h});
  for (int h : {1, 7, 40}) sizes.push_back({250, h});
  sizes.push_back({1920, 1080});
  sizes.push_back({4001, 301});
  std::mt19937 rng(17);
  TempDir dir;
  for (const Size& s : sizes)
    for (int iKind = 0; iKind < 5; iKind++)
      for (bool fInterlaced : {false, true}) {
        if (s.width * s.height > 100000 && iKind % 2 == 1) continue;
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " kind " << iKind
                                        << (fInterlaced ? " interlaced" : ""));
        const Bytes pixels = Pixels(iKind, s.width, s.height, rng());
        // Stored in pass order when interlaced: the encoder takes them as
        // rows of the same width.
        const Bytes stored = fInterlaced ? InterlaceOrder(pixels, s.width, s.height) : pixels;
        const Bytes blocks = EncodeToBytes(dir, ToDIB(stored, s.width, s.height), s.width, s.height);
        ASSERT_FALSE(blocks.empty());
        const size_t stride = (static_cast<size_t>(s.width) + 3) & ~size_t{3};
        Bytes initial(stride * s.height);
        for (BYTE& b : initial) b = static_cast<BYTE>(rng());
        Bytes dib = initial;
        ASSERT_EQ(HexResult(DecodeBlocksIntoDIB(blocks, s.width, s.height, fInterlaced, &dib)), HexResult(AVIERR_OK));
        ASSERT_EQ(dib, ExpectedDIB(initial, pixels, s.width, s.height, fInterlaced));
      }
}

}  // namespace
