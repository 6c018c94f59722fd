// The encoders of a PCX plane line: portable ones, one with SSSE3 shuffles
// and one with AVX-512 compresses, all giving the same bytes.
#include "codecs/pcx/pcxline.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "codecs/pcx/pcxruns.h"

namespace {

// Appends the run of cRun bytes of value b as the greedy encoding has it:
// pieces of 63 from its start, then the rest; a piece of one byte below 0xC0
// as itself, any other as a count byte and the value. Both bytes of a pair
// are stored either way (the buffer holds two per byte), the second kept
// only for a pair.
inline DWORD PutRun(LPBYTE lpBuffer, DWORD cbOut, BYTE b, DWORD cRun) {
  while (cRun > 63) {
    lpBuffer[cbOut] = 0xFF;
    lpBuffer[cbOut + 1] = b;
    cbOut += 2;
    cRun -= 63;
  }
  const DWORD fPair = static_cast<DWORD>(cRun > 1) | static_cast<DWORD>(b >= 0xC0);
  lpBuffer[cbOut] = static_cast<BYTE>(b ^ ((b ^ (0xC0 | cRun)) & (0u - fPair)));
  lpBuffer[cbOut + 1] = b;
  return cbOut + 1 + fPair;
}

// The bytes of qw that are 0xFF.
inline int CountFullGroups(std::uint64_t qw) {
  const std::uint64_t qwNot = ~qw;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  // The top bit of each byte of qwNot: set exactly when the byte is not 0.
  const std::uint64_t qwNonZero = (((qwNot & kLow7) + kLow7) | qwNot) & ~kLow7;
  // Their count, summed into the top byte (no popcount instruction in the
  // base instruction set).
  return 8 - static_cast<int>(((qwNonZero >> 7) * 0x0101010101010101u) >> 56);
}

// The portable encoders: the line taken as its runs of equal bytes (found
// 64 bytes at a time from where the bytes change), each encoded as the
// greedy encoding does.
template <bool kGroups>
DWORD EncodeLine(const BYTE* lpLine, UINT cbCount, LPBYTE lpBuffer) {
  DWORD cbOut = 0;
  DWORD xRun = 0;  // where the current run starts
  for (DWORD xBase = 0; xBase < cbCount; xBase += 64) {
    // Bit j: byte xBase + j starts a run (the line's first byte does not
    // end one); bytes past the line take no part.
    std::uint64_t qwStarts = 0;
    if (std::endian::native == std::endian::little && xBase > 0 && xBase + 64 <= cbCount) {
      qwStarts = PCXRunStarts64(lpLine + xBase);
    } else {
      const DWORD cb = cbCount - xBase < 64 ? cbCount - xBase : 64;
      for (DWORD j = xBase == 0 ? 1 : 0; j < cb; j++)
        if (lpLine[xBase + j] != lpLine[xBase + j - 1]) qwStarts |= std::uint64_t{1} << j;
    }
    // Where most groups of eight bytes have every byte start a run (the
    // planes of a 24-bit photograph, with kGroups), by groups: in such a
    // group the run before it ends and its first seven bytes are runs of
    // one, stored as they are at once when none is 0xC0 or above. Elsewhere
    // run by run.
    if (!kGroups || CountFullGroups(qwStarts) < 5) {
      while (qwStarts != 0) {
        const DWORD x = xBase + static_cast<DWORD>(std::countr_zero(qwStarts));
        qwStarts &= qwStarts - 1;
        cbOut = PutRun(lpBuffer, cbOut, lpLine[xRun], x - xRun);
        xRun = x;
      }
      continue;
    }
    for (DWORD g = 0; g < 64 && (qwStarts >> g) != 0; g += 8) {
      const DWORD x0 = xBase + g;
      DWORD dwStarts = static_cast<DWORD>(qwStarts >> g) & 0xFF;
      if (dwStarts == 0xFF && std::endian::native == std::endian::little && x0 + 8 <= cbCount) {
        std::uint64_t qw;
        std::memcpy(&qw, lpLine + x0, 8);
        cbOut = PutRun(lpBuffer, cbOut, lpLine[xRun], x0 - xRun);
        if ((qw & (qw << 1) & 0x0080808080808080u) == 0) {
          std::memcpy(lpBuffer + cbOut, &qw, 8);  // the eighth byte is overwritten later
          cbOut += 7;
        } else {
          // Each a run of one, as PutRun has it: the byte, or 0xC1 and the
          // byte for one of 0xC0 or above; without a branch on which.
          for (DWORD j = 0; j < 7; j++) {
            const BYTE b = static_cast<BYTE>(qw >> (8 * j));
            const DWORD fPair = b >= 0xC0;
            lpBuffer[cbOut] = fPair != 0 ? BYTE{0xC1} : b;
            lpBuffer[cbOut + 1] = b;
            cbOut += 1 + fPair;
          }
        }
        xRun = x0 + 7;
        continue;
      }
      while (dwStarts != 0) {
        const DWORD x = x0 + static_cast<DWORD>(std::countr_zero(dwStarts));
        dwStarts &= dwStarts - 1;
        cbOut = PutRun(lpBuffer, cbOut, lpLine[xRun], x - xRun);
        xRun = x;
      }
    }
  }
  if (cbCount > 0) cbOut = PutRun(lpBuffer, cbOut, lpLine[xRun], cbCount - xRun);
  return cbOut;
}

#if PICTRAIN_PCX_SSSE3
// For each 8-bit mask, the shuffle that packs the bytes it keeps (bit k
// for byte k) to the front, in order, and their count.
struct PACKTABLE {
  std::uint64_t rgqwShuffle[256];
  BYTE rgcb[256];
};

constexpr PACKTABLE MakePackTable() {
  PACKTABLE t{};
  for (unsigned m = 0; m < 256; m++) {
    unsigned n = 0;
    for (unsigned j = 0; j < 8; j++)
      if ((m >> j) & 1) t.rgqwShuffle[m] |= std::uint64_t{j} << (8 * n++);
    t.rgcb[m] = static_cast<BYTE>(n);
  }
  return t;
}

constexpr PACKTABLE kPack = MakePackTable();

// Stores the bytes of v that the 16-bit mask m keeps, in order, at pbOut
// (16 bytes are stored); their count.
[[gnu::target("ssse3")]] inline DWORD PackBytes(__m128i v, DWORD m, BYTE* pbOut) {
  const DWORD mLo = m & 0xFF, mHi = m >> 8;
  const __m128i vShuffle =
      _mm_set_epi64x(static_cast<long long>(kPack.rgqwShuffle[mHi] + 0x0808080808080808u),
                     static_cast<long long>(kPack.rgqwShuffle[mLo]));
  const __m128i vPacked = _mm_shuffle_epi8(v, vShuffle);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(pbOut), vPacked);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(pbOut + kPack.rgcb[mLo]), _mm_srli_si128(vPacked, 8));
  return DWORD{kPack.rgcb[mLo]} + kPack.rgcb[mHi];
}

