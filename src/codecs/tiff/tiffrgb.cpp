// The 24-bit pixel order turned round, R, G, B to B, G, R and back, for the
// reader's rows and the writer's: five pixels a step where SSE2 is there
// (every x86-64), one at a time for the rest.
#include <cstring>

#include "codecs/tiff/tiffint.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void SwapTIFFRGB(const BYTE* pbIn, BYTE* pbOut, DWORD cPixels) {
  DWORD x = 0;
#if defined(__SSE2__)
  // 16 bytes loaded and stored, 15 of them (five pixels) right: the 16th is
  // the next step's first. At least six pixels must remain, so that the 16
  // bytes lie within both rows.
  const __m128i kFirst = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
  const __m128i kMiddle = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, -1);
  const __m128i kLast = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
  for (; x + 6 <= cPixels; x += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pbIn + 3 * std::size_t{x}));
    const __m128i vOut = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), kFirst),
                                                   _mm_and_si128(v, kMiddle)),
                                      _mm_and_si128(_mm_slli_si128(v, 2), kLast));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pbOut + 3 * std::size_t{x}), vOut);
  }
#endif
  for (; x < cPixels; x++) {
    const BYTE* pb = pbIn + 3 * std::size_t{x};
    BYTE* pbTo = pbOut + 3 * std::size_t{x};
    const BYTE b0 = pb[0], b1 = pb[1], b2 = pb[2];
    pbTo[0] = b2;
    pbTo[1] = b1;
    pbTo[2] = b0;
  }
}
