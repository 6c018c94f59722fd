// Every frame convertible: run-length and bit-field BMPs and 24-bit frames
// converted to every format, their pixels checked against Pillow's reading
// of the source (GIF: exact at 256 colours or fewer; a photograph within a
// mean error bound, dithered and not).
#include <cstring>
#include <set>

#include "e2e_support.h"

namespace e2e {
namespace {

constexpr const char* kszFormats[] = {"bmp", "dib", "pcx", "gif", "tif"};

Bytes Palette(int c) {
  Bytes rgb;
  for (int i = 0; i < c; i++)
    rgb.insert(rgb.end(), {static_cast<std::uint8_t>(i * 30), static_cast<std::uint8_t>(250 - i * 20),
                           static_cast<std::uint8_t>(i * 15 + 7), 0});
  return rgb;
}

Bytes Masks(std::initializer_list<std::uint32_t> rgdw) {
  Bytes rgb;
  for (const std::uint32_t dw : rgdw) AppendLe32(&rgb, dw);
  return rgb;
}

// 16- or 32-bit pixels from a pattern, cx x cy, rows padded to 4 bytes.
Bytes PatternBits(int cx, int cy, int cBytes) {
  Bytes rgb;
  for (int y = 0; y < cy; y++) {
    for (int x = 0; x < cx; x++) {
      const std::uint32_t dw = static_cast<std::uint32_t>((x * 2654435761u) ^ (y * 40503u) ^ (x * y * 97u));
      for (int i = 0; i < cBytes; i++) rgb.push_back(static_cast<std::uint8_t>(dw >> (8 * i)));
    }
    while (rgb.size() % 4 != 0) rgb.push_back(0);
  }
  return rgb;
}

struct Source {
  const char* szName;
  Bytes rgbFile;
};

std::vector<Source> Sources() {
  // RLE8, bottom row first: a run, four pixels as they are, a run, end of
  // line; a run of the whole row; three as they are (padded), a run; two
  // runs, then end of bitmap. (Pillow 9.4 needs every pixel coded: the codes
  // that skip pixels are checked below.)
  const Bytes rgbRle8 = {3, 1, 0, 4, 2, 3, 4, 5, 1, 6, 0, 0, 8, 7, 0, 0, 0, 3, 1, 2, 3, 0, 5, 4, 0, 0, 2, 5, 6, 0, 0, 1};
  // RLE4: a run of alternating colours 1 and 2; four as they are, two runs.
  const Bytes rgbRle4 = {8, 0x12, 0, 0, 0, 4, 0x34, 0x56, 3, 0x88, 1, 0x9A, 0, 1};
  return {
      {"rle8", BmpFile(8, 4, 8, 1, Palette(8), 8, rgbRle8)},
      {"rle4", BmpFile(8, 2, 4, 2, Palette(16), 16, rgbRle4)},
      {"fields565", BmpFile(7, 5, 16, 3, Masks({0xF800, 0x07E0, 0x001F}), 0, PatternBits(7, 5, 2))},
      {"rgb555", BmpFile(7, 5, 16, 0, {}, 0, PatternBits(7, 5, 2))},
      {"fields32", BmpFile(6, 3, 32, 3, Masks({0xFF0000, 0xFF00, 0xFF}), 0, PatternBits(6, 3, 4))},
      {"rgb24", MakeBmp(9, 4, 24, 5)},
  };
}

class PixelsTest : public PictrainTest {
 protected:
  // Pillow's largest and mean difference between two images' pixels.
  std::pair<int, double> Compare(const std::string& strA, const std::string& strB) const {
    const Outcome run = Shell("/usr/bin/python3 " + Quote(std::string(PICTRAIN_E2E_DIR) + "/pixels.py") + " compare " +
                                  Quote(strA) + " " + Quote(strB),
                              m_dir / "py.txt");
    int nMax = -1;
    double dblMean = -1;
    if (run.status != 0 || std::sscanf(run.strOut.c_str(), "%d %lf", &nMax, &dblMean) != 2)
      ADD_FAILURE() << strA << " against " << strB << ": " << run.strOut << run.strErr;
    return {nMax, dblMean};
  }
  static bool HavePillow() { return std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0; }
};

TEST_F(PixelsTest, RunLengthAndBitFieldFramesConvertToEveryFormat) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow missing";
  for (const Source& source : Sources()) {
    const std::string strSource = Path(std::string(source.szName) + "_01.bmp");
    WriteFile(strSource, source.rgbFile);
    for (const char* szFormat : kszFormats) {
      const std::string strOut = Path(std::string(source.szName) + "_out_01." + szFormat);
      const Outcome run = Pictrain({"convert", "-q", strSource, strOut});
      ASSERT_EQ(run.status, 0) << source.szName << " to " << szFormat << ": " << run.strErr;
      EXPECT_EQ(Compare(strSource, strOut).first, 0) << source.szName << " to " << szFormat;
    }
  }
}

// Delta and end-of-bitmap codes skip pixels, which keep colour 0; Pillow
// 9.4 reads the delta's bytes twice, so the pixels are checked here.
TEST_F(PixelsTest, RunLengthDeltaAndEndOfBitmap) {
  const Bytes rgbBits = {2, 1, 0, 2, 3, 1, 3, 2, 0, 1};  // two of 1, move 3 right and 1 up, three of 2, the end
  WriteFile(Path("delta01.bmp"), BmpFile(8, 3, 8, 1, Palette(4), 4, rgbBits));
  ASSERT_EQ(Pictrain({"convert", Path("delta01.bmp"), Path("plain01.bmp")}).status, 0);
  const Bytes rgb = ReadFile(Path("plain01.bmp"));
  ASSERT_GE(rgb.size(), 14u + 40 + 16 + 24);
  const Bytes rgbPixels(rgb.end() - 24, rgb.end());
  const Bytes rgbWant = {1, 1, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 2, 2, 2,  0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(rgbPixels, rgbWant);
}

// Masks Pillow does not take: 4 bits a channel, each value times 17.
TEST_F(PixelsTest, AnyBitFieldMasks) {
  Bytes rgbBits = {0x21, 0x03, 0xFF, 0x0F};  // (3, 2, 1) and (15, 15, 15)
  WriteFile(Path("odd01.bmp"), BmpFile(2, 1, 16, 3, Masks({0x0F00, 0x00F0, 0x000F}), 0, rgbBits));
  ASSERT_EQ(Pictrain({"convert", Path("odd01.bmp"), Path("odd_out01.bmp")}).status, 0);
  const Bytes rgb = ReadFile(Path("odd_out01.bmp"));
  const Bytes rgbWant = {17, 34, 51, 255, 255, 255, 0, 0};  // blue, green, red; padded to 8
  ASSERT_GE(rgb.size(), rgbWant.size());
  EXPECT_EQ(Bytes(rgb.end() - 8, rgb.end()), rgbWant);
}

TEST_F(PixelsTest, APhotographToGifWithinAMeanErrorDitheredAndNot) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow missing";
  const std::string strPhoto = "/usr/share/backgrounds/Wine_by_Jakkub_Mede.jpg";
  if (!fs::exists(strPhoto)) GTEST_SKIP() << "no photograph at " << strPhoto;
  const Outcome runMake = Shell("/usr/bin/python3 " + Quote(std::string(PICTRAIN_E2E_DIR) + "/pixels.py") + " photo " +
                                    Quote(strPhoto) + " 320 200 " + Quote(Path("photo01.bmp")),
                                m_dir / "py.txt");
  ASSERT_EQ(runMake.status, 0) << runMake.strErr;
  for (const char* szFormat : {"bmp", "pcx", "tif"}) {
    ASSERT_EQ(Pictrain({"convert", Path("photo01.bmp"), Path(std::string("same01.") + szFormat)}).status, 0);
    EXPECT_EQ(Compare(Path("photo01.bmp"), Path(std::string("same01.") + szFormat)).first, 0) << szFormat;
  }
  ASSERT_EQ(Pictrain({"convert", Path("photo01.bmp"), Path("fs01.gif")}).status, 0);
  ASSERT_EQ(Pictrain({"convert", "--dither", "none", Path("photo01.bmp"), Path("none01.gif")}).status, 0);
  const auto [nMaxFs, dblMeanFs] = Compare(Path("photo01.bmp"), Path("fs01.gif"));
  const auto [nMaxNone, dblMeanNone] = Compare(Path("photo01.bmp"), Path("none01.gif"));
  EXPECT_LT(dblMeanNone, 3.2) << "largest " << nMaxNone;
  EXPECT_LT(dblMeanFs, 4.0) << "largest " << nMaxFs;
  EXPECT_NE(ReadFile(Path("fs01.gif")), ReadFile(Path("none01.gif")));
}

// A frame is written at its file's own depth where the writer takes it: a
// 1-bit BMP, PCX or TIFF comes out as a 1-bit BMP with the source's pixels
// (the module hands it out widened to 8 bits). --depth forces a depth.
TEST_F(PixelsTest, FramesKeepTheirOwnDepth) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow missing";
  const std::string strPy = "/usr/bin/python3 " + Quote(std::string(PICTRAIN_E2E_DIR) + "/pixels.py");
  struct Case {
    std::string strSource, strCompression;
    std::vector<std::string> rgstrDepth;
    int cBitsOut;
  };
  const Case rgcase[] = {
      {"bmp0001.bmp", "", {}, 1},        {"pcx0001.pcx", "", {}, 1},
      {"tif0001.tif", "raw", {}, 1},     {"fax0001.tif", "group4", {}, 1},
      {"dep0001.bmp", "", {"--depth", "4"}, 4}, {"dep0001.bmp", "", {"--depth", "8"}, 8},
      {"dep0001.bmp", "", {"--depth", "24"}, 24},
  };
  for (const Case& c : rgcase) {
    SCOPED_TRACE(c.strSource + " " + (c.rgstrDepth.empty() ? "" : c.rgstrDepth[1]));
    ASSERT_EQ(Shell(strPy + " bilevel " + Quote(Path(c.strSource)) + " " + c.strCompression, m_dir / "py.txt").status, 0);
    std::vector<std::string> rgstr = {"convert", "-y"};
    rgstr.insert(rgstr.end(), c.rgstrDepth.begin(), c.rgstrDepth.end());
    rgstr.push_back(Path(c.strSource));
    rgstr.push_back(Path("out0001.bmp"));
    const Outcome run = Pictrain(rgstr);
    ASSERT_EQ(run.status, 0) << run.strErr;
    const Bytes rgb = ReadFile(Path("out0001.bmp"));
    ASSERT_GT(rgb.size(), 30u);
    EXPECT_EQ(rgb[28], c.cBitsOut);
    EXPECT_EQ(Compare(Path(c.strSource), Path("out0001.bmp")), (std::pair<int, double>{0, 0.0}));
  }
  // A depth the writer does not take is refused before anything is read.
  const Outcome run = Pictrain({"convert", "--depth", "4", Path("bmp0001.bmp"), Path("out0001.gif")});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.strErr, "pictrain: --depth 4: gif files are written at 8 bits\nUsage: ")) << run.strErr;
  EXPECT_FALSE(fs::exists(Path("out0001.gif")));
}

