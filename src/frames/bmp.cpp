// Windows bitmap files, all numbers little-endian: a 14-byte file header, an
// info header (40 bytes or longer, or the 12-byte core header), the colour
// table, the bits.
#include "frames/bmp.h"

#include <cstdio>
#include <cstring>

#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

constexpr DWORD kFileHeaderSize = 14;
constexpr DWORD kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr DWORD kCoreHeaderSize = sizeof(BITMAPCOREHEADER);
constexpr DWORD kOS2HeaderSize = 64;  // OS/2 2.x: compressions 3 and 4 mean Huffman 1D and 24-bit run-length
// Bit fields with an alpha mask: four masks where BI_BITFIELDS has three.
constexpr DWORD kAlphaBitfields = 6;

// Rebuilds a 40-byte header from the core header held in its first 12 bytes.
void WidenCoreHeader(BITMAPINFOHEADER* pbi) {
  BITMAPCOREHEADER bc;
  std::memcpy(&bc, pbi, sizeof(bc));
  std::memset(pbi, 0, sizeof(*pbi));
  pbi->biSize = kInfoHeaderSize;
  pbi->biWidth = static_cast<std::int16_t>(bc.bcWidth);
  pbi->biHeight = static_cast<std::int16_t>(bc.bcHeight);
  pbi->biPlanes = 1;
  pbi->biBitCount = bc.bcBitCount;
}

// The header sizes of the published kinds: 40 (Windows 3), 52 and 56 (with
// the masks inside), 64 (OS/2 2.x), 108 (version 4), 124 (version 5).
bool KnownHeaderSize(DWORD biSize) {
  return biSize == 40 || biSize == 52 || biSize == 56 || biSize == 64 || biSize == 108 || biSize == 124;
}

// The kinds of bits handed on: uncompressed rows of 1, 2, 4, 8, 16, 24 or 32
// bits; run-length at 8 or 4 bits, bottom-up; bit fields at 16 or 32 bits.
// Anything else (JPEG or PNG inside, CMYK, the OS/2 Huffman and 24-bit
// run-length codings, odd depths) is refused: the host would be handed
// a picture it cannot show as the file holds it.
HRESULT CheckBitsKind(const BITMAPINFOHEADER& bi) {
  const WORD b = bi.biBitCount;
  if (bi.biSize == kOS2HeaderSize && bi.biCompression > BI_RLE4)
    return FailWith(AVIERR_BADFORMAT, "BMP compression %u of OS/2 (%s) is not read", static_cast<unsigned>(bi.biCompression),
                    bi.biCompression == 3 ? "Huffman 1D" : bi.biCompression == 4 ? "24-bit run-length" : "unknown");
  switch (bi.biCompression) {
    case BI_RGB:
      if (b == 1 || b == 2 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32) return AVIERR_OK;
      return FailWith(AVIERR_BADFORMAT, "BMP with %u bits per pixel is not read", static_cast<unsigned>(b));
    case BI_RLE8:
    case BI_RLE4: {
      const WORD bRun = bi.biCompression == BI_RLE8 ? 8 : 4;
      const char* szRun = bi.biCompression == BI_RLE8 ? "RLE8" : "RLE4";
      if (b != bRun)
        return FailWith(AVIERR_BADFORMAT, "BMP %s at %u bits per pixel is not read", szRun, static_cast<unsigned>(b));
      if (bi.biHeight < 0) return FailWith(AVIERR_BADFORMAT, "BMP %s stored top-down is not read", szRun);
      return AVIERR_OK;
    }
    case BI_BITFIELDS:
    case kAlphaBitfields:
      if (b == 16 || b == 32) return AVIERR_OK;
      return FailWith(AVIERR_BADFORMAT, "BMP bit fields at %u bits per pixel are not read", static_cast<unsigned>(b));
    default: {
      static constexpr const char* kszNames[] = {"", "", "", "", "JPEG", "PNG", "", "", "", "", "", "CMYK", "CMYK RLE8",
                                                 "CMYK RLE4"};
      const DWORD c = bi.biCompression;
      const char* szName = c < sizeof(kszNames) / sizeof(kszNames[0]) && kszNames[c][0] != '\0' ? kszNames[c] : "unknown";
      return FailWith(AVIERR_BADFORMAT, "BMP compression %u (%s) is not read", static_cast<unsigned>(c), szName);
    }
  }
}

