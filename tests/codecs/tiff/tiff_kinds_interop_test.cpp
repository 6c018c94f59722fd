// Every kind of TIFF the reader takes, as the tools people use write it
// (ImageMagick, libtiff's tiffcp, Pillow, ffmpeg), read here to the pixels
// Pillow or libtiff's tiff2rgba gives; and every kind it refuses, as those
// tools write it, refused with AVIERR_BADFORMAT.
#include <cstring>

#include "codecs/tiff/tiff.h"
#include "support/testsupport.h"

namespace {

// Source images, 37 x 23 so that every DIB row is padded, and plain TIFF
// copies of them for tiffcp.
constexpr const char* kMakeSources = R"PY(
import random, sys
from PIL import Image
d = sys.argv[1]
random.seed(11)
w, h = 37, 23
def rnd(n, k): return [random.randrange(k) for _ in range(n)]
rgb = Image.new('RGB', (w, h)); rgb.putdata([tuple(rnd(3, 256)) for _ in range(w * h)])
rgba = Image.new('RGBA', (w, h)); rgba.putdata([tuple(rnd(4, 256)) for _ in range(w * h)])
la = Image.new('LA', (w, h)); la.putdata([tuple(rnd(2, 256)) for _ in range(w * h)])
l = Image.new('L', (w, h)); l.putdata(rnd(w * h, 256))
b = Image.new('1', (w, h)); b.putdata([v * 255 for v in rnd(w * h, 2)])
p = Image.new('P', (w, h)); p.putpalette(rnd(768, 256)); p.putdata(rnd(w * h, 256))
p4 = Image.new('P', (w, h)); p4.putpalette(rnd(48, 256) + [0] * 720); p4.putdata(rnd(w * h, 16))
p2 = Image.new('P', (w, h)); p2.putpalette(rnd(12, 256) + [0] * 756); p2.putdata(rnd(w * h, 4))
cmyk = Image.new('CMYK', (w, h)); cmyk.putdata([tuple(rnd(4, 256)) for _ in range(w * h)])
for name, im in [('rgb', rgb), ('rgba', rgba), ('la', la), ('l', l), ('1', b), ('p', p), ('cmyk', cmyk)]:
    if name != 'cmyk': im.save(f'{d}/{name}.png')
    im.save(f'{d}/{name}.tif')
p4.save(f'{d}/p4.png', bits=4)
p2.save(f'{d}/p2.png', bits=2)
)PY";

// Pillow's picture of a file: width, height, then R, G, B (and A when the
// image has alpha) per pixel.
constexpr const char* kPillowPixels = R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1]); im.seek(0)
alpha = 'A' in im.getbands() or im.mode in ('RGBa', 'La', 'PA')
im = im.convert('RGBA' if alpha else 'RGB')
sys.stdout.write('%d %d %d\n' % (im.size[0], im.size[1], 4 if alpha else 3)); sys.stdout.flush()
sys.stdout.buffer.write(im.tobytes())
)PY";

enum Tool { kMagick, kTiffcp, kPillow, kFfmpeg };
// Pillow's own picture; ImageMagick's with -auto-orient (a PNG, read by
// Pillow: Pillow 9 turns some oriented TIFFs on loading and not others);
// libtiff's through tiff2rgba. 16-bit samples are taken by their high
// byte, as Pillow takes them and libtiff takes grey ones (its RGBA
// interface rounds 16-bit colour samples, (v + 128) / 257, instead): grey is
// compared with libtiff (Pillow clips it), colour with Pillow.
enum Reference { kByPillow, kByMagickOriented, kByLibtiff };

struct InteropCase {
  const char* name;
  Tool tool;
  const char* source;   // the source image's name, without extension
  const char* options;  // the tool's options (Pillow: the save arguments)
  Reference reference = kByPillow;
  HRESULT hr = AVIERR_OK;
};

