// The fix-ups of a chunk's bytes: FillOrder 2 before decoding, Predictor 2
// after it.
#include <array>
#include <cstring>

#include "codecs/tiff/tiffdecode.h"
#include "frames/fileio.h"

namespace {

// Works in place on the bytes of a chunk. Bit reversal goes through a 256-entry table built at
// compile time, so 0x06 becomes 0x60. The two predictor routines turn stored differences back into
// values by running sums that restart on each row, so rows do not depend on one another.
constexpr std::array<BYTE, 256> MakeReversedBits() {
  std::array<BYTE, 256> rgb{};
  for (unsigned i = 0; i < 256; i++) {
    unsigned r = 0;
    for (unsigned bit = 0; bit < 8; bit++)
      if (i & (1u << bit)) r |= 0x80u >> bit;
    rgb[i] = static_cast<BYTE>(r);
  }
  return rgb;
}
constexpr std::array<BYTE, 256> kReversedBits = MakeReversedBits();

}  // namespace

void ReverseTIFFBits(BYTE* pb, DWORD cb) {
  for (DWORD i = 0; i < cb; i++) pb[i] = kReversedBits[pb[i]];
}

// Samples are cSamples apart, so each channel sums only with itself, and the first pixel of a row
// is kept as stored. Going left to right matters: the value added must already be restored. Any
// depth other than 8 or 32 is taken as 16 bits.
void UndoTIFFPredictor(BYTE* pb, DWORD cbRow, DWORD cRows, DWORD cSamples, WORD wBitsPerSample, bool fBigEndian) {
  for (DWORD y = 0; y < cRows; y++) {
    BYTE* pbRow = pb + std::size_t{y} * cbRow;
    if (wBitsPerSample == 8) {
      for (DWORD i = cSamples; i < cbRow; i++) pbRow[i] = static_cast<BYTE>(pbRow[i] + pbRow[i - cSamples]);
      continue;
    }
    if (wBitsPerSample == 32) {
      // 32-bit samples, summed modulo 2^32 in the file's order.
      const DWORD cValues = cbRow / 4;
      for (DWORD i = cSamples; i < cValues; i++) {
        const DWORD dwSum = GetU32(pbRow + 4 * i, fBigEndian) + GetU32(pbRow + 4 * (i - cSamples), fBigEndian);
        for (DWORD k = 0; k < 4; k++)
          pbRow[4 * i + k] = static_cast<BYTE>(dwSum >> (fBigEndian ? 24 - 8 * k : 8 * k));
      }
      continue;
    }
    // 16-bit samples, summed as numbers and stored back in the file's order.
    const DWORD cValues = cbRow / 2;
    for (DWORD i = cSamples; i < cValues; i++) {
      // Only the low 16 bits are stored, so sums wrap: 0xFFFF + 0x0002 gives 0x0001.
      const DWORD dwSum = DWORD{GetU16(pbRow + 2 * i, fBigEndian)} + GetU16(pbRow + 2 * (i - cSamples), fBigEndian);
      if (fBigEndian) {
        pbRow[2 * i] = static_cast<BYTE>(dwSum >> 8);
        pbRow[2 * i + 1] = static_cast<BYTE>(dwSum);
      } else {
        pbRow[2 * i] = static_cast<BYTE>(dwSum);
        pbRow[2 * i + 1] = static_cast<BYTE>(dwSum >> 8);
      }
    }
  }
}

// cbSample must not be 0, and pbScratch must hold cbRow bytes.
void UndoTIFFFloatPredictor(BYTE* pb, DWORD cbRow, DWORD cRows, DWORD cSamples, DWORD cbSample, bool fBigEndian,
                            BYTE* pbScratch) {
  const DWORD cValues = cbRow / cbSample;
  for (DWORD y = 0; y < cRows; y++) {
    BYTE* pbRow = pb + std::size_t{y} * cbRow;
    // The byte sums run across the whole row, over plane boundaries, before the planes are
    // interleaved.
    for (DWORD i = cSamples; i < cbRow; i++) pbRow[i] = static_cast<BYTE>(pbRow[i] + pbRow[i - cSamples]);
    // Interleaving in place would overwrite plane bytes not yet read. With 10 little-endian values
    // of 4 bytes, scratch byte 2 lands at row byte 11.
    std::memcpy(pbScratch, pbRow, cbRow);
    // Plane k holds byte k of every sample, the most significant first.
    for (DWORD i = 0; i < cValues; i++)
      for (DWORD k = 0; k < cbSample; k++)
        pbRow[std::size_t{i} * cbSample + (fBigEndian ? k : cbSample - 1 - k)] = pbScratch[std::size_t{k} * cValues + i];
  }
}
