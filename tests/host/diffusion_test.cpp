// The error diffusion gives, whatever rows it runs at once, exactly the
// indices of the plain pass written out below (one pixel after another,
// the error in plain ints, the nearest entry and the exact colour found
// by searching every entry): on frames of awkward sizes (one pixel, one
// row, one column, widths and heights that leave rows over), both row
// orders, 3 and 4 bytes a pixel, padded rows, palettes of 256 entries,
// 16 entries and 2 entries (errors large enough to meet every limit),
// with flat areas of the palette's own colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "diffusion.h"
#include "plainpalette.h"

namespace {

using Bytes = std::vector<BYTE>;

int PlainExact(const std::vector<RGBQUAD>& rgrgb, int r, int g, int b) {
  for (std::size_t i = 0; i < rgrgb.size(); i++)
    if (rgrgb[i].rgbRed == r && rgrgb[i].rgbGreen == g && rgrgb[i].rgbBlue == b) return static_cast<int>(i);
  return -1;
}

// Floyd-Steinberg from the picture's top, 7/16 right, 3/16, 5/16 and 1/16
// below; what a pixel is handed damped to 7/8 and limited to 48; a pixel
// of one of the palette's colours takes it and passes nothing on.
Bytes PlainDiffusion(const Bytes& rgbIn, int cx, int cy, std::size_t cbStrideIn, int cbPixel, bool fBottomUp,
                     const std::vector<RGBQUAD>& rgrgb, std::size_t cbStrideOut) {
  Bytes rgbOut(cbStrideOut * static_cast<std::size_t>(cy), 0xEE);
  std::vector<int> rgnErr(static_cast<std::size_t>(cx + 2) * static_cast<std::size_t>(cy + 1) * 3, 0);
  auto err = [&](int x, int yPicture, int i) -> int& {
    return rgnErr[(static_cast<std::size_t>(yPicture) * static_cast<std::size_t>(cx + 2) + static_cast<std::size_t>(x + 1)) * 3 +
                  static_cast<std::size_t>(i)];
  };
  for (int yPicture = 0; yPicture < cy; yPicture++) {
    const int y = fBottomUp ? cy - 1 - yPicture : yPicture;
    for (int x = 0; x < cx; x++) {
      const BYTE* p = &rgbIn[static_cast<std::size_t>(y) * cbStrideIn + static_cast<std::size_t>(x * cbPixel)];
      BYTE& bOut = rgbOut[static_cast<std::size_t>(y) * cbStrideOut + static_cast<std::size_t>(x)];
      const int iExact = PlainExact(rgrgb, p[2], p[1], p[0]);
      if (iExact >= 0) {
        bOut = static_cast<BYTE>(iExact);
        continue;
      }
      int rgn[3] = {p[2], p[1], p[0]};
      for (int i = 0; i < 3; i++) rgn[i] = std::clamp(rgn[i] + std::clamp(err(x, yPicture, i) * 7 / 128, -48, 48), 0, 255);
      const int iColour = PlainNearest(rgrgb, rgn[0], rgn[1], rgn[2]);
      bOut = static_cast<BYTE>(iColour);
      const RGBQUAD& rgb = rgrgb[static_cast<std::size_t>(iColour)];
      const int rgnE[3] = {rgn[0] - rgb.rgbRed, rgn[1] - rgb.rgbGreen, rgn[2] - rgb.rgbBlue};
      for (int i = 0; i < 3; i++) {
        err(x + 1, yPicture, i) += 7 * rgnE[i];  // what a pixel of the palette's colours is handed goes unused
        err(x - 1, yPicture + 1, i) += 3 * rgnE[i];
        err(x, yPicture + 1, i) += 5 * rgnE[i];
        err(x + 1, yPicture + 1, i) += 1 * rgnE[i];
      }
    }
  }
  return rgbOut;
}

TEST(DiffusionTest, EveryRowCountGivesThePlainPass) {
  std::mt19937 rng(25);
  std::uniform_int_distribution<int> any(0, 255);
  std::vector<RGBQUAD> rgrgb256, rgrgb16, rgrgb2{Rgb(0, 0, 0), Rgb(255, 255, 255)};
  for (int i = 0; i < 256; i++) rgrgb256.push_back(Rgb(any(rng), any(rng), any(rng)));
  for (int i = 0; i < 16; i++) rgrgb16.push_back(Rgb(any(rng), any(rng), any(rng)));
  struct Case {
    int cx, cy;
    int cbPixel;
    std::size_t cbPad;  // bytes after each row
    bool fBottomUp;
    const std::vector<RGBQUAD>* prgrgb;
  };
  const Case rgcase[] = {
      {1, 1, 3, 0, true, &rgrgb256},  {1, 9, 3, 1, false, &rgrgb16}, {9, 1, 4, 0, true, &rgrgb2},
      {2, 3, 3, 2, false, &rgrgb2},   {3, 2, 4, 0, true, &rgrgb256}, {5, 7, 3, 3, true, &rgrgb16},
      {13, 6, 3, 1, false, &rgrgb256}, {64, 17, 4, 0, false, &rgrgb2}, {37, 23, 3, 3, true, &rgrgb16},
  };
  NearestColour nearest;
  for (const Case& c : rgcase) {
    SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy << ", " << c.cbPixel << " bytes, " << c.prgrgb->size() << " entries");
    const std::vector<RGBQUAD>& rgrgb = *c.prgrgb;
    const std::size_t cbStrideIn = static_cast<std::size_t>(c.cx * c.cbPixel) + c.cbPad;
    const std::size_t cbStrideOut = static_cast<std::size_t>(c.cx) + 1;
    Bytes rgbIn(cbStrideIn * static_cast<std::size_t>(c.cy));
    for (BYTE& b : rgbIn) b = static_cast<BYTE>(any(rng));
    // A flat run of an entry's colour across the middle rows, and a
    // column of another down the left: runs taken whole, and edges.
    for (int y = 0; y < c.cy; y++)
      for (int x = 0; x < c.cx; x++) {
        const RGBQUAD* prgb = y > c.cy / 3 && y <= c.cy / 2 ? &rgrgb[1] : x == 0 && y % 2 == 0 ? &rgrgb[0] : nullptr;
        if (prgb == nullptr) continue;
        BYTE* p = &rgbIn[static_cast<std::size_t>(y) * cbStrideIn + static_cast<std::size_t>(x * c.cbPixel)];
        p[0] = prgb->rgbBlue, p[1] = prgb->rgbGreen, p[2] = prgb->rgbRed;
      }
    const Bytes rgbWant = PlainDiffusion(rgbIn, c.cx, c.cy, cbStrideIn, c.cbPixel, c.fBottomUp, rgrgb, cbStrideOut);
    for (int cRows = 1; cRows <= kcDiffusionRows; cRows++) {
      Bytes rgbGot(rgbWant.size(), 0xEE);
      ASSERT_TRUE(DiffuseErrors(&nearest, rgbIn.data(), c.cx, c.cy, cbStrideIn, c.cbPixel, c.fBottomUp, rgrgb, rgbGot.data(),
                                cbStrideOut, nullptr, cRows));
      EXPECT_EQ(rgbGot, rgbWant) << cRows << " rows at once";
    }
  }
}

// Asked to stop, the pass stops between rows and says so.
bool StopNow() { return true; }

TEST(DiffusionTest, AStopEndsThePass) {
  const Bytes rgbIn(4 * 3 * 8, 128);
  Bytes rgbOut(4 * 8, 0);
  NearestColour nearest;
  EXPECT_FALSE(DiffuseErrors(&nearest, rgbIn.data(), 4, 8, 12, 3, false, {Rgb(0, 0, 0), Rgb(255, 255, 255)}, rgbOut.data(), 4,
                             StopNow));
}

}  // namespace