const InteropCase kCases[] = {
    // ImageMagick: compressions, predictor, tiles, 16 bits, alpha, CMYK,
    // planes, palettes, fill order, orientation.
    {"MagickLzw", kMagick, "rgb", "-compress lzw"},
    {"MagickLzwPredictor1", kMagick, "rgb", "-compress lzw -define tiff:predictor=1"},
    {"MagickLzwPredictor2", kMagick, "l", "-compress lzw -define tiff:predictor=2"},
    {"MagickZip", kMagick, "rgb", "-compress zip"},
    {"MagickZipPredictor2", kMagick, "rgb", "-compress zip -define tiff:predictor=2 -define tiff:endian=msb"},
    {"MagickPackBits", kMagick, "rgb", "-compress rle"},
    {"MagickPackBitsGrey", kMagick, "l", "-compress rle -define tiff:rows-per-strip=3"},
    {"MagickTiles64", kMagick, "rgb", "-compress lzw -define tiff:tile-geometry=64x64"},
    {"MagickTiles16", kMagick, "rgb", "-compress zip -define tiff:tile-geometry=16x16"},
    {"MagickTiles16Grey", kMagick, "l", "-compress none -define tiff:tile-geometry=16x16"},
    {"MagickTilesBilevel", kMagick, "1", "-depth 1 -compress none -define tiff:tile-geometry=16x16"},
    {"MagickDepth16", kMagick, "rgb", "-depth 16 -compress none"},
    {"MagickDepth16Zip", kMagick, "rgb", "-depth 16 -compress zip -define tiff:endian=msb"},
    {"MagickDepth16Grey", kMagick, "l", "-depth 16 -compress lzw", kByLibtiff},
    {"MagickAlpha", kMagick, "rgba", "-alpha on -compress lzw"},
    {"MagickAlphaDepth16", kMagick, "rgba", "-alpha on -depth 16 -compress zip"},
    {"MagickGreyAlpha", kMagick, "la", "-alpha on -compress none"},
    {"MagickCmyk", kMagick, "rgb", "-colorspace CMYK -compress none", kByLibtiff},
    {"MagickCmykLzw", kMagick, "rgb", "-colorspace CMYK -compress lzw", kByLibtiff},
    {"MagickPlanar", kMagick, "rgb", "-interlace plane -compress lzw"},
    {"MagickPalette4", kMagick, "p4", "-type Palette -depth 4 -compress zip"},
    {"MagickPalette2", kMagick, "p2", "-type Palette -depth 2 -compress none"},
    {"MagickPaletteRle", kMagick, "p", "-type Palette -compress rle"},
    {"MagickFillOrderLsb", kMagick, "1", "-depth 1 -compress none -define tiff:fill-order=lsb"},
    {"MagickFillOrderLsbLzw", kMagick, "l", "-compress lzw -define tiff:fill-order=lsb"},
    {"MagickOrientTopRight", kMagick, "rgb", "-orient top-right -compress none", kByMagickOriented},
    {"MagickOrientBottomRight", kMagick, "rgb", "-orient bottom-right -compress none", kByMagickOriented},
    {"MagickOrientBottomLeft", kMagick, "rgb", "-orient bottom-left -compress none", kByMagickOriented},
    {"MagickOrientLeftTop", kMagick, "rgb", "-orient left-top -compress none", kByMagickOriented},
    {"MagickOrientRightTop", kMagick, "rgb", "-orient right-top -compress lzw", kByMagickOriented},
    {"MagickOrientRightBottom", kMagick, "l", "-orient right-bottom -compress none", kByMagickOriented},
    {"MagickOrientLeftBottom", kMagick, "rgba", "-alpha on -orient left-bottom -compress none", kByMagickOriented},
    {"MagickOrientBilevel", kMagick, "1", "-depth 1 -orient right-top -compress none", kByMagickOriented},
    // libtiff's tiffcp.
    {"TiffcpLzwPredictor", kTiffcp, "rgb", "-c lzw:2"},
    {"TiffcpLzwPredictorGrey", kTiffcp, "l", "-c lzw:2 -r 5"},
    {"TiffcpZip", kTiffcp, "rgb", "-c zip"},
    {"TiffcpZipPredictor", kTiffcp, "rgba", "-c zip:2"},
    {"TiffcpPackBits", kTiffcp, "p", "-c packbits -r 4"},
    {"TiffcpPackBitsBilevel", kTiffcp, "1", "-c packbits"},
    {"TiffcpTiles", kTiffcp, "rgb", "-t -w 16 -l 16"},
    {"TiffcpTilesLzwBigEndian", kTiffcp, "l", "-c lzw -t -w 16 -l 16 -B"},
    {"TiffcpTilesZipPalette", kTiffcp, "p", "-c zip -t -w 32 -l 16"},
    {"TiffcpSeparate", kTiffcp, "rgb", "-p separate -r 5"},
    {"TiffcpSeparateLzw", kTiffcp, "rgba", "-p separate -c lzw:2 -r 7"},
    {"TiffcpSeparateTiles", kTiffcp, "rgb", "-p separate -t -w 16 -l 16 -c zip"},
    {"TiffcpCmykSeparate", kTiffcp, "cmyk", "-p separate -c lzw", kByLibtiff},
    // Pillow.
    {"PillowLzwRgba", kPillow, "rgba", "compression='tiff_lzw'"},
    {"PillowDeflate", kPillow, "rgb", "compression='tiff_deflate'"},
    {"PillowAdobeDeflate", kPillow, "l", "compression='tiff_adobe_deflate'"},
    {"PillowPackBits", kPillow, "rgb", "compression='packbits'"},
    {"PillowPackBitsPalette", kPillow, "p", "compression='packbits'"},
    {"PillowDeflateBilevel", kPillow, "1", "compression='tiff_deflate'"},
    {"PillowGreyAlpha", kPillow, "la", "compression='tiff_lzw'"},
    {"PillowCmyk", kPillow, "cmyk", "compression='tiff_deflate'", kByLibtiff},
    // ffmpeg: its default (PackBits) and each algorithm, in its pixel formats.
    {"FfmpegDefault", kFfmpeg, "rgb", ""},
    {"FfmpegRaw", kFfmpeg, "rgb", "-compression_algo raw"},
    {"FfmpegLzw", kFfmpeg, "rgb", "-compression_algo lzw"},
    {"FfmpegDeflate", kFfmpeg, "rgb", "-compression_algo deflate"},
    {"FfmpegRgba", kFfmpeg, "rgba", "-pix_fmt rgba"},
    {"FfmpegRgbaLzw", kFfmpeg, "rgba", "-pix_fmt rgba -compression_algo lzw"},
    {"FfmpegGrey", kFfmpeg, "l", "-pix_fmt gray -compression_algo deflate"},
    {"FfmpegGreyAlpha", kFfmpeg, "la", "-pix_fmt ya8"},
    {"FfmpegRgb48", kFfmpeg, "rgb", "-pix_fmt rgb48le -compression_algo lzw"},
    {"FfmpegGrey16", kFfmpeg, "l", "-pix_fmt gray16le", kByLibtiff},
    {"FfmpegPal8", kFfmpeg, "p", "-pix_fmt pal8"},
    {"FfmpegMonoBlack", kFfmpeg, "1", "-pix_fmt monob"},
    {"FfmpegMonoWhite", kFfmpeg, "1", "-pix_fmt monow -compression_algo raw"},
    // Refused, each as a format.
    {"RefusedJpeg", kMagick, "rgb", "-compress jpeg", kByPillow, AVIERR_BADFORMAT},
    {"RefusedPillowJpeg", kPillow, "rgb", "compression='jpeg'", kByPillow, AVIERR_BADFORMAT},
    {"RefusedFloat", kMagick, "rgb", "-define quantum:format=floating-point -depth 32 -compress zip", kByPillow,
     AVIERR_BADFORMAT},
    {"RefusedFloat16", kMagick, "rgb", "-define quantum:format=floating-point -depth 16 -compress lzw", kByPillow,
     AVIERR_BADFORMAT},
    {"RefusedLab", kMagick, "rgb", "-colorspace Lab -compress none", kByPillow, AVIERR_BADFORMAT},
    {"RefusedCmykAlpha", kMagick, "rgba", "-colorspace CMYK -alpha on -compress none", kByPillow, AVIERR_BADFORMAT},
    {"RefusedYCbCr", kFfmpeg, "rgb", "-pix_fmt yuv444p", kByPillow, AVIERR_BADFORMAT},
    {"RefusedYCbCrSubsampled", kFfmpeg, "rgb", "-pix_fmt yuv420p", kByPillow, AVIERR_BADFORMAT},
    {"RefusedTiffcpJpegYCbCr", kTiffcp, "rgb", "-c jpeg -r 16", kByPillow, AVIERR_BADFORMAT},
};

