// PCX writer: version 5, run-length encoded. 8-bit frames become one plane
// followed by a 256-colour palette block; 24-bit frames three planes (red,
// green, blue), each plane line encoded by itself.
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>


#include "codecs/pcx/pcx.h"
#include "codecs/pcx/pcxformat.h"
#include "codecs/pcx/pcxline.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

// The header's coordinates and line count are 16-bit.
constexpr LONG kMaxDimension = 65535;

// The least the writer gathers before a write: well past the file's own
// buffer (32 KB), so that each write goes to the file directly, and small
// enough to stay in the processor's second-level cache.
constexpr DWORD kWriteChunk = 128 * 1024;
static_assert(kWriteChunk >= kPCXPaletteBlockSize);

// Bytes 3x + 2, 3x + 1 and 3x of the row into byte x of the red, green and
// blue planes, four pixels (12 bytes) at a time where the row allows: none
// of the four arrays overlaps another.
void GatherPlanes(const BYTE* __restrict pbRow, BYTE* __restrict pbRed, BYTE* __restrict pbGreen,
                  BYTE* __restrict pbBlue, DWORD cPixels, DWORD x = 0) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 4 <= cPixels; x += 4) {
      std::uint64_t qw;
      std::uint32_t dw;
      std::memcpy(&qw, pbRow + 3 * x, 8);
      std::memcpy(&dw, pbRow + 3 * x + 8, 4);
      // Pixel k's blue, green, red at bits 24k, 24k + 8, 24k + 16 of the 96.
      const std::uint32_t dwBlue = static_cast<std::uint32_t>((qw & 0xFF) | ((qw >> 16) & 0xFF00) |
                                                              ((qw >> 32) & 0xFF0000)) |
                                   ((dw << 16) & 0xFF000000u);
      const std::uint32_t dwGreen = static_cast<std::uint32_t>(((qw >> 8) & 0xFF) | ((qw >> 24) & 0xFF00) |
                                                               ((qw >> 40) & 0xFF0000)) |
                                    ((dw << 8) & 0xFF000000u);
      const std::uint32_t dwRed = static_cast<std::uint32_t>(((qw >> 16) & 0xFF) | ((qw >> 32) & 0xFF00)) |
                                  ((dw << 16) & 0xFF0000u) | (dw & 0xFF000000u);
      std::memcpy(pbBlue + x, &dwBlue, 4);
      std::memcpy(pbGreen + x, &dwGreen, 4);
      std::memcpy(pbRed + x, &dwRed, 4);
    }
  }
  for (; x < cPixels; x++) {
    pbBlue[x] = pbRow[3 * x];
    pbGreen[x] = pbRow[3 * x + 1];
    pbRed[x] = pbRow[3 * x + 2];
  }
}

// Asks for the cbRow bytes at pbRow to be brought into the cache, a line
// (64 bytes) at a time, without waiting for them.
inline void PrefetchRow(const BYTE* pbRow, DWORD cbRow) {
#if defined(__GNUC__) || defined(__clang__)
  for (DWORD off = 0; off < cbRow; off += 64) __builtin_prefetch(pbRow + off);
#else
  (void)pbRow;
  (void)cbRow;
#endif
}

#if PICTRAIN_PCX_SSSE3
// For plane k (0 blue, 1 green, 2 red) and each of the three 16-byte parts
// of 16 pixels, the shuffle that takes that part's bytes of the plane to
// their places (0x80 elsewhere: a zero to OR with).
struct GATHERMASKS {
  BYTE rgb[3][3][16];
};

constexpr GATHERMASKS MakeGatherMasks() {
  GATHERMASKS m{};
  for (unsigned k = 0; k < 3; k++)
    for (unsigned part = 0; part < 3; part++)
      for (unsigned j = 0; j < 16; j++) {
        const unsigned pos = 3 * j + k;
        m.rgb[k][part][j] = static_cast<BYTE>(pos / 16 == part ? pos % 16 : 0x80);
      }
  return m;
}

constexpr GATHERMASKS kGather = MakeGatherMasks();

