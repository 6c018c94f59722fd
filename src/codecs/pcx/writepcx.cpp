// PCX writer: version 5, run-length encoded. 8-bit frames become one plane
// followed by a 256-colour palette block; 24-bit frames three planes (red,
// green, blue), each plane line encoded by itself.
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "codecs/pcx/pcx.h"
#include "codecs/pcx/pcxformat.h"
#include "codecs/pcx/pcxruns.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

// The header's coordinates and line count are 16-bit.
constexpr LONG kMaxDimension = 65535;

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

// Bytes 3x + 2, 3x + 1 and 3x of the row into byte x of the red, green and
// blue planes, four pixels (12 bytes) at a time where the row allows: none
// of the four arrays overlaps another.
void GatherPlanes(const BYTE* __restrict pbRow, BYTE* __restrict pbRed, BYTE* __restrict pbGreen,
                  BYTE* __restrict pbBlue, DWORD cPixels) {
  DWORD x = 0;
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

// Encodes the cbCount bytes at lpLine into lpBuffer (room for 2 x cbCount)
// and writes them with one mmioWrite: AVIERR_FILEWRITE when it stores less.
// The line is taken as its runs of equal bytes (found 64 bytes at a time
// from where the bytes change), each encoded as the greedy encoding does.
template <bool kGroups>
HRESULT WritePCXLine(HMMIO hmmio, const BYTE* lpLine, LPBYTE lpBuffer, UINT cbCount) {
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
  return WriteExact(hmmio, lpBuffer, static_cast<LONG>(cbOut));
}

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
  HRESULT hr = CheckFrameToWrite(pfr, cbBits);
  if (hr != AVIERR_OK) return hr;
  hr = CheckPCXFormat(pfr);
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

  // Room for the worst case of the encoding, two bytes per byte, and for
  // the palette block at the end.
  const DWORD cbRow = static_cast<DWORD>(lWidth) > cbStride ? static_cast<DWORD>(lWidth) : cbStride;
  const DWORD cbEncode = 2 * cbRow > kPCXPaletteBlockSize ? 2 * cbRow : kPCXPaletteBlockSize;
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

  hr = WriteExact(hmmio, rgbHeader, kPCXHeaderSize);
  if (hr != AVIERR_OK) return hr;

  // Top image row first: the last row of the bits, unless top-down.
  const BYTE* pbBits = static_cast<const BYTE*>(lpBits);
  const UINT cbCount = static_cast<UINT>(lWidth);
  for (LONG r = 0; r < lHeight; r++) {
    const LONG lRow = fTopDown ? r : lHeight - 1 - r;
    const BYTE* pbRow = pbBits + static_cast<std::size_t>(lRow) * cbStride;
    if (pbi->biBitCount == 8) {
      hr = WritePCXLine<false>(hmmio, pbRow, encode.bytes(), cbCount);
      if (hr != AVIERR_OK) return hr;
    } else {
      // Red, green, blue: DIB bytes 2, 1, 0 of each pixel.
      BYTE* pbRed = plane.bytes();
      BYTE* pbGreen = pbRed + cbRow;
      BYTE* pbBlue = pbGreen + cbRow;
      GatherPlanes(pbRow, pbRed, pbGreen, pbBlue, static_cast<DWORD>(lWidth));
      for (const BYTE* pbPlane : {pbRed, pbGreen, pbBlue}) {
        hr = WritePCXLine<true>(hmmio, pbPlane, encode.bytes(), cbCount);
        if (hr != AVIERR_OK) return hr;
      }
    }
  }

  if (pbi->biBitCount == 8) {
    // The frame's colours first, zero entries after them. A table longer
    // than 256 entries gives its first 256: the block holds no more.
    DWORD cColors = pbi->biClrUsed != 0 ? pbi->biClrUsed : 256;
    if (cColors > 256) cColors = 256;
    BYTE* pbBlock = encode.bytes();
    pbBlock[0] = kPCXPaletteMarker;
    QuadsToRGBTriplets(static_cast<const BYTE*>(pfr->lpFormat) + pbi->biSize, pbBlock + 1, static_cast<UINT>(cColors));
    hr = WriteExact(hmmio, pbBlock, kPCXPaletteBlockSize);
    if (hr != AVIERR_OK) return hr;
  }
  file.Release();
  return AVIERR_OK;
}
