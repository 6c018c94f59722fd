// A writer for the interoperability suite: libtiff's own SGILog24 encoder
// (no tool of Debian's writes Compression 34677). It reads an RGB TIFF
// through libtiff's RGBA interface, takes each level v as the linear light
// (v / 255)^2 in Rec. 709 primaries (roughly what libtiff's display
// conversion undoes), and hands libtiff the XYZ floats to code, undithered.
//
//   sgilog24write [-r rows | -t size] in.tif out.tif
//
// -r: rows per strip (default 8); -t: square tiles of size pixels.
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "sgilog24write: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t rows = 8, tile = 0;
  int iArg = 1;
  for (; iArg + 1 < argc && argv[iArg][0] == '-'; iArg += 2) {
    if (std::strcmp(argv[iArg], "-r") == 0)
      rows = static_cast<uint32_t>(std::atoi(argv[iArg + 1]));
    else if (std::strcmp(argv[iArg], "-t") == 0)
      tile = static_cast<uint32_t>(std::atoi(argv[iArg + 1]));
    else
      return Fail("unknown option");
  }
  if (argc - iArg != 2 || rows == 0) return Fail("usage: sgilog24write [-r rows | -t size] in.tif out.tif");

  TIFF* in = TIFFOpen(argv[iArg], "r");
  if (!in) return Fail("cannot open the source");
  uint32_t w = 0, h = 0;
  TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(in, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> rgba(size_t{w} * h);
  const int fRead = TIFFReadRGBAImageOriented(in, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0);
  TIFFClose(in);
  if (!fRead) return Fail("cannot read the source");

  // XYZ per pixel, top row first.
  std::vector<float> xyz(size_t{w} * h * 3);
  for (size_t i = 0; i < rgba.size(); i++) {
    const double r = std::pow(TIFFGetR(rgba[i]) / 255.0, 2), g = std::pow(TIFFGetG(rgba[i]) / 255.0, 2),
                 b = std::pow(TIFFGetB(rgba[i]) / 255.0, 2);
    xyz[3 * i] = static_cast<float>(0.4124 * r + 0.3576 * g + 0.1805 * b);
    xyz[3 * i + 1] = static_cast<float>(0.2126 * r + 0.7152 * g + 0.0722 * b);
    xyz[3 * i + 2] = static_cast<float>(0.0193 * r + 0.1192 * g + 0.9505 * b);
  }

  TIFF* out = TIFFOpen(argv[iArg + 1], "w");
  if (!out) return Fail("cannot create the output");
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_SGILOG24);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_LOGLUV);
  // The codec's own fields, known once the compression is set.
  TIFFSetField(out, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
  TIFFSetField(out, TIFFTAG_SGILOGENCODE, SGILOGENCODE_NODITHER);
  bool fOk = true;
  if (tile) {
    TIFFSetField(out, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(out, TIFFTAG_TILELENGTH, tile);
    std::vector<float> buf(size_t{tile} * tile * 3);
    for (uint32_t ty = 0; ty < h && fOk; ty += tile) {
      for (uint32_t tx = 0; tx < w && fOk; tx += tile) {
        // Pixels beyond the image's edge: black.
        for (uint32_t y = 0; y < tile; y++)
          for (uint32_t x = 0; x < tile; x++)
            for (int k = 0; k < 3; k++)
              buf[(size_t{y} * tile + x) * 3 + k] =
                  ty + y < h && tx + x < w ? xyz[(size_t{ty + y} * w + tx + x) * 3 + k] : 0.0f;
        fOk = TIFFWriteTile(out, buf.data(), tx, ty, 0, 0) >= 0;
      }
    }
  } else {
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rows);
    for (uint32_t y = 0; y < h && fOk; y++) fOk = TIFFWriteScanline(out, &xyz[size_t{y} * w * 3], y, 0) >= 0;
  }
  TIFFClose(out);
  return fOk ? 0 : Fail("cannot write the output");
}
