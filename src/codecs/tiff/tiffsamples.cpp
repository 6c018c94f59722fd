// Samples of any depth the reader takes, one at a time, to 8 bits: the
// path of the depths that are not 8 or 16-bit unsigned integers.
#include <bit>
#include <cmath>
#include <limits>

#include "codecs/tiff/tiffread.h"
#include "frames/fileio.h"

namespace {

// Sample i of a row as a bit stream of cBits-bit samples, most significant
// bit first (cBits 1 to 16, so it lies within three bytes).
DWORD BitSample(const BYTE* pbRow, std::size_t i, DWORD cBits) {
  const std::size_t iBit = i * cBits;
  const BYTE* pb = pbRow + iBit / 8;
  const DWORD iShift = static_cast<DWORD>(iBit % 8);
  // The bytes the sample touches, no more (the last may end the row).
  const DWORD cBytes = (iShift + cBits + 7) / 8;
  DWORD dw = 0;
  for (DWORD k = 0; k < cBytes; k++) dw = dw << 8 | pb[k];
  return (dw >> (8 * cBytes - iShift - cBits)) & ((DWORD{1} << cBits) - 1);
}

// A floating-point sample of cbSample bytes (2 half precision, 3 the 24-bit
// format of libtiff and Photoshop: sign, 7 exponent bits biased by 63, 16
// fraction bits; 4 single, 8 double), in the file's byte order.
double FloatSample(const BYTE* pb, DWORD cbSample, bool fBigEndian) {
  std::uint64_t qw = 0;
  for (DWORD k = 0; k < cbSample; k++) qw = qw << 8 | pb[fBigEndian ? k : cbSample - 1 - k];
  switch (cbSample) {
    case 2:
    case 3: {
      // Sign, exponent and fraction of the small formats.
      const DWORD cFraction = cbSample == 2 ? 10 : 16;
      const DWORD cExponent = cbSample == 2 ? 5 : 7;
      const int iBias = cbSample == 2 ? 15 : 63;
      const DWORD dwFraction = static_cast<DWORD>(qw & ((std::uint64_t{1} << cFraction) - 1));
      const DWORD dwExponent = static_cast<DWORD>(qw >> cFraction) & ((1u << cExponent) - 1);
      const double dSign = (qw >> (cFraction + cExponent)) & 1 ? -1.0 : 1.0;
      if (dwExponent == (1u << cExponent) - 1)
        return dwFraction != 0 ? std::numeric_limits<double>::quiet_NaN()
                               : dSign * std::numeric_limits<double>::infinity();
      if (dwExponent == 0) return dSign * std::ldexp(dwFraction, 1 - iBias - static_cast<int>(cFraction));
      return dSign * std::ldexp(dwFraction + (1u << cFraction), static_cast<int>(dwExponent) - iBias -
                                                                    static_cast<int>(cFraction));
    }
    case 4:
      return std::bit_cast<float>(static_cast<std::uint32_t>(qw));
    default:
      return std::bit_cast<double>(qw);
  }
}

}  // namespace

void GatherTIFFSamples(const TIFFIMAGE& im, const BYTE* pbRow, DWORD iFirst, DWORD cStep, DWORD cCount, BYTE* pbOut,
                       DWORD cbOutStep) {
  const DWORD cBits = im.wBitsPerSample;
  const bool fSigned = im.wSampleFormat == 2;
  if (im.wSampleFormat == 3) {
    const DWORD cbSample = cBits / 8;
    for (DWORD k = 0; k < cCount; k++) {
      const std::size_t i = iFirst + std::size_t{k} * cStep;
      const double dLevel = (FloatSample(pbRow + i * cbSample, cbSample, im.fBigEndian) - im.dMin) * im.dScale;
      // NaN fails the first test, and is 0.
      pbOut[std::size_t{k} * cbOutStep] =
          !(dLevel > 0.0) ? 0 : dLevel >= 255.0 ? 255 : static_cast<BYTE>(dLevel + 0.5);
    }
    return;
  }
  if (cBits == 16 || cBits == 24 || cBits == 32) {
    // Whole bytes in the file's order: the high byte, its sign bit turned
    // for signed samples (which offsets them by half the range).
    const DWORD cbSample = cBits / 8;
    const DWORD ibHigh = im.fBigEndian ? 0 : cbSample - 1;
    const BYTE bSign = fSigned ? 0x80 : 0x00;
    for (DWORD k = 0; k < cCount; k++) {
      const std::size_t i = iFirst + std::size_t{k} * cStep;
      pbOut[std::size_t{k} * cbOutStep] = static_cast<BYTE>(pbRow[i * cbSample + ibHigh] ^ bSign);
    }
    return;
  }
  const DWORD dwSign = fSigned ? DWORD{1} << (cBits - 1) : 0;
  const DWORD dwMax = (DWORD{1} << cBits) - 1;
  for (DWORD k = 0; k < cCount; k++) {
    const DWORD v = BitSample(pbRow, iFirst + std::size_t{k} * cStep, cBits) ^ dwSign;
    pbOut[std::size_t{k} * cbOutStep] = static_cast<BYTE>(cBits >= 8 ? v >> (cBits - 8) : v * 255 / dwMax);
  }
}
