// ReadTIFF over small files built here, each case in both byte orders: the
// frames they give, the refusals in the order the directory is checked, the
// colour-table rules and the uncompressed strips.
#include <cstring>

#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiffbuilder.h"

namespace {

using MakeFn = std::function<Bytes(bool fBig)>;

MakeFn FromLayout(TiffLayout layout) {
  return [layout](bool fBig) { return BuildTiff(fBig, layout); };
}

// The file of layout with one more StripOffsets entry, pointing cbBack bytes
// before the end of the file: a strip that runs off the end.
MakeFn StripNearEnd(TiffLayout layout, DWORD cbBack, const Bytes& tail = {}) {
  return [layout, cbBack, tail](bool fBig) {
    auto build = [&](DWORD offset) {
      TiffLayout s = layout;
      s.extra = [offset](TiffBuilder& b) { b.Long(273, {offset}); };
      Bytes file = BuildTiff(fBig, s);
      file.insert(file.end(), tail.begin(), tail.end());
      return file;
    };
    const DWORD size = static_cast<DWORD>(build(0).size());
    return build(size - cbBack);
  };
}

std::vector<RGBQUAD> GreyRamp(int bits, bool reverse = false) {
  std::vector<RGBQUAD> out;
  const int n = 1 << bits;
  for (int i = 0; i < n; i++) {
    // The full range: i x 255 / (2^bits - 1).
    BYTE v = static_cast<BYTE>((reverse ? n - 1 - i : i) * 255 / (n - 1));
    out.push_back({v, v, v, 0});
  }
  return out;
}

Bytes Iota(size_t n, BYTE first = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<BYTE>(first + i);
  return b;
}

struct ReadCase {
  const char* name;
  MakeFn make;
  HRESULT hr;
  LONG width = 0, height = 0;
  WORD bitCount = 0;
  std::vector<RGBQUAD> colors = {};  // the whole table, when given
  Bytes pixels = {};                  // indices (8 bits or fewer) or R, G, B; top row first
};

// A 3 x 2 grey image whose directory is then changed by extra.
TiffLayout Grey(std::function<void(TiffBuilder&)> extra = {}, std::vector<WORD> omit = {}) {
  TiffLayout s{.width = 3, .height = 2, .rows = {0, 1, 2, 3, 4, 255}};
  s.extra = std::move(extra);
  s.omit = std::move(omit);
  return s;
}

std::vector<DWORD> ColorMap16() {
  // 16 colours: red i*17 in the high byte with junk low bytes, green 0xFF00,
  // blue 0x00FF (low byte only: 0).
  std::vector<DWORD> map;
  for (int i = 0; i < 16; i++) map.push_back(DWORD(i * 17) << 8 | 0x5A);
  for (int i = 0; i < 16; i++) map.push_back(0xFF00);
  for (int i = 0; i < 16; i++) map.push_back(0x00FF);
  return map;
}

std::vector<RGBQUAD> ColorMap16Quads() {
  std::vector<RGBQUAD> out;
  for (int i = 0; i < 16; i++) out.push_back({0, 255, BYTE(i * 17), 0});
  return out;
}

const std::vector<ReadCase>& Cases() {
  static const std::vector<ReadCase> cases = [] {
    std::vector<ReadCase> c;
    // Frames that read.
    c.push_back({"Grey8", FromLayout(Grey()), AVIERR_OK, 3, 2, 8, GreyRamp(8), {0, 1, 2, 3, 4, 255}});
    c.push_back({"Grey4", FromLayout({.width = 3, .height = 1, .bitsPerSample = 4, .rows = {0x0F, 0x80}}), AVIERR_OK,
                 3, 1, 4, GreyRamp(4), {0, 15, 8}});
    c.push_back({"Grey2", FromLayout({.width = 5, .height = 1, .bitsPerSample = 2, .rows = {0x1B, 0x40}}), AVIERR_OK,
                 5, 1, 2, GreyRamp(2), {0, 1, 2, 3, 1}});
    c.push_back({"Grey8WhiteIsZero", FromLayout({.width = 3, .height = 2, .photometric = 0, .rows = {0, 1, 2, 3, 4, 255}}),
                 AVIERR_OK, 3, 2, 8, GreyRamp(8, true), {0, 1, 2, 3, 4, 255}});
    {
      // A bilevel grey image with a ColorMap that lies outside the file: black
      // and white, and the map is never read.
      TiffLayout s{.width = 10, .height = 2, .bitsPerSample = 1, .photometric = 1, .rows = {0xA5, 0x40, 0x00, 0xC0}};
      s.extra = [](TiffBuilder& b) { b.Raw(320, kShort, 6, 0x7FFFFF00); };
      c.push_back({"BilevelGreyIgnoresColorMap", FromLayout(s), AVIERR_OK, 10, 2, 1,
                   {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}},
                   {1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}});
      // A bilevel palette image takes its two colours from its map.
      s.photometric = 3;
      s.extra = {};
      s.colorMap = {0x1200, 0xFF00, 0x3400, 0x0000, 0x5600, 0x8000};
      c.push_back({"BilevelPaletteTakesColorMap", FromLayout(s), AVIERR_OK, 10, 2, 1,
                   {{0x56, 0x34, 0x12, 0}, {0x80, 0x00, 0xFF, 0}},
                   {1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}});
      c.push_back({"BilevelPaletteColorMapUnreadable", FromLayout([] {
                     TiffLayout t{.width = 10, .height = 1, .bitsPerSample = 1, .photometric = 3, .rows = {0xA5, 0x40}};
                     t.extra = [](TiffBuilder& b) { b.Raw(320, kShort, 6, 0x7FFFFF00); };
                     return t;
                   }()),
                   AVIERR_FILEREAD});
    }
    {
      // 2-bit palette: four colours from the map.
      std::vector<DWORD> map = {0x0100, 0x0200, 0x0300, 0xFF00, 0x1000, 0x2000, 0x3000, 0x4000,
                                0xA000, 0xB000, 0xC000, 0xD000};
      c.push_back({"Palette2ColorMap",
                   FromLayout({.width = 5, .height = 1, .bitsPerSample = 2, .photometric = 3, .rows = {0x1B, 0xC0},
                               .colorMap = map}),
                   AVIERR_OK, 5, 1, 2,
                   {{0xA0, 0x10, 0x01, 0}, {0xB0, 0x20, 0x02, 0}, {0xC0, 0x30, 0x03, 0}, {0xD0, 0x40, 0xFF, 0}},
                   {0, 1, 2, 3, 3}});
    }
    c.push_back({"BilevelWhiteIsZero",
                 FromLayout({.width = 10, .height = 1, .bitsPerSample = 1, .photometric = 0, .rows = {0xA5, 0x40}}),
                 AVIERR_OK, 10, 1, 1, {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}}, {0, 1, 0, 1, 1, 0, 1, 0, 1, 0}});
    c.push_back({"Palette4ColorMapHighBytes",
                 FromLayout({.width = 2, .height = 1, .bitsPerSample = 4, .photometric = 3, .rows = {0x1F},
                           .colorMap = ColorMap16()}),
                 AVIERR_OK, 2, 1, 4, ColorMap16Quads(), {1, 15}});
    {
      std::vector<DWORD> map(768, 0);
      for (int i = 0; i < 256; i++) map[i] = DWORD(255 - i) << 8 | 0xFF;
      for (int i = 0; i < 256; i++) map[256 + i] = DWORD(i) << 8;
      map[512 + 7] = 0xFF00;
      std::vector<RGBQUAD> quads;
      for (int i = 0; i < 256; i++) quads.push_back({BYTE(i == 7 ? 255 : 0), BYTE(i), BYTE(255 - i), 0});
      c.push_back({"Palette8ColorMap",
                   FromLayout({.width = 2, .height = 2, .photometric = 3, .rows = {7, 0, 255, 128}, .colorMap = map}),
                   AVIERR_OK, 2, 2, 8, quads, {7, 0, 255, 128}});
    }
    // RGB one pixel wide: a TIFF row of 3 bytes, a DIB row of 4, pixels stored
    // B, G, R (checked on the bits in the test).
    c.push_back({"Rgb24", FromLayout({.width = 1, .height = 2, .samplesPerPixel = 3, .photometric = 2,
                                    .rows = {10, 20, 30, 40, 50, 60}}),
                 AVIERR_OK, 1, 2, 24, {}, {10, 20, 30, 40, 50, 60}});
    {
      // Three strips of 10 rows for 25; the third holds 10 rows, of which 5
      // are read.
      TiffLayout s{.width = 1, .height = 25, .rowsPerStrip = 10,
                      .strips = {Iota(10, 0), Iota(10, 10), Iota(10, 20)}};
      c.push_back({"ThreeStripsOf10For25", FromLayout(s), AVIERR_OK, 1, 25, 8, GreyRamp(8), Iota(25)});
      s.shortOffsets = true;
      c.push_back({"ShortStripOffsetsAtOffset", FromLayout(s), AVIERR_OK, 1, 25, 8, GreyRamp(8), Iota(25)});
    }
    {
      // Several strips without RowsPerStrip: the first gives every row.
      TiffLayout s{.width = 2, .height = 3, .rowsPerStrip = 1, .rowsPerStripTag = false,
                      .strips = {Iota(6, 100), Bytes(2, 0xEE), Bytes(2, 0xDD)}};
      c.push_back({"StripsWithoutRowsPerStrip", FromLayout(s), AVIERR_OK, 2, 3, 8, GreyRamp(8), Iota(6, 100)});
      s.shortOffsets = true;
      s.strips = {Iota(6, 100), Bytes(2, 0xEE)};
      c.push_back({"TwoShortStripOffsetsInline", FromLayout(s), AVIERR_OK, 2, 3, 8, GreyRamp(8), Iota(6, 100)});
    }
    {
      // A LONG width past the old 16-bit limits.
      Bytes row(8750, 0);
      row[0] = 0x80;
      row[8749] = 0x01;
      c.push_back({"LongWidth70000", FromLayout({.width = 70000, .height = 1, .bitsPerSample = 1, .rows = row}),
                   AVIERR_OK, 70000, 1, 1});
    }
    c.push_back({"PlanarConfiguration2OneSamplePasses", FromLayout(Grey([](TiffBuilder& b) { b.Short(284, {2}); })),
                 AVIERR_OK, 3, 2, 8, {}, {0, 1, 2, 3, 4, 255}});
    c.push_back({"LaterEntryWins", FromLayout(Grey([](TiffBuilder& b) { b.Short(256, {2}); })), AVIERR_OK, 2, 2, 8, {},
                 {0, 1, 2, 3}});

