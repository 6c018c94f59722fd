// CIE L*a*b* (PhotometricInterpretation 8) to RGB as libtiff's RGBA
// interface turns it, in its single-precision steps, so that the colours
// are tiff2rgba's: L*a*b* to XYZ against the white point (WhitePoint, D50
// when absent), then through the sRGB display's matrix and a 2.4 gamma
// table of 1,500 steps.
#include <algorithm>
#include <cmath>

#include "codecs/tiff/tiffread.h"
#include "frames/fileio.h"

namespace {

// The sRGB display libtiff assumes: XYZ to luminance, the light of white
// (100) and of black (1), and the gamma.
constexpr float kDisplayMatrix[3][3] = {
    {3.2410f, -1.5374f, -0.4986f}, {-0.9692f, 1.8760f, 0.0416f}, {0.0556f, -0.2040f, 1.0570f}};
constexpr float kWhiteLight = 100.0f, kBlackLight = 1.0f, kGamma = 2.4f;

// L in 0 to 100 and a*, b* to XYZ.
void LabToXYZ(const TIFFLAB& t, float L, float a, float b, float* pX, float* pY, float* pZ) {
  float cby;
  if (L < 8.856f) {
    *pY = (L * t.fY0) / 903.292f;
    cby = 7.787f * (*pY / t.fY0) + 16.0f / 116.0f;
  } else {
    cby = (L + 16.0f) / 116.0f;
    *pY = t.fY0 * cby * cby * cby;
  }
  float f = a / 500.0f + cby;
  *pX = f < 0.2069f ? t.fX0 * (f - 0.13793f) / 7.787f : t.fX0 * f * f * f;
  f = cby - b / 200.0f;
  *pZ = f < 0.2069f ? t.fZ0 * (f - 0.13793f) / 7.787f : t.fZ0 * f * f * f;
}

// One colour from its luminance: the step of the gamma table, rounded.
BYTE Level(const TIFFLAB& t, float fLight) {
  // Within black..white; NaN (from a white point of no sense) as black.
  fLight = !(fLight >= kBlackLight) ? kBlackLight : std::min(fLight, kWhiteLight);
  const std::size_t i = std::min<std::size_t>(kTIFFLabSteps, static_cast<std::size_t>((fLight - kBlackLight) / t.fStep));
  const float f = t.rgfLevel[i];
  return static_cast<BYTE>(std::min<std::uint32_t>(255, static_cast<std::uint32_t>(f > 0 ? f + 0.5f : f - 0.5f)));
}

}  // namespace

void BuildTIFFLab(const float rgfWhitePoint[2], TIFFLAB* pt) {
  pt->fY0 = 100.0f;
  pt->fX0 = rgfWhitePoint[0] / rgfWhitePoint[1] * pt->fY0;
  pt->fZ0 = (1.0f - rgfWhitePoint[0] - rgfWhitePoint[1]) / rgfWhitePoint[1] * pt->fY0;
  pt->fStep = (kWhiteLight - kBlackLight) / static_cast<float>(kTIFFLabSteps);
  const double dInverse = 1.0 / double{kGamma};
  for (std::size_t i = 0; i <= kTIFFLabSteps; i++)
    pt->rgfLevel[i] = 255.0f * static_cast<float>(std::pow(double(i) / kTIFFLabSteps, dInverse));
}

void ConvertTIFFLabRow(const TIFFIMAGE& im, const TIFFLAB& t, const BYTE* pbRow, DWORD cPixels, BYTE* pbDest) {
  for (DWORD x = 0; x < cPixels; x++) {
    float L, a, b;
    if (im.wBitsPerSample == 8) {
      const BYTE* p = pbRow + 3 * std::size_t{x};
      L = static_cast<float>(p[0]) * 100.0f / 255.0f;
      a = static_cast<float>(static_cast<signed char>(p[1]));
      b = static_cast<float>(static_cast<signed char>(p[2]));
    } else {
      // 16 bits: L over 0 to 65,535, a* and b* 256 times their value.
      const BYTE* p = pbRow + 6 * std::size_t{x};
      L = static_cast<float>(GetU16(p, im.fBigEndian)) * 100.0f / 65535.0f;
      a = static_cast<float>(static_cast<std::int16_t>(GetU16(p + 2, im.fBigEndian))) / 256.0f;
      b = static_cast<float>(static_cast<std::int16_t>(GetU16(p + 4, im.fBigEndian))) / 256.0f;
    }
    float X, Y, Z;
    LabToXYZ(t, L, a, b, &X, &Y, &Z);
    const float* m = &kDisplayMatrix[0][0];
    BYTE* pbOut = pbDest + 3 * std::size_t{x};
    pbOut[2] = Level(t, m[0] * X + m[1] * Y + m[2] * Z);
    pbOut[1] = Level(t, m[3] * X + m[4] * Y + m[5] * Z);
    pbOut[0] = Level(t, m[6] * X + m[7] * Y + m[8] * Z);
  }
}