// Sixteen bytes a step, each run encoded at its last byte: a byte that
// ends a run gives its run's head (the byte itself for one below 0xC0
// alone, else 0xC0 | length) and, for a pair, the value; every other byte
// gives nothing. The heads and values are interleaved and the bytes kept
// packed with a shuffle. A run's length is the distance back to its start,
// found by a running maximum of the start places across the sixteen (the
// run still open from the step before counts from its start). A step with
// a run of more than 63 ending in it (pieces of 63), or following one
// still open that long, goes run by run.
[[gnu::target("ssse3")]] DWORD EncodeLineSSSE3(const BYTE* lpLine, UINT cbCount, LPBYTE lpOut) {
  const __m128i vPlace64 = _mm_setr_epi8(64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79);
  const __m128i vPlace65 = _mm_add_epi8(vPlace64, _mm_set1_epi8(1));
  const __m128i vHigh = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i vOne = _mm_set1_epi8(1);
  const __m128i vMaxPiece = _mm_set1_epi8(63);
  const __m128i vAllOnes = _mm_set1_epi8(-1);
  DWORD cbOut = 0;
  DWORD xRun = 0;  // where the open run starts: every run before it is encoded
  DWORD x0 = 1;
  for (; x0 + 17 <= cbCount; x0 += 16) {
    const BYTE* pb = lpLine + x0;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
    const __m128i vSameAsPrev = _mm_cmpeq_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb - 1)));
    // Sixteen bytes inside one run (flat colour) start and end nothing.
    const DWORD dwSameAsPrev = static_cast<DWORD>(_mm_movemask_epi8(vSameAsPrev));
    if (dwSameAsPrev == 0xFFFF) continue;
    const __m128i vSameAsNext = _mm_cmpeq_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 1)));
    // A run ending just before the sixteen is encoded first: those ending
    // in them are the step's.
    DWORD dOpen = x0 - xRun;
    if (dOpen != 0 && (dwSameAsPrev & 1) == 0) {
      cbOut = PutRun(lpOut, cbOut, lpLine[xRun], dOpen);
      xRun = x0;
      dOpen = 0;
    }
    if (dOpen <= 63) {
      // 64 + the place of the start of each byte's run (64 - dOpen for
      // the open run).
      __m128i vStart = _mm_andnot_si128(vSameAsPrev, vPlace64);
      vStart = _mm_max_epu8(vStart, _mm_cvtsi32_si128(static_cast<int>(64 - dOpen)));
      vStart = _mm_max_epu8(vStart, _mm_slli_si128(vStart, 1));
      vStart = _mm_max_epu8(vStart, _mm_slli_si128(vStart, 2));
      vStart = _mm_max_epu8(vStart, _mm_slli_si128(vStart, 4));
      vStart = _mm_max_epu8(vStart, _mm_slli_si128(vStart, 8));
      const __m128i vLength = _mm_sub_epi8(vPlace65, vStart);  // 1 to 80
      const __m128i vEnd = _mm_xor_si128(vSameAsNext, vAllOnes);
      if (_mm_movemask_epi8(_mm_and_si128(vEnd, _mm_cmpgt_epi8(vLength, vMaxPiece))) == 0) {
        const __m128i vIsHigh = _mm_cmpeq_epi8(_mm_max_epu8(v, vHigh), v);
        const __m128i vAsItself = _mm_andnot_si128(vIsHigh, _mm_cmpeq_epi8(vLength, vOne));
        const __m128i vHead =
            _mm_or_si128(_mm_and_si128(vAsItself, v), _mm_andnot_si128(vAsItself, _mm_or_si128(vLength, vHigh)));
        const __m128i vKeepValue = _mm_andnot_si128(vAsItself, vEnd);
        const DWORD mLo = static_cast<DWORD>(_mm_movemask_epi8(_mm_unpacklo_epi8(vEnd, vKeepValue)));
        const DWORD mHi = static_cast<DWORD>(_mm_movemask_epi8(_mm_unpackhi_epi8(vEnd, vKeepValue)));
        cbOut += PackBytes(_mm_unpacklo_epi8(vHead, v), mLo, lpOut + cbOut);
        cbOut += PackBytes(_mm_unpackhi_epi8(vHead, v), mHi, lpOut + cbOut);
        // The run open after the sixteen: from the next byte, or the last
        // byte's run going on.
        if (_mm_movemask_epi8(vSameAsNext) & 0x8000)
          xRun = x0 + (static_cast<DWORD>(_mm_extract_epi16(vStart, 7)) >> 8) - 64;
        else
          xRun = x0 + 16;
        continue;
      }
    }
    // Run by run: each start ends the open run (one starting at x0 is open
    // already).
    DWORD dwStarts = ~dwSameAsPrev & 0xFFFE;
    for (; dwStarts != 0; dwStarts &= dwStarts - 1) {
      const DWORD x = x0 + static_cast<DWORD>(std::countr_zero(dwStarts));
      cbOut = PutRun(lpOut, cbOut, lpLine[xRun], x - xRun);
      xRun = x;
    }
  }
  for (; x0 < cbCount; x0++) {
    if (x0 != xRun && lpLine[x0] != lpLine[x0 - 1]) {
      cbOut = PutRun(lpOut, cbOut, lpLine[xRun], x0 - xRun);
      xRun = x0;
    }
  }
  if (cbCount > 0) cbOut = PutRun(lpOut, cbOut, lpLine[xRun], cbCount - xRun);
  return cbOut;
}
#endif