// GIF colours against ImageMagick's on a test card, a fractal and a
// photograph: at least its PSNR with -colors 256, undithered against
// -dither None and dithered against its default, and every entry of the
// palette used.
TEST_F(PixelsTest, GifColoursAtLeastImageMagicks) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow missing";
  if (std::system("command -v ffmpeg >/dev/null && command -v convert >/dev/null") != 0)
    GTEST_SKIP() << "ffmpeg or ImageMagick's convert missing";
  const std::string strPy = "/usr/bin/python3 " + Quote(std::string(PICTRAIN_E2E_DIR) + "/pixels.py");
  const std::string strPhoto = "/usr/share/backgrounds/Wine_by_Jakkub_Mede.jpg";
  std::vector<std::pair<std::string, std::string>> rgmake = {
      {"card", "ffmpeg -v error -f lavfi -i testsrc2=size=320x180 -frames:v 1 -pix_fmt bgr24 "},
      {"fractal", "ffmpeg -v error -f lavfi -i mandelbrot=size=320x180 -frames:v 1 -pix_fmt bgr24 "},
  };
  if (fs::exists(strPhoto)) rgmake.push_back({"photo", strPy + " photo " + Quote(strPhoto) + " 320 180 "});
  auto psnr = [&](const std::string& strA, const std::string& strB, int* pcColours) {
    const Outcome run = Shell(strPy + " psnr " + Quote(strA) + " " + Quote(strB), m_dir / "py.txt");
    double dbl = 0;
    if (run.status != 0 || std::sscanf(run.strOut.c_str(), "%lf %d", &dbl, pcColours) != 2) ADD_FAILURE() << run.strOut << run.strErr;
    return dbl;
  };
  for (const auto& [strName, strMake] : rgmake) {
    SCOPED_TRACE(strName);
    const std::string strSource = Path(strName + "0001.bmp");
    ASSERT_EQ(Shell(strMake + Quote(strSource), m_dir / "make.txt").status, 0);
    for (const bool fDither : {false, true}) {
      const std::string strOurs = Path(strName + (fDither ? "_fs" : "_none") + "0001.gif");
      const std::string strTheirs = Path(strName + (fDither ? "_im_fs.gif" : "_im_none.gif"));
      const Outcome run = Pictrain({"convert", "--dither", fDither ? "fs" : "none", strSource, strOurs});
      ASSERT_EQ(run.status, 0) << run.strErr;
      ASSERT_EQ(Shell("convert " + Quote(strSource) + (fDither ? "" : " -dither None") + " -colors 256 " + Quote(strTheirs),
                      m_dir / "im.txt").status, 0);
      int cOurs = 0, cTheirs = 0;
      const double dblOurs = psnr(strSource, strOurs, &cOurs), dblTheirs = psnr(strSource, strTheirs, &cTheirs);
      EXPECT_GE(dblOurs, dblTheirs) << (fDither ? "dithered" : "undithered");
      EXPECT_EQ(cOurs, 256);
      std::printf("%-8s %-10s pictrain %.2f dB, %d colours; ImageMagick %.2f dB, %d colours\n", strName.c_str(),
                  fDither ? "dithered" : "undithered", dblOurs, cOurs, dblTheirs, cTheirs);
    }
  }
}