// "BMP", "BMP RLE8", "BMP RLE4", "BMP bit fields", or "BMP" with the code.
void DescribeBMP(CFrameBuffers* pfr, const BITMAPINFOHEADER& bi) {
  char szFormat[32];
  switch (bi.biCompression) {
    case BI_RGB: std::snprintf(szFormat, sizeof(szFormat), "BMP"); break;
    case BI_RLE8: std::snprintf(szFormat, sizeof(szFormat), "BMP RLE8"); break;
    case BI_RLE4: std::snprintf(szFormat, sizeof(szFormat), "BMP RLE4"); break;
    case BI_BITFIELDS:
    case kAlphaBitfields: std::snprintf(szFormat, sizeof(szFormat), "BMP bit fields"); break;
    default: std::snprintf(szFormat, sizeof(szFormat), "BMP compression %u", static_cast<unsigned>(bi.biCompression)); break;
  }
  SetFrameFileDesc(pfr, PICTRAIN_FORMAT_BMP, bi.biCompression, bi.biBitCount, szFormat);
}


// Reads a bitmap whose info header starts at ibInfo: 14 in a BMP file,
// after its file header (whose bits offset is bfOffBits), 0 in a packed DIB
// (bfOffBits 0: the bits follow the colours).
HRESULT ReadBitmap(HMMIO hmmio, CFrameBuffers* pfr, DWORD ibInfo, DWORD bfOffBits) {
  FileGuard file(hmmio);
  SetFrameFileDesc(pfr, PICTRAIN_FORMAT_BMP, 0, 0, "BMP");
  HRESULT hr = SeekExact(hmmio, static_cast<LONG>(ibInfo));
  if (hr != AVIERR_OK) return hr;

  BITMAPINFOHEADER bi;
  hr = ReadExact(hmmio, &bi, kInfoHeaderSize);
  if (hr != AVIERR_OK) return FailWith(hr, "BMP file is cut short inside its headers");

  // The file's length bounds every size it declares: nothing is allocated
  // for bytes the file cannot hold.
  LONG cbFile;
  hr = FileLength(hmmio, &cbFile);
  if (hr != AVIERR_OK) return hr;

  bool fCore = false;
  if (bi.biSize < kInfoHeaderSize) {
    if (bi.biSize != kCoreHeaderSize)
      return FailWith(AVIERR_BADFORMAT, "BMP header of %u bytes is not read", static_cast<unsigned>(bi.biSize));
    fCore = true;
    WidenCoreHeader(&bi);
    hr = SeekExact(hmmio, static_cast<LONG>(ibInfo + kCoreHeaderSize));
  } else {
    if (!KnownHeaderSize(bi.biSize))
      return FailWith(AVIERR_BADFORMAT, "BMP header of %u bytes is not read", static_cast<unsigned>(bi.biSize));
    hr = SeekExact(hmmio, static_cast<LONG>(ibInfo + kInfoHeaderSize));
  }
  DescribeBMP(pfr, bi);
  if (hr != AVIERR_OK) return hr;
  hr = CheckBitsKind(bi);
  if (hr != AVIERR_OK) return hr;

  // Rows stored top-down (negative height) are handed over bottom-up.
  const bool fTopDown = bi.biHeight < 0;
  if (bi.biHeight == INT32_MIN) return FailWith(AVIERR_BADFORMAT, "BMP height %d is not read", static_cast<int>(bi.biHeight));
  if (fTopDown) bi.biHeight = -bi.biHeight;
  if (bi.biWidth > 0 && bi.biHeight > 0) {
    hr = CheckFramePixels(static_cast<DWORD>(bi.biWidth), static_cast<DWORD>(bi.biHeight));
    if (hr != AVIERR_OK) return hr;
  }
  DWORD cbStride, cbImage;
  hr = DIBSizes(bi.biWidth, bi.biHeight, bi.biBitCount, &cbStride, &cbImage);
  if (hr != AVIERR_OK) return hr;

  // Uncompressed rows (and bit-field rows) must all be there; top-down, the
  // rows alone are taken.
  const bool fRLE = bi.biCompression == BI_RLE8 || bi.biCompression == BI_RLE4;
  if (!fRLE) {
    if (bi.biSizeImage == 0) bi.biSizeImage = cbImage;
    if (bi.biSizeImage < cbImage)
      return FailWith(AVIERR_BADFORMAT, "BMP image size %u is less than the %u bytes of its rows",
                      static_cast<unsigned>(bi.biSizeImage), static_cast<unsigned>(cbImage));
    if (fTopDown) bi.biSizeImage = cbImage;
  }

  // Run-length frames get their colours too: a host decoding them looks
  // up every index in the table.
  if (bi.biClrUsed == 0 && bi.biBitCount <= 8) bi.biClrUsed = DWORD{1} << bi.biBitCount;
  const DWORD cColorsMax = bi.biBitCount <= 8 ? DWORD{1} << bi.biBitCount : 256;
  if (bi.biClrUsed > cColorsMax)
    return FailWith(AVIERR_BADFORMAT, "BMP colour count %u is more than %u bits per pixel index",
                    static_cast<unsigned>(bi.biClrUsed), static_cast<unsigned>(bi.biBitCount));

  // Bit-field masks that the header does not hold follow it (three, or four
  // with alpha, after a 40-byte header); they belong to the format.
  const DWORD cbMaskBytes = bi.biCompression == BI_BITFIELDS ? 12 : (bi.biCompression == kAlphaBitfields ? 16 : 0);
  const DWORD cbMasks = cbMaskBytes > bi.biSize - kInfoHeaderSize ? cbMaskBytes - (bi.biSize - kInfoHeaderSize) : 0;
  const std::uint64_t cbFormat64 = std::uint64_t{bi.biSize} + cbMasks + std::uint64_t{4} * bi.biClrUsed;
  const std::uint64_t cbStored = fCore ? std::uint64_t{3} * bi.biClrUsed : cbFormat64 - kInfoHeaderSize;
  const LONG lTable = static_cast<LONG>(ibInfo + (fCore ? kCoreHeaderSize : kInfoHeaderSize));
  if (lTable + cbStored > static_cast<std::uint64_t>(cbFile))
    return FailWith(AVIERR_FILEREAD, "BMP file is cut short: it ends at byte %ld, inside its colour table",
                    static_cast<long>(cbFile));
  const DWORD cbFormat = static_cast<DWORD>(cbFormat64);

  // Bits that start later than right after the table are taken from where
  // the file header says; an offset inside the headers is not believed.
  const LONG lTableEnd = static_cast<LONG>(lTable + cbStored);
  LONG lBits = lTableEnd;
  if (bfOffBits > static_cast<DWORD>(lBits) && bfOffBits <= static_cast<DWORD>(cbFile))
    lBits = static_cast<LONG>(bfOffBits);
  // Run-length bits without a size run to the end of the file.
  if (fRLE && bi.biSizeImage == 0) bi.biSizeImage = static_cast<DWORD>(cbFile - lBits);
  if (bi.biSizeImage > static_cast<DWORD>(cbFile - lBits))
    return FailWith(AVIERR_FILEREAD, "BMP file is cut short: its %u bytes of pixels from byte %ld pass its end at %ld",
                    static_cast<unsigned>(bi.biSizeImage), static_cast<long>(lBits), static_cast<long>(cbFile));
  // Handed over as BI_BITFIELDS, the alpha mask kept behind the other three.
  if (bi.biCompression == kAlphaBitfields) bi.biCompression = BI_BITFIELDS;

  BYTE* pbAfterHeader;
  hr = SetFrameHeader(pfr, &bi, cbFormat, &pbAfterHeader);
  if (hr != AVIERR_OK) return hr;

  if (cbFormat > kInfoHeaderSize) {
    if (fCore) {
      // Triplets (blue, green, red) become quads (blue, green, red, 0).
      LPVOID lpTriplets;
      hr = AllocBlock(GMEM_FIXED | GMEM_ZEROINIT, 3 * bi.biClrUsed, &lpTriplets);
      if (hr != AVIERR_OK) return hr;
      BlockGuard triplets(lpTriplets);
      hr = ReadExact(hmmio, lpTriplets, static_cast<LONG>(3 * bi.biClrUsed));
      if (hr != AVIERR_OK) return FailWith(hr, "BMP file is cut short inside its colour table");
      const BYTE* pbTriplet = triplets.bytes();
      for (DWORD i = 0; i < bi.biClrUsed; i++) {
        BYTE* pbQuad = pbAfterHeader + 4 * i;
        pbQuad[0] = pbTriplet[3 * i];
        pbQuad[1] = pbTriplet[3 * i + 1];
        pbQuad[2] = pbTriplet[3 * i + 2];
        pbQuad[3] = 0;
      }
    } else {
      // The rest of a longer header, the masks and the colour table.
      hr = ReadExact(hmmio, pbAfterHeader, static_cast<LONG>(cbFormat - kInfoHeaderSize));
      if (hr != AVIERR_OK) return FailWith(hr, "BMP file is cut short inside its headers or colour table");
    }
  }

  hr = SizeFrameBits(pfr, bi.biSizeImage);
  if (hr != AVIERR_OK || FrameHeaderOnly(pfr)) return hr;
  if (lBits != lTableEnd) {
    hr = SeekExact(hmmio, lBits);
    if (hr != AVIERR_OK) return hr;
  }
  if (!fTopDown) {
    hr = ReadExact(hmmio, pfr->lpData, static_cast<LONG>(bi.biSizeImage));
    return hr == AVIERR_OK ? hr : FailWith(hr, "BMP file is cut short inside its pixels");
  }
  // Top row first in the file, last in the bits: the rows turned over as
  // they are read, in one read.
  BYTE* pbLastRow = static_cast<BYTE*>(pfr->lpData) + static_cast<std::size_t>(bi.biHeight - 1) * cbStride;
  hr = ReadRowsExact(hmmio, pbLastRow, static_cast<LONG>(cbStride), -static_cast<LONG>(cbStride), bi.biHeight);
  return hr == AVIERR_OK ? hr : FailWith(hr, "BMP file is cut short inside its pixels");
}

}  // namespace

