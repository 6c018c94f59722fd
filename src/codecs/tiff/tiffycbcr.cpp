// YCbCr samples of 8 bits (not JPEG-coded) to RGB, by the equations of
// TIFF 6.0 section 21 in the fixed-point arithmetic libtiff's RGBA
// interface uses, so that the colours are those tiff2rgba and Pillow show:
//   R = Y + Cr (2 - 2 LumaRed)
//   B = Y + Cb (2 - 2 LumaBlue)
//   G = Y - (LumaBlue Cb (2 - 2 LumaBlue) + LumaRed Cr (2 - 2 LumaRed)) / LumaGreen
// each code first scaled between its ReferenceBlackWhite pair. Subsampled
// chroma is repeated over its block of pixels, as libtiff does.
#include <algorithm>

#include "codecs/tiff/tiffread.h"

namespace {

constexpr int kFractionBits = 16;
constexpr std::int32_t kHalf = 1 << (kFractionBits - 1);

// A coefficient of 0 to 2 in 16 fraction bits, rounded.
std::int32_t Fixed(float f) {
  const float fClamped = !(f >= 0.0f) ? 0.0f : f > 2.0f ? 2.0f : f;
  return static_cast<std::int32_t>(double{fClamped} * (1 << kFractionBits) + 0.5);
}

// f within lo..hi, NaN as lo.
float Within(float f, float lo, float hi) { return !(f >= lo) ? lo : f > hi ? hi : f; }

// A code scaled from black..white to 0..cRange, in single precision, kept
// within 32 times the range of a byte. The black code is taken whole, as
// libtiff takes it; one beyond a few times any code's range (or NaN) is
// taken as that bound, where libtiff's arithmetic overflows.
std::int32_t Scaled(int c, float fBlack, float fWhite, int cRange) {
  const float fSpan = fWhite != fBlack ? fWhite - fBlack : 1.0f;
  const std::int32_t iBlack = static_cast<std::int32_t>(Within(fBlack, -65536.0f, 65536.0f));
  const float f = static_cast<float>(c - iBlack) * static_cast<float>(cRange) / fSpan;
  return static_cast<std::int32_t>(Within(f, -128.0f * 32, 128.0f * 32));
}

BYTE Clamp255(std::int32_t i) { return static_cast<BYTE>(std::clamp<std::int32_t>(i, 0, 255)); }

}  // namespace

void BuildTIFFYCbCr(const float rgfLuma[3], const float rgfRefBW[6], TIFFYCBCR* pt) {
  const float fRed = 2 - 2 * rgfLuma[0], fBlue = 2 - 2 * rgfLuma[2];
  const std::int32_t iCrRed = Fixed(fRed), iCbBlue = Fixed(fBlue);
  const std::int32_t iCrGreen = -Fixed(rgfLuma[0] * fRed / rgfLuma[1]);
  const std::int32_t iCbGreen = -Fixed(rgfLuma[2] * fBlue / rgfLuma[1]);
  for (int i = 0; i < 256; i++) {
    const std::int32_t iCr = Scaled(i - 128, rgfRefBW[4] - 128.0f, rgfRefBW[5] - 128.0f, 127);
    const std::int32_t iCb = Scaled(i - 128, rgfRefBW[2] - 128.0f, rgfRefBW[3] - 128.0f, 127);
    pt->rgiCrRed[i] = (iCrRed * iCr + kHalf) >> kFractionBits;
    pt->rgiCbBlue[i] = (iCbBlue * iCb + kHalf) >> kFractionBits;
    pt->rgiCrGreen[i] = iCrGreen * iCr;
    pt->rgiCbGreen[i] = iCbGreen * iCb + kHalf;
    pt->rgiY[i] = Scaled(i, rgfRefBW[0], rgfRefBW[1], 255);
  }
}

void ExpandTIFFYCbCr(const TIFFIMAGE& im, const TIFFYCBCR& t, const BYTE* pbCoded, DWORD cRows, BYTE* pbRGB) {
  const DWORD h = im.wSubH, v = im.wSubV;
  const DWORD cUnits = (im.dwChunkWidth + h - 1) / h;
  const std::size_t cbUnit = std::size_t{h} * v + 2;
  for (DWORD y0 = 0; y0 < cRows; y0 += v) {
    const BYTE* pbUnit = pbCoded + std::size_t{y0 / v} * cUnits * cbUnit;
    for (DWORD k = 0; k < cUnits; k++, pbUnit += cbUnit) {
      const BYTE bCb = pbUnit[h * v], bCr = pbUnit[h * v + 1];
      const std::int32_t iRed = t.rgiCrRed[bCr], iBlue = t.rgiCbBlue[bCb];
      const std::int32_t iGreen = t.rgiCbGreen[bCb] + t.rgiCrGreen[bCr];
      for (DWORD dy = 0; dy < v && y0 + dy < cRows; dy++) {
        for (DWORD dx = 0; dx < h && k * h + dx < im.dwChunkWidth; dx++) {
          const std::int32_t iY = t.rgiY[pbUnit[dy * h + dx]];
          BYTE* pbOut = pbRGB + (std::size_t{y0} + dy) * im.cbChunkRow + (std::size_t{k} * h + dx) * 3;
          pbOut[0] = Clamp255(iY + iRed);
          pbOut[1] = Clamp255(iY + (iGreen >> kFractionBits));
          pbOut[2] = Clamp255(iY + iBlue);
        }
      }
    }
  }
}

std::uint64_t TIFFCodedBytes(const TIFFIMAGE& im, DWORD cRows) {
  if (!im.fYCbCr) return std::uint64_t{cRows} * im.cbChunkRow;
  const std::uint64_t cUnits = (im.dwChunkWidth + im.wSubH - 1) / im.wSubH;
  return (std::uint64_t{cRows} + im.wSubV - 1) / im.wSubV * cUnits * (std::uint64_t{im.wSubH} * im.wSubV + 2);
}
