// The fast nearest-colour search gives exactly the plain search's answer
// (the lowest index on a tie) for palettes that stress its bounds: one
// entry, duplicates, entries packed into one cell, a grey ramp, random
// colours, and every colour's neighbourhood of every entry.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "nearestcolour.h"
#include "plainpalette.h"

namespace {

TEST(NearestColourTest, AgreesWithThePlainSearch) {
  std::mt19937 rng(23);
  std::uniform_int_distribution<int> any(0, 255), near(-3, 3);
  struct Case {
    const char* name;
    std::vector<RGBQUAD> rgrgb;
  };
  std::vector<Case> rgcase(5);
  rgcase[0] = {"one_entry", {Rgb(10, 200, 30)}};
  rgcase[1].name = "duplicates_and_ties";  // equal entries, and pairs the same distance from many colours
  for (int i = 0; i < 64; i++) rgcase[1].rgrgb.push_back(Rgb(i * 4, 128, 255 - i * 4)), rgcase[1].rgrgb.push_back(Rgb(i * 4, 128, 255 - i * 4));
  for (int i = 0; i < 64; i++) rgcase[1].rgrgb.push_back(Rgb(i * 4 + 1, 0, 0)), rgcase[1].rgrgb.push_back(Rgb(i * 4 + 3, 0, 0));
  rgcase[2].name = "packed_into_one_cell";
  for (int i = 0; i < 64; i++) rgcase[2].rgrgb.push_back(Rgb(100 + (i & 3), 100 + (i >> 2 & 3), 100 + (i >> 4)));
  rgcase[3].name = "grey_ramp";
  for (int i = 0; i < 256; i++) rgcase[3].rgrgb.push_back(Rgb(i, i, i));
  rgcase[4].name = "random_256";
  for (int i = 0; i < 256; i++) rgcase[4].rgrgb.push_back(Rgb(any(rng), any(rng), any(rng)));
  NearestColour nearest;
  for (const Case& c : rgcase) {
    SCOPED_TRACE(c.name);
    nearest.Use(c.rgrgb);
    int cWrong = 0;
    auto check = [&](int r, int g, int b) {
      if (nearest.Find(r, g, b) != PlainNearest(c.rgrgb, r, g, b) && cWrong++ < 5)
        ADD_FAILURE() << "colour " << r << "," << g << "," << b;
    };
    for (int i = 0; i < 40000; i++) check(any(rng), any(rng), any(rng));
    // Around every entry, where the cells' bounds are tightest.
    for (const RGBQUAD& rgb : c.rgrgb)
      for (int i = 0; i < 64; i++)
        check(std::clamp(rgb.rgbRed + near(rng), 0, 255), std::clamp(rgb.rgbGreen + near(rng), 0, 255),
              std::clamp(rgb.rgbBlue + near(rng), 0, 255));
    for (int r = 0; r < 256; r += 51)
      for (int g = 0; g < 256; g += 51)
        for (int b = 0; b < 256; b++) check(r, g, b);
    EXPECT_EQ(cWrong, 0);
  }
}

}  // namespace