// The same, sixteen pixels (48 bytes) a step by byte shuffles.
[[gnu::target("ssse3")]] void GatherPlanesSSSE3(const BYTE* __restrict pbRow, BYTE* __restrict pbRed,
                                               BYTE* __restrict pbGreen, BYTE* __restrict pbBlue, DWORD cPixels) {
  __m128i rgvMask[3][3];
  for (unsigned k = 0; k < 3; k++)
    for (unsigned part = 0; part < 3; part++)
      rgvMask[k][part] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGather.rgb[k][part]));
  BYTE* const rgpbPlane[3] = {pbBlue, pbGreen, pbRed};
  DWORD x = 0;
  for (; x + 16 <= cPixels; x += 16) {
    const BYTE* pb = pbRow + 3 * x;
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 32));
    for (unsigned k = 0; k < 3; k++) {
      const __m128i vPlane = _mm_or_si128(
          _mm_or_si128(_mm_shuffle_epi8(v0, rgvMask[k][0]), _mm_shuffle_epi8(v1, rgvMask[k][1])),
          _mm_shuffle_epi8(v2, rgvMask[k][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rgpbPlane[k] + x), vPlane);
    }
  }
  GatherPlanes(pbRow, pbRed, pbGreen, pbBlue, cPixels, x);
}
#endif

#if PICTRAIN_PCX_AVX512
// For plane k, the place of each of 64 pixels' byte of it in their 192:
// the first permute takes those in the first 128 bytes, the second (with
// the mask of the rest) those in the last 64.
struct GATHERPLACES {
  alignas(64) BYTE rgbLow[3][64];
  alignas(64) BYTE rgbHigh[3][64];
  std::uint64_t rgqwHigh[3];
};

constexpr GATHERPLACES MakeGatherPlaces() {
  GATHERPLACES g{};
  for (unsigned k = 0; k < 3; k++)
    for (unsigned j = 0; j < 64; j++) {
      const unsigned pos = 3 * j + k;
      g.rgbLow[k][j] = static_cast<BYTE>(pos < 128 ? pos : 0);
      g.rgbHigh[k][j] = static_cast<BYTE>(pos < 128 ? 0 : pos - 128);
      if (pos >= 128) g.rgqwHigh[k] |= std::uint64_t{1} << j;
    }
  return g;
}

constexpr GATHERPLACES kGatherPlaces = MakeGatherPlaces();

// The same, sixty-four pixels (192 bytes) a step by two byte permutes a
// plane (AVX-512 VBMI).
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void GatherPlanesAVX512(const BYTE* __restrict pbRow,
                                                                      BYTE* __restrict pbRed,
                                                                      BYTE* __restrict pbGreen,
                                                                      BYTE* __restrict pbBlue, DWORD cPixels) {
  __m512i rgvLow[3], rgvHigh[3];
  for (unsigned k = 0; k < 3; k++) {
    rgvLow[k] = _mm512_load_si512(kGatherPlaces.rgbLow[k]);
    rgvHigh[k] = _mm512_load_si512(kGatherPlaces.rgbHigh[k]);
  }
  BYTE* const rgpbPlane[3] = {pbBlue, pbGreen, pbRed};
  DWORD x = 0;
  for (; x + 64 <= cPixels; x += 64) {
    const BYTE* pb = pbRow + 3 * x;
    const __m512i v0 = _mm512_loadu_si512(pb);
    const __m512i v1 = _mm512_loadu_si512(pb + 64);
    const __m512i v2 = _mm512_loadu_si512(pb + 128);
    for (unsigned k = 0; k < 3; k++) {
      const __m512i vLow = _mm512_permutex2var_epi8(v0, rgvLow[k], v1);
      const __m512i vPlane = _mm512_mask_permutexvar_epi8(vLow, kGatherPlaces.rgqwHigh[k], rgvHigh[k], v2);
      _mm512_storeu_si512(rgpbPlane[k] + x, vPlane);
    }
  }
  GatherPlanes(pbRow, pbRed, pbGreen, pbBlue, cPixels, x);
}
#endif

}  // namespace

