// SGILog24 (Compression 34677) read as libtiff reads it: every 14-bit
// chromaticity index to the cell libtiff's decoder gives (in XYZ, through
// libtiff itself where libtiff-dev is installed), every code to the pixel of
// libtiff's RGBA interface, a few codes to the pixels tiff2rgba prints; an
// index beyond the cells neutral, as in libtiff; the kinds refused with
// their reasons; the fault walk.
#include <cmath>
#include <random>

#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiffbuilder.h"
#include "codecs/tiff/tiffdecode.h"
#include "frames/reason.h"

#ifdef PICTRAIN_TEST_LIBTIFF
#include <tiffio.h>
#endif

namespace {

// A LogLuv image of 3-byte codes (10 bits of log luminance, 14 of index),
// w x h, in strips of rowsPerStrip rows; photometric, bits and planar
// configuration as given.
struct LogLuvFile {
  DWORD width = 1, height = 1;
  std::vector<DWORD> codes = {};
  DWORD rowsPerStrip = 0;  // 0: one strip
  DWORD photometric = 32845, bits = 16, samples = 3, planar = 1;
};

Bytes BuildLogLuv24(bool fBig, const LogLuvFile& f) {
  TiffBuilder b(fBig);
  const DWORD rows = f.rowsPerStrip ? f.rowsPerStrip : f.height;
  std::vector<DWORD> offsets, counts;
  for (DWORD y = 0; y < f.height; y += rows) {
    Bytes strip;
    for (DWORD i = y * f.width; i < std::min(y + rows, f.height) * f.width; i++)
      strip.insert(strip.end(), {BYTE(f.codes[i] >> 16), BYTE(f.codes[i] >> 8), BYTE(f.codes[i])});
    offsets.push_back(b.Data(strip));
    counts.push_back(DWORD(strip.size()));
  }
  b.Long(256, {f.width}).Long(257, {f.height}).Short(258, std::vector<DWORD>(f.samples, f.bits)).Short(259, {34677});
  b.Short(262, {f.photometric}).Long(273, offsets).Short(277, {f.samples}).Long(278, {rows}).Long(279, counts);
  b.Short(284, {f.planar});
  return b.Build();
}

constexpr DWORD Code(DWORD le, DWORD index) { return le << 14 | index; }

// Every index, 0 to 16383 (the last 95 beyond the cells), at luminance le,
// 128 x 128.
LogLuvFile EveryIndex(DWORD le) {
  LogLuvFile f{.width = 128, .height = 128, .rowsPerStrip = 16};
  for (DWORD i = 0; i < 16384; i++) f.codes.push_back(Code(le, i));
  return f;
}

using TiffSGILog24Test = PlatformTest;

// Pixels as tiff2rgba (libtiff 4.5) prints them: the first and last cells,
// some between, an index beyond the cells (neutral grey), no luminance, and
// luminance beyond white.
TEST_F(TiffSGILog24Test, ReadsCodesAsTiff2rgba) {
  struct Known {
    DWORD code;
    BYTE r, g, b;
  };
  const Known kKnown[] = {
      {Code(700, 0), 255, 0, 255},      {Code(700, 16288), 0, 224, 0},     {Code(700, 8000), 255, 0, 255},
      {Code(640, 16289), 128, 128, 128}, {Code(0, 8000), 0, 0, 0},          {Code(1023, 16383), 255, 255, 255},
      {Code(600, 12000), 215, 0, 87},    {Code(720, 4000), 255, 61, 255},
  };
  LogLuvFile f{.width = DWORD(std::size(kKnown))};
  for (const Known& k : kKnown) f.codes.push_back(k.code);
  for (bool fBig : {false, true}) {
    TestFrame fr;
    ASSERT_EQ(HexResult(ReadFromBytes(ReadTIFF, BuildLogLuv24(fBig, f), &fr)), HexResult(AVIERR_OK));
    EXPECT_EQ(fr.bi().biBitCount, 24);
    const Bytes px = FramePixelsRGB(&fr);
    ASSERT_EQ(px.size(), 3 * std::size(kKnown));
    for (size_t i = 0; i < std::size(kKnown); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(px[3 * i], kKnown[i].r);
      EXPECT_EQ(px[3 * i + 1], kKnown[i].g);
      EXPECT_EQ(px[3 * i + 2], kKnown[i].b);
    }
  }
}

// Cells: the first of each row follows the last of the row below; the grid
// ends at 16,289; the centres lie in the plane's gamut (0 < u', v' < 0.63).
TEST_F(TiffSGILog24Test, CellsCoverTheIndices) {
  double u = 0, v = 0, vLast = 0;
  for (DWORD i = 0; i < kTIFFUVCells; i++) {
    ASSERT_TRUE(TIFFUVCell(i, &u, &v)) << i;
    EXPECT_GT(u, 0.0) << i;
    EXPECT_LT(u, 0.63) << i;
    EXPECT_GE(v, vLast) << i;
    vLast = v;
  }
  EXPECT_NEAR(v, 0.01694 + 162.5 * 0.0035, 1e-6);
  for (DWORD i : {kTIFFUVCells, DWORD{16383}, DWORD{0xFFFFFFFF}}) EXPECT_FALSE(TIFFUVCell(i, &u, &v)) << i;
}

TEST_F(TiffSGILog24Test, RefusedKindsWithReasons) {
  const Bytes one = {0, 0, 0};
  struct Refused {
    const char* name;
    LogLuvFile file;
    const char* reason;
  };
  const Refused kRefused[] = {
      {"LogL", {.codes = {0}, .photometric = 32844, .samples = 1},
       "TIFF SGILog24 of PhotometricInterpretation 32844 with 1 samples is not read (LogLuv)"},
      {"Bits8", {.codes = {0}, .bits = 8}, "TIFF SGILog24 of 8-bit samples is not read (16, contiguous)"},
      {"Planes", {.codes = {0}, .planar = 2},
       "TIFF SGILog24 of 16-bit samples in separate planes is not read (16, contiguous)"},
      {"Rgb", {.codes = {0}, .photometric = 2},
       "TIFF SGILog24 of PhotometricInterpretation 2 with 3 samples is not read (LogLuv)"},
  };
  for (const Refused& r : kRefused) {
    SCOPED_TRACE(r.name);
    TestFrame fr;
    ClearFailReason();
    EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, BuildLogLuv24(false, r.file), &fr)), HexResult(AVIERR_BADFORMAT));
    EXPECT_STREQ(FailReason(), r.reason);
  }
}

