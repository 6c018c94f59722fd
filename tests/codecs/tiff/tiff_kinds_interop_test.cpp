// Every kind of TIFF the reader takes, as the tools people use write it
// (ImageMagick, libtiff's tiffcp, Pillow, ffmpeg), read here to the pixels
// Pillow or libtiff's tiff2rgba gives; and every kind it refuses, as those
// tools write it, refused with AVIERR_BADFORMAT.
#include "codecs/tiff/tiff.h"
#include "support/testsupport.h"
#include "tiffpeers.h"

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
# Floating point from the grey image, v / 255 (its PNG the grey one's), and
# with levels beyond 0..1 to clamp.
import numpy as np
Image.fromarray((np.asarray(l) / 255).astype(np.float32)).save(f'{d}/f.tif')
l.save(f'{d}/f.png')
Image.fromarray((np.asarray(l) / 255 * 1.5 - 0.25).astype(np.float32)).save(f'{d}/fw.tif')
# Old-style JPEG as scanners of the 1990s wrote it: JPEGInterchangeFormat
# pointing at a whole JFIF stream (4:2:0), StripOffsets at the same place.
import io, struct
def old_jpeg(name, im, photometric):
    b = io.BytesIO(); im.save(b, 'JPEG', quality=90); j = b.getvalue()
    spp = len(im.getbands())
    data = bytearray(b'II*\0\0\0\0\0') + j
    if len(data) % 2: data += b'\0'
    bits = len(data); data += struct.pack('<3H', 8, 8, 8)
    e = [(256, 3, 1, im.size[0]), (257, 3, 1, im.size[1]), (258, 3, spp, bits if spp == 3 else 8), (259, 3, 1, 6),
         (262, 3, 1, photometric), (273, 4, 1, 8), (277, 3, 1, spp), (278, 3, 1, im.size[1]), (279, 4, 1, len(j)),
         (513, 4, 1, 8), (514, 4, 1, len(j))]
    struct.pack_into('<I', data, 4, len(data))
    data += struct.pack('<H', len(e))
    for t, ty, c, v in e:
        data += struct.pack('<HHI', t, ty, c) + (struct.pack('<HH', v, 0) if ty == 3 and c == 1 else struct.pack('<I', v))
    data += b'\0\0\0\0'
    open(f'{d}/{name}.tif', 'wb').write(data)
old_jpeg('oj', rgb, 6)
old_jpeg('ojl', l, 1)
p4.save(f'{d}/p4.png', bits=4)
p2.save(f'{d}/p2.png', bits=2)
)PY";

// Pillow's own picture; ImageMagick's with -auto-orient (a PNG, read by
// Pillow: Pillow 9 turns some oriented TIFFs on loading and not others);
// libtiff's through tiff2rgba. 16-bit samples are taken by their high
// byte, as Pillow takes them and libtiff takes grey ones (its RGBA
// interface rounds 16-bit colour samples, (v + 128) / 257, instead): grey is
// compared with libtiff (Pillow clips it), colour with Pillow.
// kBySource: the 8-bit source image as Pillow sees it, for depths neither
// Pillow nor libtiff's RGBA interface reads: a writer scales an 8-bit
// level v to v x (2^bits - 1) / 255, whose high 8 bits are v again, and
// ImageMagick reads its own files back to the source.
enum Reference { kByPillow, kByMagickOriented, kByLibtiff, kBySource };

