// TIFF files of other programs read here to the pixels those programs see,
// and TIFF files written here read there to the same pixels. The peers:
// libtiff's tools (tiffcp, tiff2rgba, tiffinfo), ImageMagick and Pillow.
#include <cstring>
#include <random>

#include "codecs/tiff/tiff.h"
#include "support/testsupport.h"

namespace {

// Pillow makes the source images (palette, 16-colour palette, grey, RGB,
// bilevel; 37 x 23, so every row is padded in a DIB) and its own TIFF files:
// uncompressed and LZW little-endian, uncompressed big-endian (Pillow writes
// only little-endian by itself: its table of byte orders is changed), and
// WhiteIsZero bilevel and grey images.
constexpr const char* kMakeSources = R"PY(
import random, sys
from PIL import Image, ImageOps, TiffImagePlugin as T
d = sys.argv[1]
random.seed(7)
w, h = 37, 23
def rnd(n, k): return [random.randrange(k) for _ in range(n)]
p = Image.new('P', (w, h)); p.putpalette(rnd(768, 256)); p.putdata(rnd(w * h, 256))
p4 = Image.new('P', (w, h)); p4.putpalette(rnd(48, 256) + [0] * 720); p4.putdata(rnd(w * h, 16))
l = Image.new('L', (w, h)); l.putdata(rnd(w * h, 256))
rgb = Image.new('RGB', (w, h)); rgb.putdata([tuple(rnd(3, 256)) for _ in range(w * h)])
b = Image.new('1', (w, h)); b.putdata([v * 255 for v in rnd(w * h, 2)])
images = [('p', p), ('l', l), ('rgb', rgb), ('1', b)]
for name, im in images:
    im.save(f'{d}/{name}.png')
    im.save(f'{d}/{name}.tif')
    im.save(f'{d}/pil-{name}-none-II.tif')
    im.save(f'{d}/pil-{name}-lzw-II.tif', compression='tiff_lzw')
p4.save(f'{d}/p4.png', bits=4)
for mode in ['1', 'L', 'P', 'RGB']:
    info = list(T.SAVE_INFO[mode]); info[1] = T.MM; T.SAVE_INFO[mode] = tuple(info)
for name, im in images:
    im.save(f'{d}/pil-{name}-none-MM.tif')
T.SAVE_INFO['1'] = ('1;I', T.II, 0, 1, (1,), None)
b.save(f'{d}/pil-1-whiteiszero-II.tif')
T.SAVE_INFO['L'] = ('L', T.MM, 0, 1, (8,), None)
ImageOps.invert(l).save(f'{d}/pil-l-whiteiszero-MM.tif')
)PY";

class TiffInteropTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    if (!HavePillow()) GTEST_SKIP() << "Pillow is not installed";
  }

  bool MakeSources() {
    WriteBytes(m_dir / "make.py", Bytes(kMakeSources, kMakeSources + std::char_traits<char>::length(kMakeSources)));
    return RunCommand("/usr/bin/python3 '" + m_dir / "make.py" + "' '" + m_dir.path() + "'");
  }

  // Reads the file here and in Pillow; the pixels must be the same.
  void ExpectReadsAsPillowSees(const std::string& name) {
    SCOPED_TRACE(name);
    const std::string path = m_dir / name;
    Bytes pillow;
    int w = 0, h = 0;
    ASSERT_TRUE(PillowPixelsRGB(path, &pillow, &w, &h));
    TestFrame f;
    ASSERT_EQ(HexResult(ReadFromFile(ReadTIFF, path, &f)), HexResult(AVIERR_OK));
    EXPECT_EQ(f.bi().biWidth, w);
    EXPECT_EQ(f.bi().biHeight, h);
    EXPECT_EQ(FramePixelsRGB(&f), pillow);
  }

  std::string ByteOrder(const std::string& name) {
    Bytes b = ReadBytes(m_dir / name);
    return b.size() < 2 ? std::string() : std::string(b.begin(), b.begin() + 2);
  }

  TempDir m_dir;
};

TEST_F(TiffInteropTest, PillowFilesReadAsPillowSeesThem) {
  ASSERT_TRUE(MakeSources());
  for (const char* image : {"p", "l", "rgb", "1"})
    for (const char* kind : {"none-II", "lzw-II", "none-MM"})
      ExpectReadsAsPillowSees(std::string("pil-") + image + "-" + kind + ".tif");
  ExpectReadsAsPillowSees("pil-1-whiteiszero-II.tif");
  ExpectReadsAsPillowSees("pil-l-whiteiszero-MM.tif");
}