// Dithering leaves a flat area flat: the grey half of a frame of many
// colours is one colour, exactly the source's, in the GIF.
TEST_F(PixelsTest, DitheringLeavesAFlatAreaFlat) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow missing";
  const std::string strPy = "/usr/bin/python3 " + Quote(std::string(PICTRAIN_E2E_DIR) + "/pixels.py");
  ASSERT_EQ(Shell(strPy + " flat " + Quote(Path("flat0001.bmp")), m_dir / "py.txt").status, 0);
  const Outcome run = Pictrain({"convert", Path("flat0001.bmp"), Path("flat0001.gif")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  WriteFile(Path("grey.py"), std::string("import sys\nfrom PIL import Image\n"
                                         "im = Image.open(sys.argv[1]).convert('RGB')\n"
                                         "print(sorted(set(im.getpixel((x, y)) for x in range(128) for y in range(64))))\n"));
  const Outcome runGrey = Shell("/usr/bin/python3 " + Quote(Path("grey.py")) + " " + Quote(Path("flat0001.gif")), m_dir / "py.txt");
  EXPECT_EQ(runGrey.strOut, "[(128, 128, 128)]\n");
}

// --palette sequence: one palette for every frame of an animation, the
// same table in every GIF written; each frame alone gets its own.
TEST_F(PixelsTest, ASequencePaletteIsOneTableForEveryFrame) {
  constexpr int kcFrames = 60, kcx = 48, kcy = 32;
  for (int i = 0; i < kcFrames; i++) {
    Bytes rgbBits;
    const int cbStride = (kcx * 3 + 3) / 4 * 4;
    for (int y = 0; y < kcy; y++)
      for (int x = 0; x < cbStride; x++)
        rgbBits.push_back(x < kcx * 3 ? static_cast<std::uint8_t>((x % 3 == 0 ? x * 5 + i * 4 : x % 3 == 1 ? y * 8 + i : x * y + i * 7) & 0xFF) : 0);
    char sz[32];
    std::snprintf(sz, sizeof(sz), "anim%04d.bmp", i + 1);
    WriteFile(Path(sz), BmpFile(kcx, kcy, 24, 0, {}, 0, rgbBits));
  }
  auto tables = [&](const std::string& strPrefix) {
    std::set<Bytes> set;
    for (int i = 0; i < kcFrames; i++) {
      char sz[32];
      std::snprintf(sz, sizeof(sz), "%04d.gif", i + 1);
      const Bytes rgb = ReadFile(Path(strPrefix + sz));
      // The logical screen's packed byte says a global table follows it.
      if (rgb.size() < 13 + 768 || (rgb[10] & 0x80) == 0) {
        ADD_FAILURE() << strPrefix << sz << " has no global colour table";
        continue;
      }
      set.insert(Bytes(rgb.begin() + 13, rgb.begin() + 13 + 3 * (2 << (rgb[10] & 7))));
    }
    return set;
  };
  Outcome run = Pictrain({"convert", "--palette", "sequence", Path("anim0001.bmp"), Path("seq0001.gif")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  const std::set<Bytes> setSequence = tables("seq");
  EXPECT_EQ(setSequence.size(), 1u);
  // The colours are counted in frame order, so the palette is the same
  // on one thread as on many, run after run.
  int iRun = 0;
  for (const char* szJobs : {"1", "8", "8"}) {
    const std::string strPrefix = "run" + std::to_string(++iRun) + "_";
    run = Pictrain({"convert", "-j", szJobs, "--palette", "sequence", Path("anim0001.bmp"), Path(strPrefix + "0001.gif")});
    ASSERT_EQ(run.status, 0) << run.strErr;
    EXPECT_EQ(tables(strPrefix), setSequence) << "-j " << szJobs;
  }
  run = Pictrain({"convert", Path("anim0001.bmp"), Path("own0001.gif")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_GT(tables("own").size(), 1u);
  // --palette sequence writes 8 bits: another depth cannot go with it.
  run = Pictrain({"convert", "--palette", "sequence", "--depth", "24", Path("anim0001.bmp"), Path("x0001.bmp")});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.strErr, "--palette sequence writes 8-bit frames; --depth 24 cannot go with it")) << run.strErr;
}

}  // namespace
}  // namespace e2e