struct InteropCase {
  const char* name;
  TiffWriter tool;
  const char* source;   // the source image's name, without extension
  const char* options;  // the tool's options (Pillow: the save arguments)
  Reference reference = kByPillow;
  HRESULT hr = AVIERR_OK;
  int tolerance = 0;  // the most a sample may differ from the peer's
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
    // Colour stored premultiplied (ExtraSamples 1): divided out, as Pillow reads it.
    {"MagickAssociatedAlpha", kMagick, "rgba", "-alpha on -define tiff:alpha=associated -compress lzw"},
    {"MagickAssociatedAlphaDepth16", kMagick, "rgba", "-alpha on -depth 16 -define tiff:alpha=associated"},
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
    // Other integer depths and signed samples (ImageMagick), and 1, 2 and
    // 4-bit RGB, read by ImageMagick to the same levels (v x 255 / 15 is
    // exact at these depths).
    // ImageMagick stores an 8-bit level v at 10 to 14 bits a little low at
    // times (1 as 15 of 4095, whose high 8 bits are 0) and reads it back
    // rounded: within 1 of the source. At 24 and 32 bits it is exact.
    {"MagickDepth12Lzw", kMagick, "rgb", "-depth 12 -compress lzw", kBySource, AVIERR_OK, 1},
    {"MagickDepth10Grey", kMagick, "l", "-depth 10 -compress zip", kBySource, AVIERR_OK, 1},
    {"MagickDepth14Planar", kMagick, "rgb", "-depth 14 -interlace plane -compress lzw", kBySource, AVIERR_OK, 1},
    {"MagickDepth24", kMagick, "rgb", "-depth 24 -compress zip", kBySource},
    {"MagickDepth32", kMagick, "rgba", "-alpha on -depth 32 -compress none", kBySource},
    // Signed samples as OpenCV writes them (grey only: it turns no signed colour), the source moved down by half
    // the range: read back to the source. No peer reads them so:
    // ImageMagick offsets 16-bit ones as here (within 1: it rounds) but
    // takes 8-bit ones as unsigned patterns (and writes its own "signed"
    // files with unsigned values), GraphicsMagick wraps them.
    {"OpenCVSigned8Grey", kOpenCV, "l", "(a.astype(np.int16) - 128).astype(np.int8)", kBySource},
    {"OpenCVSigned16Grey", kOpenCV, "l", "(a.astype(np.int32) * 257 - 32768).astype(np.int16)", kBySource},
    {"OpenCVSigned32Grey", kOpenCV, "l", "(a.astype(np.int64) * 16843009 - 2**31).astype(np.int32)", kBySource},
    {"OpenCVUnsigned16", kOpenCV, "rgb", "a.astype(np.uint16) * 257", kBySource},
    {"MagickRgb4", kMagick, "rgb", "-depth 4 -compress none", kByMagickOriented},
    {"MagickRgb2", kMagick, "rgb", "-depth 2 -compress lzw", kByMagickOriented},
    {"MagickRgb1", kMagick, "rgb", "-depth 1 -compress zip", kByMagickOriented},
    // Floating point, levels 0.0 to 1.0 (ImageMagick also writes them as
    // SMinSampleValue and SMaxSampleValue): v / 255 read back as v, and as
    // ImageMagick reads levels beyond that range (within 1: it rounds
    // twice, through 16 bits).
    {"MagickFloat32", kMagick, "rgb", "-define quantum:format=floating-point -depth 32 -compress zip", kBySource},
    {"MagickFloat16", kMagick, "rgb", "-define quantum:format=floating-point -depth 16 -compress lzw", kBySource},
    {"MagickFloat64", kMagick, "rgba", "-alpha on -define quantum:format=floating-point -depth 64 -compress zip",
     kBySource},
    {"MagickFloat32BigEndian", kMagick, "rgb",
     "-define quantum:format=floating-point -depth 32 -compress lzw -define tiff:predictor=1 -define tiff:endian=msb",
     kBySource},
    {"PillowFloat", kPillow, "f", "compression='tiff_deflate'", kBySource},
    {"TiffcpFloatPredictor3", kTiffcp, "f", "-c lzw:3 -r 4", kBySource},
    // (libtiff 4.5, so tiffcp -B and ImageMagick, writes big-endian
    // Predictor 3 rows with the bytes of each sample turned round, which it
    // reads back as other numbers itself: those files are black to
    // ImageMagick and here alike.
    // No writer here makes 24-bit floats that it reads back: ImageMagick
    // 6.9 reads its own 50% grey as white. Both are covered by built files.)
    {"TiffcpFloatPredictor3Tiles", kTiffcp, "f", "-c zip:3 -t -w 16 -l 16", kBySource},
    {"TiffcpFloatBeyondRange", kTiffcp, "fw", "-c none", kByMagickOriented, AVIERR_OK, 1},
    {"VipsFloatPredictor3", kVipsFloat, "rgb", "compression=lzw,predictor=float", kByMagickOriented, AVIERR_OK, 1},
    // JPEG: the streams decoded by the same libjpeg-turbo, asked for the
    // same colour conversion (YCbCr to RGB in the library) as libtiff asks
    // it for Pillow and tiff2rgba: the same pixels.
    {"TiffcpJpegYCbCr", kTiffcp, "rgb", "-c jpeg -r 16"},
    {"TiffcpJpegYCbCrTiles", kTiffcp, "rgb", "-c jpeg:90 -t -w 16 -l 16", kByLibtiff},
    {"TiffcpJpegRgb", kTiffcp, "rgb", "-c jpeg:r:50 -r 8"},
    {"TiffcpJpegGrey", kTiffcp, "l", "-c jpeg -r 8 -B"},
    {"MagickJpeg", kMagick, "rgb", "-compress jpeg -quality 85"},
    {"MagickJpegGrey", kMagick, "l", "-compress jpeg -define tiff:rows-per-strip=8"},
    {"PillowJpeg", kPillow, "rgb", "compression='jpeg'"},
    {"VipsJpegTiles", kVips, "rgb", "compression=jpeg,tile,tile-width=16,tile-height=16,Q=80", kByLibtiff},
    // Old-style JPEG: libtiff takes the stream's YCbCr with the chroma
    // repeated (no interpolation) and turns it into RGB itself; so here.
    {"OldJpegYCbCr", kAsIs, "oj", "", kByLibtiff},
    {"OldJpegYCbCrPillow", kAsIs, "oj", ""},
    {"OldJpegGrey", kAsIs, "ojl", "", kByLibtiff},
    // Zstandard, LZMA and WebP as libtiff writes them (WebP lossy through the
    // same libwebp: the same pixels).
    {"TiffcpZstd", kTiffcp, "rgb", "-c zstd -r 5"},
    {"TiffcpZstdPredictorTiles", kTiffcp, "rgba", "-c zstd:2 -t -w 16 -l 16"},
    {"TiffcpZstdGrey16", kTiffcp, "l", "-c zstd:p19 -B", kByLibtiff},
    {"TiffcpLzma", kTiffcp, "rgb", "-c lzma -r 7"},
    {"TiffcpLzmaPredictorGrey", kTiffcp, "l", "-c lzma:2 -B"},
    {"TiffcpLzmaFloat", kTiffcp, "f", "-c lzma:3", kBySource},
    {"TiffcpWebpLossy", kTiffcp, "rgb", "-c webp:p75 -r 8"},
    {"TiffcpWebpRgba", kTiffcp, "rgba", "-c webp:p90"},
    {"TiffcpWebpLosslessTiles", kTiffcp, "rgb", "-c webp:p100 -t -w 16 -l 16", kByLibtiff},
    {"MagickZstd", kMagick, "rgb", "-compress zstd"},
    {"MagickLzma", kMagick, "rgba", "-alpha on -compress lzma"},
    {"MagickWebp", kMagick, "rgb", "-compress webp -define webp:lossless=true"},
    // OpenCV's float images: colour as SGILog (LogLuv), turned into 8 bits
    // as libtiff's RGBA interface asks its SGILog codec; grey as plain
    // 32-bit floats.
    {"OpenCVFloatSGILog", kOpenCV, "rgb", "a.astype(np.float32) / 255", kByLibtiff},
    {"OpenCVFloatGrey", kOpenCV, "l", "a.astype(np.float32) / 255", kBySource},
    // SGILog24 as libtiff's own encoder writes it (from XYZ floats, 16-bit
    // LogLuv in the directory), in strips and tiles, turned into 8 bits as
    // tiff2rgba turns it.
    {"LibtiffSGILog24", kSGILog24, "rgb", "-r 5", kByLibtiff},
    {"LibtiffSGILog24Tiles", kSGILog24, "rgb", "-t 16", kByLibtiff},
    // CIELab, turned into RGB as libtiff's RGBA interface turns it.
    {"MagickLab", kMagick, "rgb", "-colorspace Lab -compress none", kByLibtiff},
    {"MagickLab16", kMagick, "rgb", "-colorspace Lab -depth 16 -compress lzw -define tiff:endian=msb", kByLibtiff},
    {"MagickLabTiles", kMagick, "rgb", "-colorspace Lab -compress zip -define tiff:tile-geometry=16x16", kByLibtiff},
    // BigTIFF, as ImageMagick, libtiff and libvips write it.
    {"MagickBigTiff", kMagickBig, "rgb", "-compress lzw"},
    {"MagickBigTiffTiles", kMagickBig, "rgba", "-alpha on -compress zip -define tiff:tile-geometry=16x16"},
    {"TiffcpBigTiff", kTiffcp, "rgb", "-8 -c lzw:2 -r 5"},
    // Pillow 9 reads no BigTIFF in big-endian separate tiles; tiff2rgba does.
    {"TiffcpBigTiffSeparateTiles", kTiffcp, "rgb", "-8 -p separate -t -w 16 -l 16 -c zip -B", kByLibtiff},
    {"TiffcpBigTiffPalette", kTiffcp, "p", "-8 -c packbits -r 3"},
    {"VipsBigTiffTiles", kVips, "rgb", "bigtiff,tile,tile-width=16,tile-height=16,compression=deflate"},
    {"VipsBigTiffGrey", kVips, "l", "bigtiff,compression=lzw,predictor=horizontal"},
    // YCbCr as ffmpeg writes it, every subsampling, turned into RGB as
    // libtiff's RGBA interface does.
    {"FfmpegYCbCr", kFfmpeg, "rgb", "-pix_fmt yuv444p", kByLibtiff},
    {"FfmpegYCbCr420", kFfmpeg, "rgb", "-pix_fmt yuv420p", kByLibtiff},
    {"FfmpegYCbCr422Lzw", kFfmpeg, "rgb", "-pix_fmt yuv422p -compression_algo lzw", kByLibtiff},
    {"FfmpegYCbCr411Deflate", kFfmpeg, "rgb", "-pix_fmt yuv411p -compression_algo deflate", kByLibtiff},
    {"FfmpegYCbCr410", kFfmpeg, "rgb", "-pix_fmt yuv410p -compression_algo raw", kByLibtiff},
    {"FfmpegYCbCr440", kFfmpeg, "rgb", "-pix_fmt yuv440p", kByLibtiff},
    // Refused, each as a format.
    {"RefusedCmykAlpha", kMagick, "rgba", "-colorspace CMYK -alpha on -compress none", kByPillow, AVIERR_BADFORMAT},
};