#if PICTRAIN_PCX_AVX512
// The byte places 64 + j of a 64-byte block, and the orders that interleave
// two vectors' first (then last) 32 bytes, a byte of the first before each
// of the second.
struct AVX512TABLES {
  alignas(64) BYTE rgbPlace64[64];
  alignas(64) BYTE rgbInterleaveLo[64];
  alignas(64) BYTE rgbInterleaveHi[64];
};

constexpr AVX512TABLES MakeAVX512Tables() {
  AVX512TABLES t{};
  for (unsigned j = 0; j < 64; j++) {
    t.rgbPlace64[j] = static_cast<BYTE>(64 + j);
    t.rgbInterleaveLo[j] = static_cast<BYTE>(j / 2 + (j % 2 ? 64 : 0));
    t.rgbInterleaveHi[j] = static_cast<BYTE>(32 + j / 2 + (j % 2 ? 64 : 0));
  }
  return t;
}

constexpr AVX512TABLES kAVX512 = MakeAVX512Tables();

#define PICTRAIN_PCX_AVX512_TARGET "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt,lzcnt"

// Sixty-four bytes a step, as the runs ending in them: the byte compress
// lines up the places where runs end (a byte unlike the next), their values
// and the places where runs start (the open run's start first), so that run
// k's length is its end's place + 1 less its start's. Each run gives a count
// byte (0xC0 | length; kept unless the run is one byte below 0xC0) and its
// value, interleaved by a permute and packed by one more compress. A block
// inside one run starts and ends nothing; a block with a run of more than
// 63 ending in it (pieces of 63), or following one still open that long,
// goes run by run. The line's last block is read with masked loads, which
// touch no byte past the line.
[[gnu::target(PICTRAIN_PCX_AVX512_TARGET)]] DWORD EncodeLineAVX512(const BYTE* lpLine, UINT cbCount, LPBYTE lpOut) {
  const __m512i vPlace64 = _mm512_load_si512(kAVX512.rgbPlace64);
  const __m512i vPlace65 = _mm512_add_epi8(vPlace64, _mm512_set1_epi8(1));
  const __m512i vInterleaveLo = _mm512_load_si512(kAVX512.rgbInterleaveLo);
  const __m512i vInterleaveHi = _mm512_load_si512(kAVX512.rgbInterleaveHi);
  const __m512i vHigh = _mm512_set1_epi8(static_cast<char>(0xC0));
  const __m512i vOne = _mm512_set1_epi8(1);
  const __m512i vMaxPiece = _mm512_set1_epi8(63);
  constexpr std::uint64_t kEven = 0x5555555555555555u;
  DWORD cbOut = 0;
  DWORD xRun = 0;  // where the open run starts: every run before it is encoded
  for (DWORD x0 = 0; x0 < cbCount; x0 += 64) {
    const BYTE* pb = lpLine + x0;
    const bool fLineEnd = cbCount - x0 <= 64;
    // Bit j: byte x0 + j is in the line / ends a run / starts one.
    std::uint64_t qwIn, qwEnds;
    __m512i v;
    if (!fLineEnd) {
      qwIn = ~std::uint64_t{0};
      v = _mm512_loadu_si512(pb);
      qwEnds = _mm512_cmpneq_epi8_mask(v, _mm512_loadu_si512(pb + 1));
    } else {
      // The line's last byte ends its run.
      const DWORD cb = cbCount - x0;
      qwIn = _bzhi_u64(~std::uint64_t{0}, cb);
      v = _mm512_maskz_loadu_epi8(qwIn, pb);
      const __m512i vNext = _mm512_maskz_loadu_epi8(qwIn >> 1, pb + 1);
      qwEnds = (_mm512_cmpneq_epi8_mask(v, vNext) | (std::uint64_t{1} << (cb - 1))) & qwIn;
    }
    // A byte after one that ends a run starts one; so does the line's first.
    const std::uint64_t qwFirstStarts = x0 == 0 || pb[0] != pb[-1];
    const std::uint64_t qwStarts = ((qwEnds << 1) | qwFirstStarts) & qwIn;
    if (qwStarts == 0 && !fLineEnd) continue;
    // A run ending just before the block (after blocks inside it) is
    // encoded first: those ending in it are the step's.
    DWORD dOpen = x0 - xRun;
    if (dOpen != 0 && qwFirstStarts != 0) {
      cbOut = PutRun(lpOut, cbOut, lpLine[xRun], dOpen);
      xRun = x0;
      dOpen = 0;
    }
    if (dOpen <= 63) {
      // Run k (k below cRuns, in the order they end): 64 + its start's
      // place, 65 + its end's, its value.
      const __m512i vPlace = _mm512_mask_mov_epi8(vPlace64, 1, _mm512_set1_epi8(static_cast<char>(64 - dOpen)));
      const __m512i vStart = _mm512_maskz_compress_epi8(qwStarts | 1, vPlace);
      const __m512i vEnd = _mm512_maskz_compress_epi8(qwEnds, vPlace65);
      const __m512i vValue = _mm512_maskz_compress_epi8(qwEnds, v);
      const DWORD cRuns = static_cast<DWORD>(std::popcount(qwEnds));
      const std::uint64_t qwRuns = _bzhi_u64(~std::uint64_t{0}, cRuns);
      const __m512i vLength = _mm512_sub_epi8(vEnd, vStart);  // 1 to 127
      if (_mm512_mask_cmpgt_epu8_mask(qwRuns, vLength, vMaxPiece) == 0) {
        // A count byte, unless the run is one byte below 0xC0.
        const std::uint64_t qwPairs = _mm512_mask_cmpneq_epi8_mask(qwRuns, vLength, vOne) |
                                      _mm512_mask_cmpge_epu8_mask(qwRuns, vValue, vHigh);
        const __m512i vCount = _mm512_or_si512(vLength, vHigh);
        // Count k at byte 2k, value k at 2k + 1, for runs 0-31 and 32-63.
        const __m512i vLo = _mm512_permutex2var_epi8(vCount, vInterleaveLo, vValue);
        const __m512i vHi = _mm512_permutex2var_epi8(vCount, vInterleaveHi, vValue);
        const std::uint64_t qwKeepLo = _pdep_u64(qwPairs, kEven) | _pdep_u64(qwRuns, ~kEven);
        const std::uint64_t qwKeepHi = _pdep_u64(qwPairs >> 32, kEven) | _pdep_u64(qwRuns >> 32, ~kEven);
        _mm512_storeu_si512(lpOut + cbOut, _mm512_maskz_compress_epi8(qwKeepLo, vLo));
        cbOut += static_cast<DWORD>(std::popcount(qwKeepLo));
        _mm512_storeu_si512(lpOut + cbOut, _mm512_maskz_compress_epi8(qwKeepHi, vHi));
        cbOut += static_cast<DWORD>(std::popcount(qwKeepHi));
        // The run open after the block: from the next byte, or the last
        // start's run going on (chosen without a branch: on a photograph
        // either is as likely; a block at the line's end leaves none).
        const DWORD xLastStart = x0 + 63 - static_cast<DWORD>(std::countl_zero(qwStarts | 1));
        xRun = (qwEnds >> 63) != 0 ? x0 + 64 : xLastStart;
        if (fLineEnd) xRun = cbCount;
        continue;
      }
    }
    // Run by run: each start ends the open run (one starting at x0 is open
    // already).
    for (std::uint64_t qw = qwStarts & ~std::uint64_t{1}; qw != 0; qw &= qw - 1) {
      const DWORD x = x0 + static_cast<DWORD>(std::countr_zero(qw));
      cbOut = PutRun(lpOut, cbOut, lpLine[xRun], x - xRun);
      xRun = x;
    }
  }
  if (xRun < cbCount) cbOut = PutRun(lpOut, cbOut, lpLine[xRun], cbCount - xRun);
  return cbOut;
}
#endif

}  // namespace