TEST_F(TiffSGILog24Test, FaultWalks) {
  LogLuvFile f{.width = 5, .height = 4, .rowsPerStrip = 3};
  for (DWORD i = 0; i < 20; i++) f.codes.push_back(Code(600 + 7 * i, 811 * i));
  ExpectReadFaultWalks(BuildLogLuv24(true, f), m_cFiles, m_cBlocks);
}

#ifdef PICTRAIN_TEST_LIBTIFF

// libtiff's decoder on the file at path: its RGBA interface's picture (R,
// G, B, top row first), as tiff2rgba takes it; or the XYZ floats its codec
// hands out.
bool LibtiffRGB(const std::string& path, Bytes* prgb) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> rgba(size_t{w} * h);
  const bool fOk = TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0) != 0;
  TIFFClose(tif);
  prgb->clear();
  for (uint32_t p : rgba) prgb->insert(prgb->end(), {BYTE(TIFFGetR(p)), BYTE(TIFFGetG(p)), BYTE(TIFFGetB(p))});
  return fOk;
}

bool LibtiffXYZ(const std::string& path, std::vector<float>* pxyz) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  bool fOk = TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT) != 0;
  pxyz->assign(size_t{w} * h * 3, 0.0f);
  for (uint32_t y = 0; y < h && fOk; y++) fOk = TIFFReadScanline(tif, &(*pxyz)[size_t{y} * w * 3], y, 0) >= 0;
  TIFFClose(tif);
  return fOk;
}

// Every index's cell is libtiff's: the XYZ its decoder gives at one
// luminance is the XYZ of this cell's centre, to the bit; an index beyond
// the cells is neutral in both.
TEST_F(TiffSGILog24Test, CellsAsLibtiffDecodesThem) {
  TempDir dir;
  const std::string path = dir / "cells.tif";
  const DWORD le = 700;
  WriteBytes(path, BuildLogLuv24(false, EveryIndex(le)));
  std::vector<float> xyz;
  ASSERT_TRUE(LibtiffXYZ(path, &xyz));
  const double L = std::exp(std::log(2.0) / 64.0 * (le + 0.5) - std::log(2.0) * 12.0);
  for (DWORD i = 0; i < 16384; i++) {
    double u = U_NEU, v = V_NEU;
    EXPECT_EQ(TIFFUVCell(i, &u, &v), i < 16289) << i;
    const double s = 1.0 / (6.0 * u - 16.0 * v + 12.0);
    const double x = 9.0 * u * s, y = 4.0 * v * s;
    ASSERT_EQ(xyz[3 * i], static_cast<float>(x / y * L)) << i;
    ASSERT_EQ(xyz[3 * i + 2], static_cast<float>((1.0 - x - y) / y * L)) << i;
  }
}

// Every index at random luminances, and every luminance, in both byte
// orders: the picture libtiff's RGBA interface gives, to the byte.
TEST_F(TiffSGILog24Test, EveryCodeAsLibtiffsRGBA) {
  TempDir dir;
  std::mt19937 gen(24);
  LogLuvFile f = EveryIndex(0);
  for (DWORD& code : f.codes) code |= (gen() % 1024) << 14;
  for (DWORD i = 0; i < 1024; i++) f.codes[i] = Code(i, (i * 16) % 16384);
  for (bool fBig : {false, true}) {
    SCOPED_TRACE(fBig);
    const std::string path = dir / (fBig ? "mm.tif" : "ii.tif");
    WriteBytes(path, BuildLogLuv24(fBig, f));
    Bytes peer;
    ASSERT_TRUE(LibtiffRGB(path, &peer));
    TestFrame fr;
    ASSERT_EQ(HexResult(ReadFromFile(ReadTIFF, path, &fr)), HexResult(AVIERR_OK));
    const Bytes ours = FramePixelsRGB(&fr);
    ASSERT_EQ(ours.size(), peer.size());
    size_t cDiffer = 0;
    for (size_t i = 0; i < ours.size(); i++) cDiffer += ours[i] != peer[i];
    EXPECT_EQ(cDiffer, 0u);
  }
}

#else

TEST_F(TiffSGILog24Test, CellsAsLibtiffDecodesThem) { GTEST_SKIP() << "libtiff-dev is not installed"; }
TEST_F(TiffSGILog24Test, EveryCodeAsLibtiffsRGBA) { GTEST_SKIP() << "libtiff-dev is not installed"; }

#endif

}  // namespace