void PrintTo(const InteropCase& c, std::ostream* os) { *os << c.name; }

class TiffKindsInteropTest : public PlatformTest, public ::testing::WithParamInterface<InteropCase> {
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

  // Pillow's picture of path: pixels R, G, B (and A), with the sample count.
  static bool PillowPicture(const std::string& path, Bytes* ppixels, int* pw, int* ph, int* pcb) {
    std::string out;
    if (!RunCommand("/usr/bin/python3 '" + *s_dir / "pixels.py" + "' '" + path + "' 2>/dev/null", &out)) return false;
    const size_t nl = out.find('\n');
    if (nl == std::string::npos || std::sscanf(out.c_str(), "%d %d %d", pw, ph, pcb) != 3) return false;
    ppixels->assign(out.begin() + static_cast<long>(nl) + 1, out.end());
    return ppixels->size() == size_t(*pw) * size_t(*ph) * size_t(*pcb);
  }

  static TempDir* s_dir;
  static bool s_fSources;
};
TempDir* TiffKindsInteropTest::s_dir = nullptr;
bool TiffKindsInteropTest::s_fSources = false;

TEST_P(TiffKindsInteropTest, ReadsAsPeersSeeIt) {
  const InteropCase& c = GetParam();
  if (!s_fSources) GTEST_SKIP() << "Pillow is not installed";
  const std::string dir = s_dir->path();
  const std::string out = *s_dir / (std::string(c.name) + ".tif");
  const std::string src = dir + "/" + c.source;
  std::string command;
  switch (c.tool) {
    case kMagick:
      if (!HaveProgram("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
      command = "/usr/bin/convert '" + src + ".png' " + c.options + " '" + out + "'";
      break;
    case kTiffcp:
      if (!HaveProgram("tiffcp")) GTEST_SKIP() << "libtiff-tools are not installed";
      command = std::string("tiffcp ") + c.options + " '" + src + ".tif' '" + out + "'";
      break;
    case kPillow:
      command = "/usr/bin/python3 -c \"from PIL import Image; Image.open('" + src + ".tif').save('" + out + "', " +
                c.options + ")\"";
      break;
    case kFfmpeg:
      if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
      command = "ffmpeg -loglevel error -y -i '" + src + ".png' " + c.options + " '" + out + "'";
      break;
  }
  ASSERT_TRUE(RunCommand(command + " >/dev/null 2>&1")) << command;

  TestFrame f;
  const HRESULT hr = ReadFromFile(ReadTIFF, out, &f);
  ASSERT_EQ(HexResult(hr), HexResult(c.hr)) << command;
  if (c.hr != AVIERR_OK) return;

  // The peer's picture.
  Bytes peer;
  int w = 0, h = 0, cb = 0;
  if (c.reference == kByLibtiff) {
    if (!HaveProgram("tiff2rgba")) GTEST_SKIP() << "libtiff-tools are not installed";
    const std::string rgba = out + ".rgba.tif";
    ASSERT_TRUE(RunCommand("tiff2rgba -c none '" + out + "' '" + rgba + "' 2>/dev/null"));
    ASSERT_TRUE(PillowPicture(rgba, &peer, &w, &h, &cb));
    // tiff2rgba writes alpha always; these images have none.
    Bytes rgb;
    for (size_t i = 0; i < peer.size(); i += 4) rgb.insert(rgb.end(), {peer[i], peer[i + 1], peer[i + 2]});
    peer = rgb;
    cb = 3;
  } else if (c.reference == kByMagickOriented) {
    const std::string png = out + ".png";
    ASSERT_TRUE(RunCommand("/usr/bin/convert '" + out + "' -auto-orient '" + png + "' 2>/dev/null"));
    ASSERT_TRUE(PillowPicture(png, &peer, &w, &h, &cb));
  } else {
    ASSERT_TRUE(PillowPicture(out, &peer, &w, &h, &cb));
  }
  EXPECT_EQ(f.bi().biWidth, w);
  EXPECT_EQ(f.bi().biHeight, h);
  EXPECT_EQ(f.bi().biBitCount == 32, cb == 4) << "alpha";
  Bytes ours = FramePixelsRGB(&f);
  if (cb == 4 && f.bi().biBitCount == 32) {
    // R, G, B from the frame, A from the fourth byte of each pixel.
    Bytes rgba;
    const DWORD stride = static_cast<DWORD>(w) * 4;
    for (int y = h; y-- > 0;)
      for (int x = 0; x < w; x++) {
        const BYTE* p = f.bits() + size_t(y) * stride + size_t(x) * 4;
        rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
      }
    ours = rgba;
  }
  EXPECT_EQ(ours.size(), peer.size());
  size_t iDiff = 0;
  while (iDiff < ours.size() && iDiff < peer.size() && ours[iDiff] == peer[iDiff]) iDiff++;
  EXPECT_TRUE(ours == peer) << "pixels differ from the peer's at byte " << iDiff << " of " << ours.size()
                            << (iDiff < ours.size() && iDiff < peer.size()
                                    ? ": " + std::to_string(ours[iDiff]) + " against " + std::to_string(peer[iDiff])
                                    : "");
}

INSTANTIATE_TEST_SUITE_P(Tools, TiffKindsInteropTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InteropCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