HRESULT ReadBMP(HMMIO hmmio, CFrameBuffers* pfr) {
  BYTE rgbFileHeader[kFileHeaderSize];
  SetFrameFileDesc(pfr, PICTRAIN_FORMAT_BMP, 0, 0, "BMP");
  const HRESULT hr = ReadExact(hmmio, rgbFileHeader, kFileHeaderSize);
  if (hr != AVIERR_OK) {
    mmioClose(hmmio, 0);
    return FailWith(hr, "BMP file is cut short inside its headers");
  }
  return ReadBitmap(hmmio, pfr, kFileHeaderSize, GetU32(rgbFileHeader + 10));
}

HRESULT ReadPackedDIB(HMMIO hmmio, CFrameBuffers* pfr) { return ReadBitmap(hmmio, pfr, 0, 0); }

HRESULT CheckBMPFormat(const CFrameBuffers* pfr) {
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  if (pbi->biBitCount == 16) return FailWith(AVIERR_BADFORMAT, "BMP is not written from 16-bit frames");
  const HRESULT hr = CheckUncompressedFrame(pfr, "BMP");
  if (hr != AVIERR_OK) return hr;
  // The depths a bitmap file holds uncompressed; a file of 2, 3 or 7 bits a
  // pixel would be written as asked and read by nothing.
  const WORD w = pbi->biBitCount;
  if (w != 1 && w != 4 && w != 8 && w != 24 && w != 32)
    return FailWith(AVIERR_BADFORMAT, "BMP is written from 1-, 4-, 8-, 24- and 32-bit frames, not %u-bit ones",
                    static_cast<unsigned>(w));
  return AVIERR_OK;
}

