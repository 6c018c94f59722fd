// CCITT TIFFs as the tools people use write them (libtiff's tiffcp and
// fax2tiff, netpbm's pnmtotiff, ImageMagick, GraphicsMagick, Pillow): every
// compression (2, 3 one- and two-dimensional, with and without fill bits,
// 4, 32771), both photometrics, both fill orders, strips and tiles, read
// here to the pixels Pillow (through libtiff) or libtiff's tiff2rgba gives.
// One writer's files no peer reads as written: libtiff's own word-aligned
// Modified Huffman (32771, Pillow's "tiff_raw_16") is read wrong by
// libtiff, which aligns rows to its buffer's addresses; it is compared with
// the image Pillow was given to write.
#include "codecs/tiff/tiff.h"
#include "support/testsupport.h"
#include "tiffpeers.h"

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

// Whose picture ours is compared with: Pillow's of the file, libtiff's
// (tiff2rgba), or Pillow's of the source the writer was given.
enum Reference { kByPillow, kByLibtiff, kBySource };

struct CcittCase {
  const char* name;
  TiffWriter tool;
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

class TiffCcittInteropTest : public TiffPeerTest<CcittCase> {
 protected:
  static void SetUpTestSuite() { MakeSources(kMakeSources); }
};

TEST_P(TiffCcittInteropTest, ReadsAsPeersSeeIt) {
  const CcittCase& c = GetParam();
  std::string src, out, command;
  WriteCase(c, &src, &out, &command);
  if (IsSkipped() || HasFatalFailure()) return;

  TestFrame f;
  ASSERT_EQ(HexResult(ReadFromFile(ReadTIFF, out, &f)), HexResult(AVIERR_OK)) << command;

  PeerPicture peer;
  switch (c.reference) {
    case kByLibtiff:
      ASSERT_TRUE(s_peers->LibtiffPicture(out, &peer));
      break;
    case kBySource:
      ASSERT_TRUE(s_peers->PillowPicture(src + ".png", &peer));
      break;
    case kByPillow:
      ASSERT_TRUE(s_peers->PillowPicture(out, &peer));
      break;
  }
  EXPECT_EQ(f.bi().biWidth, peer.width);
  EXPECT_EQ(f.bi().biHeight, peer.height);
  EXPECT_EQ(peer.cSamples, 3);
  EXPECT_TRUE(PixelsMatch(FramePixelsRGB(&f), peer.pixels));
}

INSTANTIATE_TEST_SUITE_P(Tools, TiffCcittInteropTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CcittCase>& info) { return std::string(info.param.name); });

}  // namespace
