// Samples of any depth the reader takes, one at a time, to 8 bits: the
// path of the depths that are not 8 or 16-bit unsigned integers.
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

}  // namespace

void GatherTIFFSamples(const TIFFIMAGE& im, const BYTE* pbRow, DWORD iFirst, DWORD cStep, DWORD cCount, BYTE* pbOut,
                       DWORD cbOutStep) {
  const DWORD cBits = im.wBitsPerSample;
  const bool fSigned = im.wSampleFormat == 2;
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
