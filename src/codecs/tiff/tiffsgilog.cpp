// SGILog strips and tiles (Compression 34676: what OpenCV writes for float
// images), LogLuv (PhotometricInterpretation 32845) and LogL (32844), and
// SGILog24 (34677, LogLuv), to 8 bits as libtiff's RGBA interface asks its
// LogLuv codec for them. SGILog codes each row run-length a byte plane at a
// time, 16 bits of log luminance and 8 each of u' and v' a pixel; SGILog24
// stores 3 bytes a pixel as they are, 10 bits of log luminance and an index
// into the chromaticity cells (tiffuvcells.cpp). Each pixel's luminance and
// chromaticity are turned into XYZ, then into RGB by CCIR-709 primaries and
// a gamma of 2 (256 x the square root, clamped).
#include <cmath>
#include <numbers>

#include "codecs/tiff/tiffdecode.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

constexpr double kUVScale = 410.0;
// The neutral chromaticity libtiff gives an index that names no cell.
constexpr double kNeutralU = 0.210526316, kNeutralV = 0.473684211;

// Luminance of a 16-bit log code: 2^((Le + 0.5) / 256 - 64), signed.
double LogToY(std::uint32_t dw16) {
  const std::uint32_t dwLe = dw16 & 0x7FFF;
  if (dwLe == 0) return 0.0;
  const double dY = std::exp(std::numbers::ln2 / 256.0 * (dwLe + 0.5) - std::numbers::ln2 * 64.0);
  return dw16 & 0x8000 ? -dY : dY;
}

// Luminance of SGILog24's 10-bit log code: 2^((Le + 0.5) / 64 - 12).
double Log10ToY(std::uint32_t dw10) {
  if (dw10 == 0) return 0.0;
  return std::exp(std::numbers::ln2 / 64.0 * (dw10 + 0.5) - std::numbers::ln2 * 12.0);
}

BYTE Gamma2(double d) { return d <= 0.0 ? 0 : d >= 1.0 ? 255 : static_cast<BYTE>(static_cast<int>(256.0 * std::sqrt(d))); }

// A pixel of luminance dL and chromaticity (u', v') to R, G, B, through XYZ
// held as floats (as libtiff hands them between its two steps).
void LuvToRGB(double dL, double u, double v, BYTE* pbRGB) {
  float rgf[3] = {0.0f, 0.0f, 0.0f};
  if (dL > 0.0) {
    const double s = 1.0 / (6.0 * u - 16.0 * v + 12.0);
    const double x = 9.0 * u * s, y = 4.0 * v * s;
    rgf[0] = static_cast<float>(x / y * dL);
    rgf[1] = static_cast<float>(dL);
    rgf[2] = static_cast<float>((1.0 - x - y) / y * dL);
  }
  pbRGB[0] = Gamma2(2.690 * rgf[0] + -1.276 * rgf[1] + -0.414 * rgf[2]);
  pbRGB[1] = Gamma2(-1.022 * rgf[0] + 1.978 * rgf[1] + 0.044 * rgf[2]);
  pbRGB[2] = Gamma2(0.061 * rgf[0] + -0.224 * rgf[1] + 1.163 * rgf[2]);
}

}  // namespace

HRESULT DecodeTIFFSGILog(const BYTE* pbIn, DWORD cbIn, DWORD cWidth, DWORD cRows, bool fColour, BYTE* pbOut) {
  LPVOID lpv;
  HRESULT hr = AllocBlock(GMEM_FIXED, cWidth * 4, &lpv);
  if (hr != AVIERR_OK) return hr;
  BlockGuard pixels(lpv);
  std::uint32_t* pdw = static_cast<std::uint32_t*>(lpv);
  const DWORD cPlanes = fColour ? 4 : 2;
  DWORD ib = 0;
  for (DWORD y = 0; y < cRows; y++) {
    for (DWORD x = 0; x < cWidth; x++) pdw[x] = 0;
    // Plane k holds byte k of every pixel, most significant first: a byte n
    // of 128 or more is a run of n - 126 copies of the next byte, a smaller
    // one n bytes as they are.
    for (DWORD k = 0; k < cPlanes; k++) {
      const DWORD iShift = 8 * (cPlanes - 1 - k);
      for (DWORD x = 0; x < cWidth;) {
        if (ib >= cbIn) return FailWith(AVIERR_FILEREAD, "TIFF SGILog data ends in row %u of %u", y, cRows);
        DWORD n = pbIn[ib++];
        if (n >= 128) {
          if (ib >= cbIn) return FailWith(AVIERR_FILEREAD, "TIFF SGILog data ends in row %u of %u", y, cRows);
          const std::uint32_t dwByte = std::uint32_t{pbIn[ib++]} << iShift;
          for (n -= 126; n > 0 && x < cWidth; n--) pdw[x++] |= dwByte;
        } else {
          if (n > cbIn - ib) return FailWith(AVIERR_FILEREAD, "TIFF SGILog data ends in row %u of %u", y, cRows);
          for (; n > 0 && x < cWidth; n--) pdw[x++] |= std::uint32_t{pbIn[ib++]} << iShift;
          // A literal run past the row's end: libtiff refuses the row.
          if (n > 0) return FailWith(AVIERR_BADFORMAT, "TIFF SGILog row %u runs past its %u pixels", y, cWidth);
        }
      }
    }
    BYTE* pbRow = pbOut + std::size_t{y} * cWidth * (fColour ? 3 : 1);
    for (DWORD x = 0; x < cWidth; x++) {
      // Log luminance in the high 16 bits, u' and v' below, each in
      // 1/410ths.
      const std::uint32_t dw = pdw[x];
      if (fColour)
        LuvToRGB(LogToY(dw >> 16), 1.0 / kUVScale * ((dw >> 8 & 0xFF) + 0.5), 1.0 / kUVScale * ((dw & 0xFF) + 0.5),
                 pbRow + 3 * std::size_t{x});
      else
        pbRow[x] = Gamma2(LogToY(dw));
    }
  }
  return AVIERR_OK;
}

HRESULT DecodeTIFFSGILog24(const BYTE* pbIn, DWORD cbIn, DWORD cWidth, DWORD cRows, BYTE* pbOut) {
  const std::uint64_t cbRow = std::uint64_t{cWidth} * 3;
  for (DWORD y = 0; y < cRows; y++) {
    if (cbRow * (y + 1) > cbIn) return FailWith(AVIERR_FILEREAD, "TIFF SGILog24 data ends in row %u of %u", y, cRows);
    const BYTE* pb = pbIn + cbRow * y;
    BYTE* pbRow = pbOut + cbRow * y;
    for (DWORD x = 0; x < cWidth; x++, pb += 3) {
      const std::uint32_t dw = std::uint32_t{pb[0]} << 16 | std::uint32_t{pb[1]} << 8 | pb[2];
      // An index beyond the cells names no colour: neutral, as libtiff
      // takes it (the white of u' = 4/19, v' = 9/19).
      double u, v;
      if (!TIFFUVCell(dw & 0x3FFF, &u, &v)) {
        u = kNeutralU;
        v = kNeutralV;
      }
      LuvToRGB(Log10ToY(dw >> 14), u, v, pbRow + 3 * std::size_t{x});
    }
  }
  return AVIERR_OK;
}
