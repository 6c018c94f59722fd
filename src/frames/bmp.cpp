// Windows bitmap files, all numbers little-endian: a 14-byte file header, an
// info header (40 bytes or longer, or the 12-byte core header), the colour
// table, the bits.
#include "frames/bmp.h"

#include <cstring>

#include "frames/fileio.h"

namespace {

constexpr DWORD kFileHeaderSize = 14;
constexpr DWORD kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr DWORD kCoreHeaderSize = sizeof(BITMAPCOREHEADER);
constexpr DWORD kBitfieldsSize = 3 * sizeof(DWORD);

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

}  // namespace

HRESULT ReadBMP(HMMIO hmmio, CFrameBuffers* pfr) {
  FileGuard file(hmmio);
  HRESULT hr;

  BYTE rgbFileHeader[kFileHeaderSize];
  hr = ReadExact(hmmio, rgbFileHeader, kFileHeaderSize);
  if (hr != AVIERR_OK) return hr;
  const DWORD bfOffBits = GetU32(rgbFileHeader + 10);

  BITMAPINFOHEADER bi;
  hr = ReadExact(hmmio, &bi, kInfoHeaderSize);
  if (hr != AVIERR_OK) return hr;

  // The file's length bounds every size it declares: nothing is allocated
  // for bytes the file cannot hold.
  LONG cbFile;
  hr = FileLength(hmmio, &cbFile);
  if (hr != AVIERR_OK) return hr;

  bool fCore = false;
  if (bi.biSize < kInfoHeaderSize) {
    if (bi.biSize != kCoreHeaderSize) return AVIERR_BADFORMAT;
    fCore = true;
    WidenCoreHeader(&bi);
    hr = SeekExact(hmmio, kFileHeaderSize + kCoreHeaderSize);
  } else {
    hr = SeekExact(hmmio, kFileHeaderSize + kInfoHeaderSize);
  }
  if (hr != AVIERR_OK) return hr;

  // Uncompressed rows (and bit-field rows) must all be there.
  const bool fRows = bi.biCompression == BI_RGB || bi.biCompression == BI_BITFIELDS;
  if (fRows) {
    DWORD cbStride, cbImage;
    hr = DIBSizes(bi.biWidth, bi.biHeight, bi.biBitCount, &cbStride, &cbImage);
    if (hr != AVIERR_OK) return hr;
    if (bi.biSizeImage == 0) bi.biSizeImage = cbImage;
    if (bi.biSizeImage < cbImage) return AVIERR_BADFORMAT;
  }

  if (bi.biClrUsed == 0 && bi.biBitCount <= 8 && (bi.biCompression == BI_RGB || bi.biCompression == BI_RLE8))
    bi.biClrUsed = DWORD{1} << bi.biBitCount;
  const DWORD cColorsMax = bi.biBitCount <= 8 ? DWORD{1} << bi.biBitCount : 256;
  if (bi.biClrUsed > cColorsMax) return AVIERR_BADFORMAT;

  // A 40-byte header with bit fields is followed by its three masks; they
  // belong to the format.
  const DWORD cbMasks = (bi.biSize == kInfoHeaderSize && bi.biCompression == BI_BITFIELDS) ? kBitfieldsSize : 0;
  const std::uint64_t cbFormat64 = std::uint64_t{bi.biSize} + cbMasks + std::uint64_t{4} * bi.biClrUsed;
  const std::uint64_t cbStored = fCore ? std::uint64_t{3} * bi.biClrUsed : cbFormat64 - kInfoHeaderSize;
  const LONG lTable = static_cast<LONG>(kFileHeaderSize + (fCore ? kCoreHeaderSize : kInfoHeaderSize));
  if (lTable + cbStored > static_cast<std::uint64_t>(cbFile)) return AVIERR_FILEREAD;
  const DWORD cbFormat = static_cast<DWORD>(cbFormat64);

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
      if (hr != AVIERR_OK) return hr;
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
      if (hr != AVIERR_OK) return hr;
    }
  }

  // Bits that start later than right after the table are taken from where
  // the file header says; an offset inside the headers is not believed.
  LONG lBits;
  hr = TellPosition(hmmio, &lBits);
  if (hr != AVIERR_OK) return hr;
  if (bfOffBits > static_cast<DWORD>(lBits) && bfOffBits <= static_cast<DWORD>(cbFile)) {
    lBits = static_cast<LONG>(bfOffBits);
    hr = SeekExact(hmmio, lBits);
    if (hr != AVIERR_OK) return hr;
  }
  if (bi.biSizeImage > static_cast<DWORD>(cbFile - lBits)) return AVIERR_FILEREAD;

  hr = SizeFrameBits(pfr, bi.biSizeImage);
  if (hr != AVIERR_OK) return hr;
  return ReadExact(hmmio, pfr->lpData, static_cast<LONG>(bi.biSizeImage));
}

HRESULT WriteBMP(HMMIO hmmio, LPVOID lpBits, LONG cbBits, CFrameBuffers* pfr) {
  FileGuard file(hmmio);
  HRESULT hr = CheckFrameToWrite(pfr, cbBits);
  if (hr != AVIERR_OK) return hr;
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  if (pbi->biBitCount == 16 || pbi->biCompression != BI_RGB) return AVIERR_BADFORMAT;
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
