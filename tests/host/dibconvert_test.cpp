// The host's own conversions: run-length frames decoded with every write
// inside its row whatever the runs add up to, frames the header rules out
// refused with a reason, and the pixel cap applied to the output before it
// is allocated.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "dibconvert.h"

namespace {

using Bytes = std::vector<BYTE>;

// Writer rules as the module gives them (the module's own answers are
// tested against its writes in the formats suite).
WriterRules Rules(const char* szName, DWORD fccFormat, std::initializer_list<int> rgcBits) {
  WriterRules rules;
  rules.strName = szName;
  rules.fccFormat = fccFormat;
  for (const int c : rgcBits) rules.fDepths |= std::uint64_t{1} << c;
  return rules;
}
const WriterRules kBmp = Rules("bmp", PICTRAIN_FORMAT_BMP, {1, 4, 8, 24, 32});
const WriterRules kPcx = Rules("pcx", PICTRAIN_FORMAT_PCX, {8, 24});
const WriterRules kGif = Rules("gif", PICTRAIN_FORMAT_GIF, {8});

FrameData Frame(LONG cx, LONG cy, WORD cBits, DWORD dwCompression, int cColours, const Bytes& rgbBits) {
  FrameData fd;
  fd.bih = BITMAPINFOHEADER{40, cx, cy, 1, cBits, dwCompression, static_cast<DWORD>(rgbBits.size()), 0, 0,
                            static_cast<DWORD>(cColours), 0};
  fd.rgbFormat.resize(40 + 4 * static_cast<std::size_t>(cColours));
  std::memcpy(fd.rgbFormat.data(), &fd.bih, 40);
  for (int i = 0; i < cColours; i++) fd.rgbFormat[40 + 4 * i] = fd.rgbFormat[41 + 4 * i] = fd.rgbFormat[42 + 4 * i] = BYTE(i);
  fd.rgbBits = rgbBits;
  return fd;
}

struct Case {
  const char* name;
  FrameData fd;
  bool fOk;
  Bytes rgbWant;       // the bits, when converted
  const char* szWhy;  // part of the reason, when refused
};

TEST(DibConvertTest, RunLengthAndRefusals) {
  const Case rgcase[] = {
      // 3 x 2: a run of 255 past the edge is cut at it; the next line's
      // run starts at column 0.
      {"rle8_run_past_the_edge", Frame(3, 2, 8, BI_RLE8, 16, {255, 4, 0, 0, 2, 5, 0, 1}), true,
       {4, 4, 4, 0, 5, 5, 0, 0}, ""},
      // Deltas past the right edge and past the top, then more runs: dropped.
      {"rle8_deltas_past_the_edges", Frame(3, 2, 8, BI_RLE8, 16, {0, 2, 200, 0, 3, 7, 0, 2, 0, 200, 3, 7, 0, 1}), true,
       {0, 0, 0, 0, 0, 0, 0, 0}, ""},
      // RLE4 absolute: 5 nibbles from column 1 of a 3-pixel row.
      {"rle4_absolute_across_the_edge", Frame(3, 1, 4, BI_RLE4, 16, {1, 0x90, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1}), true,
       {9, 1, 2, 0}, ""},
      // Absolute data cut short by the end of the bits: what is there.
      {"rle8_absolute_cut_short", Frame(4, 1, 8, BI_RLE8, 16, {0, 4, 1, 2}), true, {1, 2, 0, 0}, ""},
      {"height_int_min", Frame(1, INT32_MIN, 24, BI_RGB, 0, {}), false, {}, "no pixels"},
      {"width_zero", Frame(0, 1, 24, BI_RGB, 0, {}), false, {}, "no pixels"},
      {"bits_shorter_than_rows", Frame(4, 4, 24, BI_RGB, 0, Bytes(47, 1)), false, {}, "shorter than its rows"},
      {"bits_shorter_than_rows_as_is", Frame(4, 4, 8, BI_RGB, 16, Bytes(15, 1)), false, {}, "shorter than its rows"},
      {"three_bits", Frame(4, 1, 3, BI_RGB, 8, Bytes(4, 0xFF)), false, {}, "has no conversion"},
      {"rle8_top_down", Frame(4, -1, 8, BI_RLE8, 16, {0, 1}), false, {}, "has no conversion"},
      {"past_two_gigabytes", Frame(0x10000000, 2, 8, BI_RLE8, 16, {0, 1}), false, {}, "pixels"},
  };
  for (const Case& c : rgcase) {
    SCOPED_TRACE(c.name);
    FrameData fd = c.fd;
    std::string strWhy;
    ASSERT_EQ(ConvertForFormat(kGif, Dither::kNone, &fd, &strWhy), c.fOk) << strWhy;
    if (!c.fOk) {
      EXPECT_NE(strWhy.find(c.szWhy), std::string::npos) << strWhy;
      continue;
    }
    EXPECT_EQ(fd.bih.biCompression, DWORD{BI_RGB});
    EXPECT_EQ(fd.bih.biBitCount, 8);
    EXPECT_EQ(fd.rgbBits, c.rgbWant);
  }
}

// The output of a conversion is held to the pixel cap before anything is
// allocated: a run-length frame of a few bytes may declare any size.
TEST(DibConvertTest, ThePixelCapHoldsTheOutput) {
  struct Row {
    const char* szCap;
    LONG cx, cy;
    bool fOk;
  } rgrow[] = {
      {"15", 5, 3, true}, {"14", 5, 3, false}, {nullptr, 40000, 40000, false}, {nullptr, 7680, 4320, true},  // past the default cap; an 8K frame
  };
  for (const Row& r : rgrow) {
    SCOPED_TRACE(std::to_string(r.cx) + " x " + std::to_string(r.cy));
    if (r.szCap != nullptr)
      setenv("PICTRAIN_MAX_PIXELS", r.szCap, 1);
    else
      unsetenv("PICTRAIN_MAX_PIXELS");
    FrameData fd = Frame(r.cx, r.cy, 8, BI_RLE8, 16, {0, 1});
    std::string strWhy;
    EXPECT_EQ(ConvertForFormat(kBmp, Dither::kNone, &fd, &strWhy), r.fOk) << strWhy;
    if (!r.fOk) {
      EXPECT_NE(strWhy.find("pixels allowed"), std::string::npos) << strWhy;
      EXPECT_NE(strWhy.find("PICTRAIN_MAX_PIXELS (pictrain: --max-pixels)"), std::string::npos) << strWhy;
    }
  }
  unsetenv("PICTRAIN_MAX_PIXELS");
}

// An 8-bit palette frame packed into 1 or 4 bits when it uses no more
// colours than they hold (the used colours in index order), kept at 8 when
// it uses more, unless the depth was asked for; the table as long as the
// depth indexes.
TEST(DibConvertTest, ChangeDepthPacksWhatFits) {
  struct DepthCase {
    const char* name;
    Bytes rgbIn;  // 5 x 1 pixels, 8 bits, row padded to 8 bytes
    int cBits;
    bool fForced, fOk;
    WORD cBitsOut;
    Bytes rgbWant;
    std::size_t cColoursOut;
  };
  const DepthCase rgcase[] = {
      {"two_colours_at_1", {7, 200, 7, 7, 200, 0, 0, 0}, 1, false, true, 1, {0x48, 0, 0, 0}, 2},
      {"three_colours_stay_8", {7, 200, 9, 7, 200, 0, 0, 0}, 1, false, true, 8, {7, 200, 9, 7, 200, 0, 0, 0}, 256},
      {"three_colours_forced_fail", {7, 200, 9, 7, 200, 0, 0, 0}, 1, true, false, 8, {}, 0},
      {"three_colours_at_4", {7, 200, 9, 7, 200, 0, 0, 0}, 4, false, true, 4, {0x02, 0x10, 0x20, 0}, 16},
      {"one_colour_at_1", {3, 3, 3, 3, 3, 0, 0, 0}, 1, false, true, 1, {0, 0, 0, 0}, 2},
  };
  for (const DepthCase& c : rgcase) {
    SCOPED_TRACE(c.name);
    FrameData fd = Frame(5, 1, 8, BI_RGB, 256, c.rgbIn);
    std::string strWhy;
    ASSERT_EQ(ChangeDepth(kBmp, c.cBits, c.fForced, Dither::kNone, &fd, &strWhy), c.fOk) << strWhy;
    if (!c.fOk) {
      EXPECT_NE(strWhy.find("more colours than"), std::string::npos) << strWhy;
      continue;
    }
    EXPECT_EQ(fd.bih.biBitCount, c.cBitsOut);
    EXPECT_EQ(fd.rgbBits, c.rgbWant);
    EXPECT_EQ(fd.rgbFormat.size(), 40 + 4 * c.cColoursOut);
  }
  // A depth the writer does not take: kept when it is the file's own,
  // refused when asked for.
  FrameData fd = Frame(5, 1, 8, BI_RGB, 256, {1, 2, 1, 2, 1, 0, 0, 0});
  std::string strWhy;
  EXPECT_TRUE(ChangeDepth(kGif, 1, false, Dither::kNone, &fd, &strWhy));
  EXPECT_EQ(fd.bih.biBitCount, 8);
  EXPECT_FALSE(ChangeDepth(kPcx, 4, true, Dither::kNone, &fd, &strWhy));
  EXPECT_EQ(strWhy, "pcx files are written at 8 or 24 bits, not 4");
}

}  // namespace
