// CCITT TIFFs as the tools people use write them (libtiff's tiffcp and
// fax2tiff, netpbm's pnmtotiff, ImageMagick, GraphicsMagick, Pillow): every
// compression (2, 3 one- and two-dimensional, with and without fill bits,
// 4, 32771), both photometrics, both fill orders, strips and tiles, read
// here to the pixels Pillow (through libtiff) or libtiff's tiff2rgba gives.
// One writer's files no peer reads as written: libtiff's own word-aligned
// Modified Huffman (32771, Pillow's "tiff_raw_16") is read wrong by
// libtiff, which aligns rows to its buffer's addresses; it is compared with
// the image Pillow was given to write.
#include <cstring>

#include "codecs/tiff/tiff.h"
#include "support/testsupport.h"

namespace {

// The sources: a page of 301 x 97 (rows not a multiple of 8 wide, runs of
// every length below 64 and noise), a wide one of 2,700 x 6 (runs past
// 2,560, which take several make-up codes), a fax line width of 1,728 x 40;
// and the fax as raw T.4 (one-dimensional, least significant bit first, as
// fax modems give it) and raw T.6, for fax2tiff.
constexpr const char* kMakeSources = R"PY(
import random, shutil, subprocess, sys
from PIL import Image
d = sys.argv[1]
random.seed(19)
def bilevel(w, h, f):
    im = Image.new('1', (w, h))
    im.putdata([255 if f(x, y) else 0 for y in range(h) for x in range(w)])
    return im
page = bilevel(301, 97, lambda x, y: ((x // 7 + y // 5) % 3 == 0) ^ (random.random() < 0.05))
rows = [lambda x: True, lambda x: False, lambda x: not 50 <= x < 2650, lambda x: x % 2 == 0,
        lambda x: random.random() < 0.5, lambda x: x != 2699]
wide = bilevel(2700, 6, lambda x, y: rows[y](x))
fax = bilevel(1728, 40, lambda x, y: ((x // 37 + y // 3) % 4 != 0) ^ (random.random() < 0.02))
for name, im in [('page', page), ('wide', wide), ('fax', fax)]:
    im.save(f'{d}/{name}.png')
    im.save(f'{d}/{name}.tif')
page.save(f'{d}/page.pbm')
if shutil.which('tiffcp'):
    for name, opts in [('fax.g3', ['-c', 'g3', '-f', 'lsb2msb']), ('fax.g4', ['-c', 'g4'])]:
        subprocess.run(['tiffcp'] + opts + ['-r', '100000', f'{d}/fax.tif', f'{d}/{name}.tif'], check=True)
        t = Image.open(f'{d}/{name}.tif')
        off, cnt = t.tag_v2[273][0], t.tag_v2[279][0]
        open(f'{d}/{name}', 'wb').write(open(f'{d}/{name}.tif', 'rb').read()[off:off + cnt])
)PY";

// Pillow's picture of a file: width, height, then R, G, B per pixel.
constexpr const char* kPillowPixels = R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
sys.stdout.write('%d %d\n' % im.size); sys.stdout.flush()
sys.stdout.buffer.write(im.tobytes())
)PY";

enum Tool { kTiffcp, kFax2tiff, kPnmtotiff, kMagick, kGraphicsMagick, kPillow };
// Whose picture ours is compared with: Pillow's of the file, libtiff's
// (tiff2rgba), or Pillow's of the source the writer was given.
enum Reference { kByPillow, kByLibtiff, kBySource };

struct CcittCase {
  const char* name;
  Tool tool;
  const char* source;   // the source's name: an image without extension, or a raw fax
  const char* options;  // the tool's options (Pillow: the save arguments)
  Reference reference = kByPillow;
};

const CcittCase kCases[] = {
    // libtiff's tiffcp: each of its CCITT codings, fill orders, byte
    // orders, strips and tiles.
    {"TiffcpG3", kTiffcp, "page", "-c g3"},
    {"TiffcpG3Fill", kTiffcp, "page", "-c g3:fill"},
    {"TiffcpG3TwoDimensional", kTiffcp, "page", "-c g3:2d"},
    {"TiffcpG3TwoDimensionalFill", kTiffcp, "page", "-c g3:2d:fill", kByLibtiff},
    {"TiffcpG3TwoDimensionalStripsLsb", kTiffcp, "page", "-c g3:2d -r 7 -f lsb2msb"},
    {"TiffcpG4", kTiffcp, "page", "-c g4", kByLibtiff},
    {"TiffcpG4Strips", kTiffcp, "page", "-c g4 -r 10"},
    {"TiffcpG4LsbBigEndian", kTiffcp, "page", "-c g4 -f lsb2msb -B"},
    {"TiffcpG4Tiles", kTiffcp, "page", "-c g4 -t -w 32 -l 16"},
    {"TiffcpG3Wide", kTiffcp, "wide", "-c g3"},
    {"TiffcpG4Wide", kTiffcp, "wide", "-c g4"},
    // fax2tiff, from raw fax data: its TIFF Class F output (T.4, least
    // significant bit first, WhiteIsZero) in each coding.
    {"Fax2tiffG3", kFax2tiff, "fax.g3", ""},
    {"Fax2tiffG3TwoDimensionalAligned", kFax2tiff, "fax.g3", "-6 -a -r 8"},
    {"Fax2tiffG3Aligned", kFax2tiff, "fax.g3", "-5 -a -m"},
    {"Fax2tiffG4", kFax2tiff, "fax.g3", "-8 -m", kByLibtiff},
    {"Fax2tiffFromG4", kFax2tiff, "fax.g4", "-4 -M -6"},
    // netpbm.
    {"PnmtotiffG3", kPnmtotiff, "page", "-g3"},
    {"PnmtotiffG3TwoDimensionalFill", kPnmtotiff, "page", "-g3 -2d -fill -rowsperstrip 10"},
    {"PnmtotiffG4", kPnmtotiff, "page", "-g4"},
    {"PnmtotiffG4LsbMinIsBlack", kPnmtotiff, "page", "-g4 -lsb2msb -minisblack"},
    // ImageMagick and GraphicsMagick (which writes least significant bit
    // first).
    {"MagickGroup4", kMagick, "page", "-compress Group4"},
    {"MagickFax", kMagick, "page", "-compress Fax"},
    {"MagickGroup4Lsb", kMagick, "page", "-compress Group4 -define tiff:fill-order=lsb"},
    {"MagickGroup4MinIsBlack", kMagick, "page", "-compress Group4 -define quantum:polarity=min-is-black"},
    {"GraphicsMagickGroup4", kGraphicsMagick, "page", "-compress Group4"},
    {"GraphicsMagickFaxStrips", kGraphicsMagick, "page", "-compress Fax -define tiff:rows-per-strip=16"},
    // Pillow (through libtiff), BlackIsZero.
    {"PillowGroup4", kPillow, "page", "compression='group4'"},
    {"PillowGroup3", kPillow, "page", "compression='group3'"},
    {"PillowModifiedHuffman", kPillow, "page", "compression='tiff_ccitt'"},
    {"PillowModifiedHuffmanWide", kPillow, "wide", "compression='tiff_ccitt'"},
    {"PillowModifiedHuffmanWords", kPillow, "page", "compression='tiff_raw_16'", kBySource},
};

void PrintTo(const CcittCase& c, std::ostream* os) { *os << c.name; }

class TiffCcittInteropTest : public PlatformTest, public ::testing::WithParamInterface<CcittCase> {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TempDir;
    const std::string script = *s_dir / "make.py";
    WriteBytes(script, Bytes(kMakeSources, kMakeSources + std::strlen(kMakeSources)));
    s_fSources = HavePillow() && RunCommand("/usr/bin/python3 '" + script + "' '" + s_dir->path() + "'");
    WriteBytes(*s_dir / "pixels.py", Bytes(kPillowPixels, kPillowPixels + std::strlen(kPillowPixels)));
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  // Pillow's picture of path, R, G, B a pixel.
  static bool PillowPicture(const std::string& path, Bytes* ppixels, int* pw, int* ph) {
    std::string out;
    if (!RunCommand("/usr/bin/python3 '" + *s_dir / "pixels.py" + "' '" + path + "' 2>/dev/null", &out)) return false;
    const size_t nl = out.find('\n');
    if (nl == std::string::npos || std::sscanf(out.c_str(), "%d %d", pw, ph) != 2) return false;
    ppixels->assign(out.begin() + static_cast<long>(nl) + 1, out.end());
    return ppixels->size() == size_t(*pw) * size_t(*ph) * 3;
  }

  static TempDir* s_dir;
  static bool s_fSources;
};
TempDir* TiffCcittInteropTest::s_dir = nullptr;
bool TiffCcittInteropTest::s_fSources = false;

TEST_P(TiffCcittInteropTest, ReadsAsPeersSeeIt) {
  const CcittCase& c = GetParam();
  if (!s_fSources) GTEST_SKIP() << "Pillow is not installed";
  const std::string src = *s_dir / c.source;
  const std::string out = *s_dir / (std::string(c.name) + ".tif");
  std::string command;
  switch (c.tool) {
    case kTiffcp:
      if (!HaveProgram("tiffcp")) GTEST_SKIP() << "libtiff-tools are not installed";
      command = std::string("tiffcp ") + c.options + " '" + src + ".tif' '" + out + "'";
      break;
    case kFax2tiff:
      if (!HaveProgram("fax2tiff") || !FileExists(src)) GTEST_SKIP() << "libtiff-tools are not installed";
      command = std::string("fax2tiff ") + c.options + " -o '" + out + "' '" + src + "'";
      break;
    case kPnmtotiff:
      if (!HaveProgram("pnmtotiff")) GTEST_SKIP() << "netpbm is not installed";
      command = std::string("pnmtotiff ") + c.options + " '" + src + ".pbm' > '" + out + "'";
      break;
    case kMagick:
      if (!HaveProgram("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
      command = "/usr/bin/convert '" + src + ".png' " + c.options + " '" + out + "'";
      break;
    case kGraphicsMagick:
      if (!HaveProgram("gm")) GTEST_SKIP() << "GraphicsMagick is not installed";
      command = "gm convert '" + src + ".png' " + c.options + " '" + out + "'";
      break;
    case kPillow:
      command = "/usr/bin/python3 -c \"from PIL import Image; Image.open('" + src + ".tif').save('" + out + "', " +
                c.options + ")\"";
      break;
  }
  ASSERT_TRUE(RunCommand(command + " 2>/dev/null")) << command;

  TestFrame f;
  ASSERT_EQ(HexResult(ReadFromFile(ReadTIFF, out, &f)), HexResult(AVIERR_OK)) << command;

  Bytes peer;
  int w = 0, h = 0;
  switch (c.reference) {
    case kByLibtiff: {
      const std::string rgba = out + ".rgba.tif";
      ASSERT_TRUE(RunCommand("tiff2rgba -c none '" + out + "' '" + rgba + "' 2>/dev/null"));
      ASSERT_TRUE(PillowPicture(rgba, &peer, &w, &h));
      break;
    }
    case kBySource:
      ASSERT_TRUE(PillowPicture(src + ".png", &peer, &w, &h));
      break;
    case kByPillow:
      ASSERT_TRUE(PillowPicture(out, &peer, &w, &h));
      break;
  }
  EXPECT_EQ(f.bi().biWidth, w);
  EXPECT_EQ(f.bi().biHeight, h);
  const Bytes ours = FramePixelsRGB(&f);
  EXPECT_EQ(ours.size(), peer.size());
  size_t iDiff = 0;
  while (iDiff < ours.size() && iDiff < peer.size() && ours[iDiff] == peer[iDiff]) iDiff++;
  EXPECT_TRUE(ours == peer) << "pixels differ from the peer's at byte " << iDiff << " of " << ours.size();
}

INSTANTIATE_TEST_SUITE_P(Tools, TiffCcittInteropTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CcittCase>& info) { return std::string(info.param.name); });

}  // namespace