DWORD EncodePCXLinePortable(const BYTE* lpLine, UINT cbCount, LPBYTE lpOut) {
  return EncodeLine<false>(lpLine, cbCount, lpOut);
}

DWORD EncodePCXLineMostlySingles(const BYTE* lpLine, UINT cbCount, LPBYTE lpOut) {
  return EncodeLine<true>(lpLine, cbCount, lpOut);
}

bool PCXHaveSSSE3() {
#if PICTRAIN_PCX_SSSE3
  static const bool fHave = __builtin_cpu_supports("ssse3");
  return fHave;
#else
  return false;
#endif
}

PCXLINEENCODER PCXLineEncoderSSSE3() {
#if PICTRAIN_PCX_SSSE3
  if (PCXHaveSSSE3()) return EncodeLineSSSE3;
#endif
  return nullptr;
}

bool PCXHaveAVX512() {
#if PICTRAIN_PCX_AVX512
  static const bool fHave = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                            __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
                            __builtin_cpu_supports("popcnt");
  return fHave;
#else
  return false;
#endif
}

PCXLINEENCODER PCXLineEncoderAVX512() {
#if PICTRAIN_PCX_AVX512
  if (PCXHaveAVX512()) return EncodeLineAVX512;
#endif
  return nullptr;
}

PCXLINEENCODER PickPCXLineEncoder(bool fMostlySingles) {
  const PCXLINEENCODER pfnAVX512 = PCXLineEncoderAVX512();
  if (pfnAVX512 != nullptr) return pfnAVX512;
  const PCXLINEENCODER pfnSSSE3 = PCXLineEncoderSSSE3();
  if (pfnSSSE3 != nullptr) return pfnSSSE3;
  return fMostlySingles ? EncodePCXLineMostlySingles : EncodePCXLinePortable;
}