void PrintTo(const InteropCase& c, std::ostream* os) { *os << c.name; }

class TiffKindsInteropTest : public TiffPeerTest<InteropCase> {
 protected:
  static void SetUpTestSuite() { MakeSources(kMakeSources); }
};

TEST_P(TiffKindsInteropTest, ReadsAsPeersSeeIt) {
  const InteropCase& c = GetParam();
  std::string src, out, command;
  WriteCase(c, &src, &out, &command);
  if (IsSkipped() || HasFatalFailure()) return;

  TestFrame f;
  const HRESULT hr = ReadFromFile(ReadTIFF, out, &f);
  ASSERT_EQ(HexResult(hr), HexResult(c.hr)) << command;
  if (c.hr != AVIERR_OK) return;

  // The peer's picture.
  PeerPicture peer;
  if (c.reference == kByLibtiff) {
    if (!HaveProgram("tiff2rgba")) GTEST_SKIP() << "libtiff-tools are not installed";
    ASSERT_TRUE(s_peers->LibtiffPicture(out, &peer));
  } else if (c.reference == kBySource) {
    ASSERT_TRUE(s_peers->PillowPicture(src + ".png", &peer));
  } else if (c.reference == kByMagickOriented) {
    const std::string png = out + ".png";
    ASSERT_TRUE(RunCommand("/usr/bin/convert '" + out + "' -auto-orient -depth 8 '" + png + "' 2>/dev/null"));
    ASSERT_TRUE(s_peers->PillowPicture(png, &peer));
  } else {
    ASSERT_TRUE(s_peers->PillowPicture(out, &peer));
  }
  const int w = peer.width, h = peer.height;
  EXPECT_EQ(f.bi().biWidth, w);
  EXPECT_EQ(f.bi().biHeight, h);
  EXPECT_EQ(f.bi().biBitCount == 32, peer.cSamples == 4) << "alpha";
  Bytes ours = FramePixelsRGB(&f);
  if (peer.cSamples == 4 && f.bi().biBitCount == 32) {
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
  EXPECT_TRUE(PixelsMatch(ours, peer.pixels, c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(Tools, TiffKindsInteropTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InteropCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
