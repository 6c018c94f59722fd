// Where the runs of equal bytes start in 64 bytes of a PCX plane line, as
// the writer finds them: with SSE2 where the target has it (every x86-64),
// else eight bytes at a time in plain integer arithmetic. Both give the same
// mask; the tests hold them to it.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"

// Bit j set where byte j of the 8 at pb differs from the byte before it
// (little-endian order: byte j is bits 8j to 8j + 7 of the word).
inline DWORD PCXChangeMask8(const BYTE* pb) {
  std::uint64_t qw, qwBefore;
  std::memcpy(&qw, pb, 8);
  std::memcpy(&qwBefore, pb - 1, 8);
  const std::uint64_t qwDiff = qw ^ qwBefore;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  // The top bit of each byte: set exactly when the byte is not 0.
  const std::uint64_t qwNonZero = (((qwDiff & kLow7) + kLow7) | qwDiff) & ~kLow7;
  // Gathers the eight top bits into one byte, byte k's into bit k.
  return static_cast<DWORD>(((qwNonZero >> 7) * 0x0102040810204080u) >> 56);
}

// Bit j set where byte j of the 64 at pb differs from the byte before it;
// pb[-1] is read. Little-endian targets only.
inline std::uint64_t PCXRunStarts64Portable(const BYTE* pb) {
  std::uint64_t qwStarts = 0;
  for (DWORD k = 0; k < 8; k++) qwStarts |= std::uint64_t{PCXChangeMask8(pb + 8 * k)} << (8 * k);
  return qwStarts;
}

// The same, sixteen bytes against the sixteen before them per compare where
// SSE2 is there.
inline std::uint64_t PCXRunStarts64(const BYTE* pb) {
#if defined(__SSE2__)
  std::uint64_t qwStarts = 0;
  for (DWORD k = 0; k < 4; k++) {
    const BYTE* pbPart = pb + 16 * k;
    const __m128i vSame = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pbPart)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(pbPart - 1)));
    qwStarts |= std::uint64_t{~static_cast<DWORD>(_mm_movemask_epi8(vSame)) & 0xFFFFu} << (16 * k);
  }
  return qwStarts;
#else
  return PCXRunStarts64Portable(pb);
#endif
}