HRESULT WriteBMP(HMMIO hmmio, LPVOID lpBits, LONG cbBits, CFrameBuffers* pfr) {
  FileGuard file(hmmio);
  HRESULT hr = CheckFrameForWriter(pfr, cbBits, CheckBMPFormat);
  if (hr != AVIERR_OK) return hr;
  if (cbBits < 0 || std::uint64_t{kFileHeaderSize} + pfr->cbFormat + static_cast<DWORD>(cbBits) > 0x7FFFFFFF)
    return AVIERR_BADFORMAT;

  BYTE rgbFileHeader[kFileHeaderSize] = {'B', 'M'};
  const DWORD bfSize = kFileHeaderSize + pfr->cbFormat + static_cast<DWORD>(cbBits);
  const DWORD bfOffBits = kFileHeaderSize + pfr->cbFormat;
  PutU32(rgbFileHeader + 2, bfSize);
  PutU32(rgbFileHeader + 10, bfOffBits);
  hr = WriteExact(hmmio, rgbFileHeader, kFileHeaderSize);
  if (hr != AVIERR_OK) return hr;
  hr = WriteExact(hmmio, pfr->lpFormat, static_cast<LONG>(pfr->cbFormat));
  if (hr != AVIERR_OK) return hr;
  hr = WriteExact(hmmio, lpBits, cbBits);
  if (hr != AVIERR_OK) return hr;
  file.Release();
  return AVIERR_OK;
}