    // Refusals, in the order the reader meets them.
    c.push_back({"HeaderCutShort", [](bool fBig) { Bytes b = BuildTiff(fBig, Grey()); b.resize(7); return b; },
                 AVIERR_FILEREAD});
    c.push_back({"DirectoryPastTheEnd", [](bool fBig) {
                   TiffBuilder b(fBig);
                   b.Short(256, {1});
                   return b.Build(0x10000);
                 }, AVIERR_FILEREAD});
    c.push_back({"EntryCutShort", [](bool fBig) { Bytes b = BuildTiff(fBig, Grey()); b.resize(b.size() - 20); return b; },
                 AVIERR_FILEREAD});
    c.push_back({"BitsPerSampleElementsUnreadable",
                 FromLayout(Grey([](TiffBuilder& b) { b.Raw(258, kShort, 3, 0x7FFFFF00); })), AVIERR_FILEREAD});
    c.push_back({"Tag0AfterEverything", FromLayout(Grey([](TiffBuilder& b) { b.Short(0, {0}); })), AVIERR_FILEREAD});
    c.push_back({"PlanarConfiguration3", FromLayout(Grey([](TiffBuilder& b) { b.Short(284, {3}); })), AVIERR_BADFORMAT});
    c.push_back({"Tag0BeforePlanarConfiguration2",
                 FromLayout(Grey([](TiffBuilder& b) { b.Short(0, {0}).Short(284, {2}); })), AVIERR_FILEREAD});
    c.push_back({"ImageWidthAbsent", FromLayout(Grey({}, {256})), AVIERR_BADFORMAT});
    c.push_back({"ImageLengthZero", FromLayout(Grey([](TiffBuilder& b) { b.Short(257, {0}); })), AVIERR_BADFORMAT});
    c.push_back({"PhotometricAbsentBeforeCompression",
                 FromLayout(Grey([](TiffBuilder& b) { b.Short(259, {2}); }, {262})), AVIERR_BADFORMAT});
    c.push_back({"StripOffsetsAbsent", FromLayout(Grey([](TiffBuilder& b) { b.Short(259, {2}); }, {273})),
                 AVIERR_BADFORMAT});
    c.push_back({"StripOffsetsValueZero", FromLayout(Grey([](TiffBuilder& b) { b.Long(273, {0}); })), AVIERR_BADFORMAT});
    // Kinds not read are refused as formats, never read as another picture.
    static const struct {
      const char* name;
      DWORD value;
    } kRefused[] = {{"CCITTRLEOfGrey8", 2}, {"CCITTG3OfGrey8", 3}, {"CCITTG4OfGrey8", 4},
                    {"CompressionOldJPEG", 6}, {"CompressionJPEG", 7}, {"CompressionThunderscan", 32809},
                    {"CompressionJPEG2000", 34712}};
    for (const auto& r : kRefused)
      c.push_back({r.name, FromLayout(Grey([v = r.value](TiffBuilder& b) { b.Short(259, {v}); })), AVIERR_BADFORMAT});
    c.push_back({"Predictor3", FromLayout(Grey([](TiffBuilder& b) { b.Short(259, {5}).Short(317, {3}); })),
                 AVIERR_BADFORMAT});
    c.push_back({"CompressionBeforeDepth",
                 FromLayout(Grey([](TiffBuilder& b) { b.Short(259, {2}).Short(258, {16}); })), AVIERR_BADFORMAT});
    c.push_back({"BitsPerSample16RowsMissing", FromLayout(Grey([](TiffBuilder& b) { b.Short(258, {16}); })),
                 AVIERR_FILEREAD});
    c.push_back({"BitsPerSample64", FromLayout(Grey([](TiffBuilder& b) { b.Short(258, {64}); })), AVIERR_BADFORMAT});
    c.push_back({"BitsPerSample0", FromLayout(Grey([](TiffBuilder& b) { b.Short(258, {0}); })), AVIERR_BADFORMAT});
    c.push_back({"SamplesPerPixel0", FromLayout(Grey([](TiffBuilder& b) { b.Short(277, {0}); })), AVIERR_BADFORMAT});
    c.push_back({"Depth16GreyAlpha", FromLayout(Grey([](TiffBuilder& b) { b.Short(277, {2}); })), AVIERR_BADFORMAT});
    c.push_back({"Depth32Rgba", FromLayout(Grey([](TiffBuilder& b) { b.Short(277, {4}); })), AVIERR_BADFORMAT});
    c.push_back({"ImageOver2GB",
                 FromLayout(Grey([](TiffBuilder& b) { b.Short(256, {65535}).Short(257, {65535}); })), AVIERR_BADFORMAT});
    c.push_back({"RowsTheFileCannotHold",
                 FromLayout(Grey([](TiffBuilder& b) { b.Short(256, {24000}).Short(257, {24000}); })), AVIERR_FILEREAD});
    c.push_back({"ColorMapCutShort",
                 FromLayout(Grey([](TiffBuilder& b) { b.Short(262, {3}).Raw(320, kShort, 768, 8); })), AVIERR_FILEREAD});
    // StripByteCounts as BYTEs, one strip a row: three of them lie in the
    // entry itself, six at an offset.
    for (const DWORD height : {3u, 6u}) {
      const Bytes rows = Iota(3 * height, 10);
      c.push_back({height == 3 ? "StripByteCountsBytesInline" : "StripByteCountsBytesAtOffset",
                   [height, rows](bool fBig) {
                     TiffLayout s{.width = 3, .height = height, .rowsPerStrip = 1, .rows = rows, .omit = {279}};
                     s.extra = [height, fBig](TiffBuilder& b) {
                       if (height <= 4)
                         b.Raw(279, 1, height, fBig ? 0x03030300 : 0x00030303);
                       else
                         b.Raw(279, 1, height, b.Data(Bytes(height, 3)));
                     };
                     return BuildTiff(fBig, s);
                   },
                   AVIERR_OK, 3, static_cast<LONG>(height), 8, GreyRamp(8), rows});
    }
    c.push_back({"StripOffsetsCount0", FromLayout(Grey([](TiffBuilder& b) { b.Raw(273, kLong, 0, 8); })),
                 AVIERR_BADFORMAT});
    c.push_back({"StripOffsetsArrayUnreadable", FromLayout(Grey([](TiffBuilder& b) { b.Raw(273, kLong, 3, 0x7FFFFF00); })),
                 AVIERR_FILEREAD});
    c.push_back({"StripPastTheEnd", FromLayout(Grey([](TiffBuilder& b) { b.Long(273, {0x7FFFFFF0}); })),
                 AVIERR_FILEREAD});
    c.push_back({"StripCutShort", StripNearEnd({.width = 100, .height = 1, .rows = Bytes(100, 1)}, 50),
                 AVIERR_FILEREAD});
    return c;
  }();
  return cases;
}

