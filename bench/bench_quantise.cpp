// pictrain_quantise: the GIF quantiser on whole frames, one core: the time
// of QuantiseTo8 (palette, refinement, mapping; not the file's reading or
// writing), the PSNR of the result against the frame and the colours used,
// undithered and dithered. Frames: 24-bit bottom-up BMP files (bench/quantise.sh
// makes them and puts ImageMagick beside the figures).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "liqpalette.h"
#include "quantise.h"

namespace {

// A picture as the BMP holds it: rows bottom-up, each padded to cbStride bytes, pixels in blue,
// green, red order.
struct Frame {
  int cx = 0, cy = 0;
  std::size_t cbStride = 0;
  std::vector<BYTE> rgb;
};

// The top byte is cast before its shift, since as a plain int a value of 128 or more would reach
// the sign bit. The caller must make sure that four bytes are there.
std::uint32_t Le32(const std::vector<BYTE>& rgb, std::size_t ib) {
  return rgb[ib] | rgb[ib + 1] << 8 | rgb[ib + 2] << 16 | static_cast<std::uint32_t>(rgb[ib + 3]) << 24;
}

bool ReadBmp24(const char* szPath, Frame* pframe) {
  std::ifstream in(szPath, std::ios::binary);
  const std::vector<BYTE> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size is tested first, as the tests after it read up to byte 33. Offset 28 holds the bit
  // depth and 30 the compression, where 0 means none.
  if (rgb.size() < 54 || rgb[0] != 'B' || rgb[1] != 'M' || (rgb[28] | rgb[29] << 8) != 24 || Le32(rgb, 30) != 0) return false;
  pframe->cx = static_cast<int>(Le32(rgb, 18));
  pframe->cy = static_cast<int>(Le32(rgb, 22));
  // A top-down BMP has a negative height and is refused here, so Measure can always pass its rows
  // as bottom-up.
  if (pframe->cx <= 0 || pframe->cy <= 0) return false;
  pframe->cbStride = (static_cast<std::size_t>(pframe->cx) * 3 + 3) / 4 * 4;
  const std::size_t ibBits = Le32(rgb, 10), cb = pframe->cbStride * static_cast<std::size_t>(pframe->cy);
  // The offset is checked before it is subtracted; otherwise the unsigned difference could wrap to
  // a huge number.
  if (ibBits > rgb.size() || rgb.size() - ibBits < cb) return false;
  pframe->rgb.assign(rgb.begin() + static_cast<std::ptrdiff_t>(ibBits), rgb.begin() + static_cast<std::ptrdiff_t>(ibBits + cb));
  return true;
}

void Measure(const char* szName, const Frame& frame, Dither dither) {
  std::vector<RGBQUAD> rgrgb;
  std::vector<BYTE> rgbIndices;
  const std::size_t cbStrideOut = (static_cast<std::size_t>(frame.cx) + 3) / 4 * 4;
  double dblBest = 1e30;
  // The best of five runs is kept, as the one least disturbed by other work on the machine.
  for (int i = 0; i < 5; i++) {
    const auto t0 = std::chrono::steady_clock::now();
    QuantiseTo8(frame.rgb.data(), frame.cx, frame.cy, frame.cbStride, 3, true, dither, &rgrgb, &rgbIndices, cbStrideOut);
    dblBest = std::min(dblBest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  double dblSquares = 0;
  std::set<int> setUsed;
  for (int y = 0; y < frame.cy; y++)
    for (int x = 0; x < frame.cx; x++) {
      const BYTE* p = frame.rgb.data() + static_cast<std::size_t>(y) * frame.cbStride + static_cast<std::size_t>(x) * 3;
      const int i = rgbIndices[static_cast<std::size_t>(y) * cbStrideOut + static_cast<std::size_t>(x)];
      // Counts the palette entries that pixels really use, which may be fewer than the palette
      // holds.
      setUsed.insert(i);
      const RGBQUAD& q = rgrgb[static_cast<std::size_t>(i)];
      const double dr = p[2] - q.rgbRed, dg = p[1] - q.rgbGreen, db = p[0] - q.rgbBlue;
      dblSquares += dr * dr + dg * dg + db * db;
    }
  // The mean is over all three channels of every pixel. A mean square error of 65.025 gives 10 *
  // log10(65,025 / 65.025) = 30 dB. An exact result has no finite figure and is printed as 99.
  const double dblMse = dblSquares / (3.0 * frame.cx * frame.cy);
  std::printf("%-28s %-5s %7.1f ms  %6.2f dB  %3zu colours\n", szName, dither == Dither::kNone ? "none" : "fs", dblBest,
              dblMse > 0 ? 10 * std::log10(255.0 * 255.0 / dblMse) : 99.0, setUsed.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Set before the first Measure, so that every frame is quantised with the same palette maker.
  SetPaletteMaker(LiqFramePalette);
  for (int i = 1; i < argc; i++) {
    Frame frame;
    if (!ReadBmp24(argv[i], &frame)) {
      std::fprintf(stderr, "%s: not a 24-bit uncompressed BMP\n", argv[i]);
      return 1;
    }
    const char* szName = std::strrchr(argv[i], '/') != nullptr ? std::strrchr(argv[i], '/') + 1 : argv[i];
    Measure(szName, frame, Dither::kNone);
    Measure(szName, frame, Dither::kFloydSteinberg);
  }
  return 0;
}