TEST_F(TiffInteropTest, TiffcpFilesReadAsPeersSeeThem) {
  if (!HaveProgram("tiffcp")) GTEST_SKIP() << "libtiff-tools are not installed";
  ASSERT_TRUE(MakeSources());
  // Uncompressed and LZW, both byte orders, strips of 1, 3, 5, 7 rows and
  // one strip (1000), and libtiff's own choice of strip size.
  const char* options[] = {"-c none -r 5 -L", "-c none -r 1 -B", "-c none -B",     "-c lzw -r 1 -L",
                           "-c lzw -r 7 -B",  "-c lzw -r 3 -L",  "-c lzw -r 1000 -B", "-c lzw -B"};
  for (const char* image : {"p", "l", "rgb", "1", "pil-1-whiteiszero-II", "pil-l-whiteiszero-MM"}) {
    int i = 0;
    for (const char* option : options) {
      const std::string out = std::string("tiffcp-") + image + "-" + std::to_string(i++) + ".tif";
      ASSERT_TRUE(RunCommand(std::string("tiffcp ") + option + " '" + m_dir / image + ".tif' '" + m_dir / out +
                             "' 2>/dev/null"))
          << option;
      EXPECT_EQ(ByteOrder(out), option[std::strlen(option) - 1] == 'B' ? "MM" : "II") << out;
      ExpectReadsAsPillowSees(out);
      // libtiff's own decode of the copy gives the same pixels.
      ASSERT_TRUE(RunCommand("tiff2rgba -c none '" + m_dir / out + "' '" + m_dir / "rgba.tif" + "' 2>/dev/null"));
      Bytes libtiff, pillow;
      ASSERT_TRUE(PillowPixelsRGB(m_dir / "rgba.tif", &libtiff));
      ASSERT_TRUE(PillowPixelsRGB(m_dir / out, &pillow));
      EXPECT_EQ(libtiff, pillow) << out;
    }
  }
}

TEST_F(TiffInteropTest, ImageMagickFilesReadAsPeersSeeThem) {
  if (!HaveProgram("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(MakeSources());
  const struct {
    const char* png;
    const char* type;
  } images[] = {{"p", "-type Palette"},
                {"p4", "-depth 4 -type Palette"},
                {"l", "-type Grayscale"},
                {"rgb", "-type TrueColor -alpha off"},
                {"1", "-depth 1"}};
  const struct {
    const char* option;
    const char* order;
  } options[] = {{"-compress None -define tiff:endian=lsb", "II"},
                 {"-compress None -define tiff:endian=msb -define tiff:rows-per-strip=4", "MM"},
                 {"-compress LZW -define tiff:predictor=1 -define tiff:endian=lsb -define tiff:rows-per-strip=1", "II"},
                 {"-compress LZW -define tiff:predictor=1 -define tiff:endian=msb", "MM"}};
  for (const auto& image : images) {
    int i = 0;
    for (const auto& option : options) {
      const std::string out = std::string("magick-") + image.png + "-" + std::to_string(i++) + ".tif";
      ASSERT_TRUE(RunCommand(std::string("/usr/bin/convert '") + m_dir / image.png + ".png' " + image.type + " " +
                             option.option + " '" + m_dir / out + "' 2>/dev/null"))
          << out;
      EXPECT_EQ(ByteOrder(out), option.order) << out;
      ExpectReadsAsPillowSees(out);
    }
  }
}

// Frames written here: 8-bit palette (a full table and a short one) and
// 24-bit RGB, in sizes that pad every DIB row.
TEST_F(TiffInteropTest, OurFilesReadInPillowAndLibtiff) {
  const bool fLibtiff = HaveProgram("tiff2rgba") && HaveProgram("tiffinfo");
  std::mt19937 gen(11);
  const struct {
    WORD bits;
    int colors;
    LONG width, height;
  } frames[] = {{8, 256, 37, 23}, {8, 16, 5, 3}, {8, 256, 1, 1}, {24, 0, 37, 23}, {24, 0, 2, 5}};
  int i = 0;
  for (const auto& fr : frames) {
    const std::string path = m_dir / ("ours-" + std::to_string(i++) + ".tif");
    SCOPED_TRACE(path);
    TestFrame f;
    std::vector<RGBQUAD> colors;
    for (int c = 0; c < fr.colors; c++) colors.push_back({BYTE(gen()), BYTE(gen()), BYTE(gen()), 0});
    SetFormat(&f, fr.width, fr.height, fr.bits, colors);
    Bytes bits(f.bi().biSizeImage);
    for (BYTE& b : bits) b = static_cast<BYTE>(fr.colors ? gen() % fr.colors : gen());
    SetBits(&f, bits);
    ASSERT_EQ(WriteToFile(WriteTIFF, path, bits, &f), AVIERR_OK);
    const Bytes expected = FramePixelsRGB(&f);

    Bytes pillow;
    ASSERT_TRUE(PillowPixelsRGB(path, &pillow));
    EXPECT_EQ(pillow, expected) << "Pillow";
    if (!fLibtiff) continue;
    EXPECT_TRUE(RunCommand("tiffinfo -D '" + path + "' >/dev/null 2>&1")) << "tiffinfo -D";
    ASSERT_TRUE(RunCommand("tiff2rgba -c none '" + path + "' '" + m_dir / "rgba.tif" + "' 2>/dev/null"));
    Bytes libtiff;
    ASSERT_TRUE(PillowPixelsRGB(m_dir / "rgba.tif", &libtiff));
    EXPECT_EQ(libtiff, expected) << "libtiff (tiff2rgba)";
  }
  if (!fLibtiff) GTEST_SKIP() << "libtiff-tools are not installed: only Pillow was asked";
}

}  // namespace