HRESULT CheckPCXFormat(const CFrameBuffers* pfr) {
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  const HRESULT hr = CheckUncompressedFrame(pfr, "PCX");
  if (hr != AVIERR_OK) return hr;
  if (pbi->biBitCount == 16) return FailWith(AVIERR_BADFORMAT, "PCX is not written from 16-bit frames");
  const LONG lWidth = pbi->biWidth;
  const LONG lHeight = pbi->biHeight < 0 ? -pbi->biHeight : pbi->biHeight;
  if (lWidth > kMaxDimension || lHeight > kMaxDimension)
    return FailWith(AVIERR_BADFORMAT, "PCX is not written at %ld x %ld pixels (at most %ld each way)",
                    static_cast<long>(lWidth), static_cast<long>(lHeight), static_cast<long>(kMaxDimension));
  if (pbi->biBitCount != 8 && pbi->biBitCount != 24)
    return FailWith(AVIERR_BADFORMAT, "PCX is written from 8- and 24-bit frames, not %u-bit ones",
                    static_cast<unsigned>(pbi->biBitCount));
  return AVIERR_OK;
}

HRESULT WritePCX(HMMIO hmmio, LPVOID lpBits, LONG cbBits, CFrameBuffers* pfr) {
  FileGuard file(hmmio);
  // The format holds its header and colour table, and the bits hold every
  // row: nothing below reads past either.
  HRESULT hr = CheckFrameForWriter(pfr, cbBits, CheckPCXFormat);
  if (hr != AVIERR_OK) return hr;
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  // A top-down frame (negative height) is written top row first all the
  // same; the header holds the height itself.
  const bool fTopDown = pbi->biHeight < 0;
  const LONG lWidth = pbi->biWidth;
  const LONG lHeight = fTopDown ? -pbi->biHeight : pbi->biHeight;
  DWORD cbStride, cbImage;
  hr = DIBSizes(lWidth, lHeight, pbi->biBitCount, &cbStride, &cbImage);
  if (hr != AVIERR_OK) return hr;

  // The file goes out through one buffer of whole rows, written when the
  // next row might not fit: a few large writes, each straight from the
  // buffer to the file, rather than one per plane line copied on into the
  // file's own. Its room: kWriteChunk, or the worst case of the whole file
  // if less (a small frame), and at least the header with the worst case
  // of a row's encoding, two bytes per byte (a row's plane lines are its
  // bytes; cbRow is at least them), and the encoder's slack. The palette
  // block fits either way (the whole file's worst case holds it).
  const DWORD cbRow = static_cast<DWORD>(lWidth) > cbStride ? static_cast<DWORD>(lWidth) : cbStride;
  const DWORD cbRowRoom = 2 * cbRow + kPCXLineSlack;
  // Within 64 bits: 2 x 196,608 x 65,535 and the rest.
  const std::uint64_t cbWhole = kPCXHeaderSize + std::uint64_t{2} * cbRow * static_cast<std::uint64_t>(lHeight) +
                                kPCXLineSlack + kPCXPaletteBlockSize;
  DWORD cbEncode = cbWhole < kWriteChunk ? static_cast<DWORD>(cbWhole) : kWriteChunk;
  if (cbEncode < kPCXHeaderSize + cbRowRoom) cbEncode = kPCXHeaderSize + cbRowRoom;
  LPVOID lpv;
  hr = AllocBlock(GMEM_FIXED | GMEM_ZEROINIT, cbEncode, &lpv);
  if (hr != AVIERR_OK) return hr;
  BlockGuard encode(lpv);

  BYTE rgbHeader[kPCXHeaderSize] = {};
  rgbHeader[kPCXManufacturer] = 0x0A;
  rgbHeader[kPCXVersion] = 5;
  rgbHeader[kPCXEncoding] = 1;
  rgbHeader[kPCXBitsPerPixel] = 8;
  PutU16(rgbHeader + kPCXXmax, static_cast<DWORD>(lWidth - 1));
  PutU16(rgbHeader + kPCXYmax, static_cast<DWORD>(lHeight - 1));
  // The width itself: an odd width is not rounded up to an even count.
  PutU16(rgbHeader + kPCXBytesPerLine, static_cast<DWORD>(lWidth));

  BlockGuard plane;
  if (pbi->biBitCount == 8) {
    rgbHeader[kPCXPlanes] = 1;
    PutU16(rgbHeader + kPCXPaletteInfo, 1);
  } else if (pbi->biBitCount == 24) {
    rgbHeader[kPCXPlanes] = 3;
    // The row's three plane lines, gathered in one pass over it (a row is
    // under 200 KB: three of them fit a DWORD).
    hr = AllocBlock(GMEM_FIXED | GMEM_ZEROINIT, 3 * cbRow, &lpv);
    if (hr != AVIERR_OK) return hr;
    plane.Reset(lpv);
  }

  BYTE* const pbOut = encode.bytes();
  std::memcpy(pbOut, rgbHeader, kPCXHeaderSize);
  DWORD cbHeld = kPCXHeaderSize;  // bytes of pbOut not yet written

  // Top image row first: the last row of the bits, unless top-down.
  const BYTE* pbBits = static_cast<const BYTE*>(lpBits);
  const UINT cbCount = static_cast<UINT>(lWidth);
  const PCXLINEENCODER pfnEncode = PickPCXLineEncoder(pbi->biBitCount == 24);
  const bool fSSSE3 = PCXHaveSSSE3();
  [[maybe_unused]] const bool fAVX512 = PCXHaveAVX512();
  for (LONG r = 0; r < lHeight; r++) {
    const LONG lRow = fTopDown ? r : lHeight - 1 - r;
    const BYTE* pbRow = pbBits + static_cast<std::size_t>(lRow) * cbStride;
    // The next row asked for while this one is encoded: rows go out last
    // in memory first (bottom-up bits), so each starts where the
    // processor's own prefetching, which follows rising addresses, has not
    // been.
    if (r + 1 < lHeight) {
      const LONG lNextRow = fTopDown ? lRow + 1 : lRow - 1;
      PrefetchRow(pbBits + static_cast<std::size_t>(lNextRow) * cbStride, cbStride);
    }
    if (cbHeld + cbRowRoom > cbEncode) {
      hr = WriteExact(hmmio, pbOut, static_cast<LONG>(cbHeld));
      if (hr != AVIERR_OK) return hr;
      cbHeld = 0;
    }
    if (pbi->biBitCount == 8) {
      cbHeld += pfnEncode(pbRow, cbCount, pbOut + cbHeld);
    } else {
      // Red, green, blue: DIB bytes 2, 1, 0 of each pixel.
      BYTE* pbRed = plane.bytes();
      BYTE* pbGreen = pbRed + cbRow;
      BYTE* pbBlue = pbGreen + cbRow;
#if PICTRAIN_PCX_AVX512
      if (fAVX512)
        GatherPlanesAVX512(pbRow, pbRed, pbGreen, pbBlue, static_cast<DWORD>(lWidth));
      else
#endif
#if PICTRAIN_PCX_SSSE3
      if (fSSSE3)
        GatherPlanesSSSE3(pbRow, pbRed, pbGreen, pbBlue, static_cast<DWORD>(lWidth));
      else
#endif
        GatherPlanes(pbRow, pbRed, pbGreen, pbBlue, static_cast<DWORD>(lWidth));
      for (const BYTE* pbPlane : {pbRed, pbGreen, pbBlue}) cbHeld += pfnEncode(pbPlane, cbCount, pbOut + cbHeld);
    }
  }

  if (pbi->biBitCount == 8) {
    // The frame's colours first, zero entries after them. A table longer
    // than 256 entries gives its first 256: the block holds no more.
    DWORD cColors = pbi->biClrUsed != 0 ? pbi->biClrUsed : 256;
    if (cColors > 256) cColors = 256;
    if (cbHeld + kPCXPaletteBlockSize > cbEncode) {
      hr = WriteExact(hmmio, pbOut, static_cast<LONG>(cbHeld));
      if (hr != AVIERR_OK) return hr;
      cbHeld = 0;
    }
    BYTE* pbBlock = pbOut + cbHeld;
    pbBlock[0] = kPCXPaletteMarker;
    QuadsToRGBTriplets(static_cast<const BYTE*>(pfr->lpFormat) + pbi->biSize, pbBlock + 1, static_cast<UINT>(cColors));
    cbHeld += kPCXPaletteBlockSize;
  }
  hr = WriteExact(hmmio, pbOut, static_cast<LONG>(cbHeld));
  if (hr != AVIERR_OK) return hr;
  file.Release();
  return AVIERR_OK;
}