// Test names say which case failed; the bytes of a case say nothing.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class TiffReadTest : public PlatformTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(TiffReadTest, BothByteOrders) {
  const ReadCase& c = GetParam();
  TestFrame little, big;
  const Bytes fileLittle = c.make(false), fileBig = c.make(true);
  ASSERT_EQ(fileLittle.size(), fileBig.size());
  EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, fileLittle, &little)), HexResult(c.hr)) << "II";
  EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, fileBig, &big)), HexResult(c.hr)) << "MM";
  if (c.hr != AVIERR_OK || HasFailure()) return;

  // The same DIB from either byte order: format bytes and pixels.
  ASSERT_EQ(little.cbFormat, big.cbFormat);
  EXPECT_EQ(std::memcmp(little.lpFormat, big.lpFormat, little.cbFormat), 0);
  EXPECT_EQ(FramePixelsRGB(&little), FramePixelsRGB(&big));

  const DWORD cColors = c.bitCount <= 8 ? DWORD{1} << c.bitCount : 0;
  ExpectFrameHeader(&little, c.width, c.height, c.bitCount, cColors);
  if (!c.colors.empty()) {
    ASSERT_EQ(c.colors.size(), cColors);
    EXPECT_EQ(std::memcmp(little.colors(), c.colors.data(), 4 * cColors), 0);
  }
  if (!c.pixels.empty()) {
    EXPECT_EQ(c.bitCount <= 8 ? FramePixelIndices(&little) : FramePixelsRGB(&little), c.pixels);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffReadTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

using TiffReadDetailTest = PlatformTest;

// The bits themselves: the top row of the file at the end of lpData, the
// bottom row at lpData, each RGB pixel B, G, R.
TEST_F(TiffReadDetailTest, Rgb24RowsBottomUpPixelsBgr) {
  TestFrame f;
  ASSERT_EQ(ReadFromBytes(ReadTIFF, BuildTiff(true, {.width = 1, .height = 2, .samplesPerPixel = 3, .photometric = 2,
                                                     .rows = {10, 20, 30, 40, 50, 60}}),
                          &f),
            AVIERR_OK);
  EXPECT_EQ(f.bi().biSizeImage, 8u);
  EXPECT_EQ(f.cbFormat, 40u);
  EXPECT_EQ(Bytes(f.bits(), f.bits() + 3), (Bytes{60, 50, 40}));
  EXPECT_EQ(Bytes(f.bits() + 4, f.bits() + 7), (Bytes{30, 20, 10}));
}

// A failure while the directory is read leaves the frame as it was; buffers
// are reused, never shrunk.
TEST_F(TiffReadDetailTest, BuffersGrowOnlyAndSurviveDirectoryFailures) {
  TestFrame f;
  ASSERT_EQ(ReadFromBytes(ReadTIFF, BuildTiff(false, {.width = 64, .height = 64, .rows = Bytes(4096, 9)}), &f),
            AVIERR_OK);
  const LPVOID lpData = f.lpData;
  const Bytes pixels = FramePixelIndices(&f);
  EXPECT_EQ(ReadFromBytes(ReadTIFF, BuildTiff(false, Grey({}, {262})), &f), AVIERR_BADFORMAT);
  EXPECT_EQ(FramePixelIndices(&f), pixels);
  ASSERT_EQ(ReadFromBytes(ReadTIFF, BuildTiff(false, Grey()), &f), AVIERR_OK);
  EXPECT_EQ(f.lpData, lpData);
  EXPECT_EQ(f.cbDataBuffer, 4096u);
  EXPECT_EQ(f.cbData, 8u);
}

// The bytes after each row's pixels, up to the DIB's 4-byte row boundary,
// are 0 whatever the frame's buffer held before: a buffer first filled by a
// larger frame of 0xEE, then reused.
TEST_F(TiffReadDetailTest, RowPaddingZeroed) {
  const TiffLayout layouts[] = {
      {.width = 1, .height = 2, .samplesPerPixel = 3, .photometric = 2, .rows = Iota(6, 1)},
      {.width = 5, .height = 3, .samplesPerPixel = 3, .photometric = 2, .compression = 5, .rows = Iota(45, 1)},
      {.width = 3, .height = 2, .rows = Iota(6, 1)},
      {.width = 3, .height = 2, .bitsPerSample = 1, .photometric = 0, .rows = {0xA0, 0x60}},
      {.width = 3, .height = 2, .bitsPerSample = 4, .rows = {0x12, 0x30, 0x45, 0x60}},
      {.width = 1, .height = 3, .samplesPerPixel = 3, .photometric = 2, .rows = Iota(9, 1),
       .extra = [](TiffBuilder& b) { b.Short(274, {6}); }},
      {.width = 2, .height = 3, .bitsPerSample = 4, .rows = {0x12, 0x34, 0x56},
       .extra = [](TiffBuilder& b) { b.Short(274, {5}); }},
  };
  for (const TiffLayout& layout : layouts) {
    for (const bool fBig : {false, true}) {
      TestFrame f;
      ASSERT_EQ(SizeFrameBits(&f, 4096), AVIERR_OK);
      std::memset(f.lpData, 0xEE, 4096);
      ASSERT_EQ(ReadFromBytes(ReadTIFF, BuildTiff(fBig, layout), &f), AVIERR_OK);
      const BITMAPINFOHEADER& bi = f.bi();
      DWORD cbStride, cbImage;
      ASSERT_EQ(DIBSizes(bi.biWidth, bi.biHeight, bi.biBitCount, &cbStride, &cbImage), AVIERR_OK);
      const DWORD cbPixels = (DWORD(bi.biWidth) * bi.biBitCount + 7) / 8;
      ASSERT_LT(cbPixels, cbStride);
      for (LONG y = 0; y < bi.biHeight; y++)
        for (DWORD i = cbPixels; i < cbStride; i++)
          EXPECT_EQ(f.bits()[y * cbStride + i], 0) << layout.width << "x" << layout.height << " row " << y << " byte " << i;
    }
  }
}

// The row limits: a 24-bit row of 3000 pixels reads.
TEST_F(TiffReadDetailTest, WideRgbRow) {
  Bytes row(9000);
  for (size_t i = 0; i < row.size(); i++) row[i] = static_cast<BYTE>(i * 7);
  TestFrame f;
  ASSERT_EQ(ReadFromBytes(ReadTIFF, BuildTiff(false, {.width = 3000, .height = 1, .samplesPerPixel = 3,
                                                      .photometric = 2, .rows = row}),
                          &f),
            AVIERR_OK);
  EXPECT_EQ(FramePixelsRGB(&f), row);
}

// Uncompressed rows the frame holds as stored (8-bit grey and palette,
// packed indices of 1 and 4 bits) go from the file into their places turned
// over: from a file by name (rows many enough to come straight from the
// system) and from memory, in one strip and in strips of 7 rows, they give
// the frame the same rows LZW-compressed give, row padding zeroed.
TEST_F(TiffReadDetailTest, RowsAsStoredReadLikeDecodedRows) {
  constexpr DWORD kcx = 1001, kcy = 300;
  const struct {
    const char* name;
    WORD bits;
    int photometric;
  } kinds[] = {{"grey 8", 8, 1}, {"palette 8", 8, 3}, {"palette 4", 4, 3}, {"bilevel", 1, 1}};
  TempDir dir;
  for (const auto& k : kinds) {
    for (const DWORD rowsPerStrip : {DWORD{0}, DWORD{7}}) {
      for (const bool fBig : {false, true}) {
        TiffLayout layout{.width = kcx, .height = kcy, .bitsPerSample = k.bits, .photometric = k.photometric,
                          .rowsPerStrip = rowsPerStrip};
        layout.rows.resize(static_cast<size_t>(TiffRowSize(layout)) * kcy);
        for (size_t i = 0; i < layout.rows.size(); i++) layout.rows[i] = BYTE(i * 31 + i / 997);
        if (k.photometric == 3) layout.colorMap = std::vector<DWORD>(3u << k.bits, 0x4200);
        const std::string where = std::string(k.name) + (rowsPerStrip ? ", strips of 7" : ", one strip") + (fBig ? ", MM" : ", II");
        TiffLayout lzw = layout;
        lzw.compression = 5;
        TestFrame decoded, fromFile, fromMemory;
        ASSERT_EQ(ReadFromBytes(ReadTIFF, BuildTiff(fBig, lzw), &decoded), AVIERR_OK) << where;
        const Bytes file = BuildTiff(fBig, layout);
        WriteBytes(dir / "frame.tif", file);
        for (TestFrame* pf : {&fromFile, &fromMemory}) {
          // A block that held something else: every byte is written over.
          ASSERT_EQ(SizeFrameBits(pf, decoded.cbData), AVIERR_OK);
          std::memset(pf->lpData, 0xEE, decoded.cbData);
        }
        ASSERT_EQ(ReadFromFile(ReadTIFF, dir / "frame.tif", &fromFile), AVIERR_OK) << where;
        ASSERT_EQ(ReadFromBytes(ReadTIFF, file, &fromMemory), AVIERR_OK) << where;
        for (const TestFrame* pf : {&fromFile, &fromMemory}) {
          ASSERT_EQ(pf->cbFormat, decoded.cbFormat) << where;
          EXPECT_EQ(std::memcmp(pf->lpFormat, decoded.lpFormat, decoded.cbFormat), 0) << where;
          ASSERT_EQ(pf->cbData, decoded.cbData) << where;
          EXPECT_EQ(std::memcmp(pf->lpData, decoded.lpData, decoded.cbData), 0) << where;
        }
        // The top row stored first is the frame's last.
        const DWORD cbRow = TiffRowSize(layout);
        const DWORD cbStride = decoded.cbData / kcy;
        EXPECT_EQ(std::memcmp(fromFile.bits() + (kcy - 1) * cbStride, layout.rows.data(), cbRow), 0) << where;
      }
    }
  }
}

// Faults in every service the reader calls: the right code, the file
// closed and nothing left (checked by PlatformTest after each run).
TEST_F(TiffReadDetailTest, FaultWalks) {
  TiffLayout palette{.width = 5, .height = 7, .photometric = 3, .rowsPerStrip = 3, .rows = Iota(35)};
  palette.colorMap = std::vector<DWORD>(768, 0x1200);
  const Bytes files[] = {BuildTiff(true, palette),
                         BuildTiff(false, {.width = 4, .height = 3, .samplesPerPixel = 3, .photometric = 2,
                                           .compression = 5, .rowsPerStrip = 2, .rows = Iota(36)})};
  for (const Bytes& file : files) {
    ExpectReadFaultWalks(file, m_cFiles, m_cBlocks);
  }
}

}  // namespace
