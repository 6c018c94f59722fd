// TIFF writer: little-endian, uncompressed, one strip; an 8-bit palette
// image with its colour map or a 24-bit RGB image. The directory follows the
// rows and the header is rewritten last with its offset, so the pixels go
// out in one pass.
#include <algorithm>
#include <cstring>

#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiffint.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

constexpr DWORD kColorMapOffset = 8;
constexpr DWORD kColorMapBlock = 512;  // 256 SHORTs of one component
constexpr DWORD kColorMapSize = 3 * kColorMapBlock;
constexpr DWORD kBitsPerSampleOffset = 8;
constexpr DWORD kBitsPerSampleSize = 6;
constexpr WORD kEntryCount = 11;
constexpr DWORD kDirectorySize = 2 + kEntryCount * 12 + 4;
constexpr DWORD kRowBlockBytes = 256 * 1024;  // rows gathered for one write

HRESULT WriteTIFFHeader(HMMIO hmmio, DWORD dwDirectory) {
  BYTE rgb[kTIFFHeaderSize] = {'I', 'I'};
  PutU16(rgb + 2, 42);
  PutU32(rgb + 4, dwDirectory);
  return WriteExact(hmmio, rgb, kTIFFHeaderSize);
}

// The colour map: n colours of the table at pQuads, each component times
// 256, values n to 255 zero.
HRESULT WriteTIFFColorMap(HMMIO hmmio, const BYTE* pbQuads, DWORD n) {
  LPVOID lpBlock;
  HRESULT hr = AllocBlock(GMEM_FIXED | GMEM_ZEROINIT, kColorMapBlock, &lpBlock);
  if (hr != AVIERR_OK) return hr;
  BlockGuard block(lpBlock);
  for (DWORD iByte : kTIFFColorMapQuadBytes) {
    for (DWORD i = 0; i < n; i++) PutU16(block.bytes() + 2 * i, DWORD{pbQuads[4 * i + iByte]} << 8);
    hr = WriteExact(hmmio, block.get(), kColorMapBlock);
    if (hr != AVIERR_OK) return hr;
  }
  return AVIERR_OK;
}

// ImageWidth and ImageLength are SHORT while they fit one, LONG beyond.
WORD DimensionType(LONG l) { return l <= 0xFFFF ? kTIFFShort : kTIFFLong; }

// Writes one 12-byte little-endian directory entry; AVIERR_FILEWRITE when
// it is cut short.
HRESULT WriteTIFFEntry(HMMIO hmmio, WORD wTag, WORD wType, DWORD dwCount, DWORD dwValue) {
  BYTE rgb[12];
  PutU16(rgb, wTag);
  PutU16(rgb + 2, wType);
  PutU32(rgb + 4, dwCount);
  PutU32(rgb + 8, dwValue);
  return WriteExact(hmmio, rgb, sizeof(rgb));
}

// Writes cb bytes; AVIERR_FILEWRITE when fewer are stored.
HRESULT WriteTIFFRow(HMMIO hmmio, LPCVOID lpRow, DWORD cb) {
  return WriteExact(hmmio, lpRow, static_cast<LONG>(cb));
}

}  // namespace

HRESULT CheckTIFFFormat(const CFrameBuffers* pfr) {
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  const HRESULT hr = CheckUncompressedFrame(pfr, "TIFF");
  if (hr != AVIERR_OK) return hr;
  // Tables past the 256-entry colour map are refused rather than written
  // wrong.
  const WORD biBitCount = pbi->biBitCount;
  if (biBitCount == 8 && pbi->biClrUsed > 256)
    return FailWith(AVIERR_BADFORMAT, "TIFF is not written with %u colours", static_cast<unsigned>(pbi->biClrUsed));
  if (biBitCount != 8 && biBitCount != 24)
    return FailWith(AVIERR_BADFORMAT, "TIFF is written from 8- and 24-bit frames, not %u-bit ones",
                    static_cast<unsigned>(biBitCount));
  // Every offset of the file fits a LONG position.
  const LONG biHeight = pbi->biHeight < 0 ? -pbi->biHeight : pbi->biHeight;
  const std::uint64_t cbTIFFRow = (std::uint64_t(pbi->biWidth) * biBitCount + 7) / 8;
  const DWORD dwStripOffset = kTIFFHeaderSize + (biBitCount == 8 ? kColorMapSize : kBitsPerSampleSize);
  if (std::uint64_t{dwStripOffset} + cbTIFFRow * static_cast<std::uint64_t>(biHeight) + kDirectorySize > 0x7FFFFFFF)
    return FailWith(AVIERR_BADFORMAT, "TIFF file of more than 2 GB is not written");
  return AVIERR_OK;
}

HRESULT WriteTIFF(HMMIO hmmio, LPVOID lpBits, LONG cbBits, CFrameBuffers* pfr) {
  FileGuard file(hmmio);
  // The format must hold its header and colour table, and the bits every
  // row the header describes.
  HRESULT hr = CheckFrameForWriter(pfr, cbBits, CheckTIFFFormat);
  if (hr != AVIERR_OK) return hr;
  BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  // A top-down frame (negative height; CheckFormatToWrite refused the one
  // height without a positive form) is written top row first all the same.
  const bool fTopDown = pbi->biHeight < 0;
  const LONG biWidth = pbi->biWidth;
  const LONG biHeight = fTopDown ? -pbi->biHeight : pbi->biHeight;
  const WORD biBitCount = pbi->biBitCount;
  DWORD cbDIBRow, cbImage;
  hr = DIBSizes(biWidth, biHeight, biBitCount, &cbDIBRow, &cbImage);
  if (hr != AVIERR_OK) return hr;
  const DWORD cbTIFFRow = static_cast<DWORD>((std::uint64_t(biWidth) * biBitCount + 7) / 8);
  const DWORD dwStripOffset = kTIFFHeaderSize + (biBitCount == 8 ? kColorMapSize : kBitsPerSampleSize);

  hr = WriteTIFFHeader(hmmio, 0);
  if (hr != AVIERR_OK) return hr;

  if (biBitCount == 8) {
    // The colour table starts biSize bytes into the format, whatever the
    // header's length; the count written is stored back.
    const DWORD n = pbi->biClrUsed != 0 ? pbi->biClrUsed : 256;
    pbi->biClrUsed = n;
    hr = WriteTIFFColorMap(hmmio, static_cast<const BYTE*>(pfr->lpFormat) + pbi->biSize, n);
    if (hr != AVIERR_OK) return hr;
  } else {
    // 24 bits (CheckTIFFFormat took no other depth).
    BYTE rgb[kBitsPerSampleSize];
    for (int i = 0; i < 3; i++) PutU16(rgb + 2 * i, 8);
    hr = WriteExact(hmmio, rgb, kBitsPerSampleSize);
    if (hr != AVIERR_OK) return hr;
  }

  // The rows, the top row of the image first, without the DIB's padding,
  // gathered a block of rows at a time (about 256 KB, at least one row) and
  // written in one call each.
  const DWORD cBlockRows = std::max<DWORD>(1, std::min<DWORD>(DWORD(biHeight), kRowBlockBytes / cbTIFFRow));
  LPVOID lpBlock;
  hr = AllocBlock(GMEM_FIXED, cBlockRows * cbTIFFRow, &lpBlock);
  if (hr != AVIERR_OK) return hr;
  BlockGuard block(lpBlock);
  const BYTE* pbBits = static_cast<const BYTE*>(lpBits);
  for (DWORD y0 = 0; y0 < DWORD(biHeight); y0 += cBlockRows) {
    const DWORD cRows = std::min(cBlockRows, DWORD(biHeight) - y0);
    for (DWORD r = 0; r < cRows; r++) {
      const DWORD y = y0 + r;  // from the top
      const BYTE* pbDIBRow = pbBits + std::size_t(fTopDown ? y : DWORD(biHeight) - 1 - y) * cbDIBRow;
      BYTE* pbRow = block.bytes() + std::size_t{r} * cbTIFFRow;
      // B, G, R becomes R, G, B.
      if (biBitCount == 8) std::memcpy(pbRow, pbDIBRow, cbTIFFRow);
      else SwapTIFFRGB(pbDIBRow, pbRow, cbTIFFRow / 3);
    }
    hr = WriteTIFFRow(hmmio, block.get(), cRows * cbTIFFRow);
    if (hr != AVIERR_OK) return hr;
  }
  block.Free();

  const LONG lDirectory = mmioSeek(hmmio, 0, SEEK_CUR);
  if (lDirectory < 0) return AVIERR_FILEWRITE;
  BYTE rgbCount[2];
  PutU16(rgbCount, kEntryCount);
  hr = WriteExact(hmmio, rgbCount, 2);
  if (hr != AVIERR_OK) return hr;

  struct ENTRY {
    WORD wTag, wType;
    DWORD dwCount, dwValue;
  };
  const DWORD dwWidth = static_cast<DWORD>(biWidth);
  const DWORD dwHeight = static_cast<DWORD>(biHeight);
  // TIFF 6.0 requires StripByteCounts: the one strip holds every row.
  const DWORD cbStrip = cbTIFFRow * dwHeight;
  const ENTRY rgEntries8[kEntryCount] = {
      {kTagNewSubfileType, kTIFFShort, 1, 0},
      {kTagImageWidth, DimensionType(biWidth), 1, dwWidth},
      {kTagImageLength, DimensionType(biHeight), 1, dwHeight},
      {kTagBitsPerSample, kTIFFShort, 1, 8},
      {kTagCompression, kTIFFShort, 1, 1},
      {kTagPhotometric, kTIFFShort, 1, 3},  // palette
      {kTagStripOffsets, kTIFFLong, 1, dwStripOffset},
      {kTagRowsPerStrip, kTIFFLong, 1, dwHeight},
      {kTagStripByteCounts, kTIFFLong, 1, cbStrip},
      {kTagPlanarConfiguration, kTIFFShort, 1, 1},
      {kTagColorMap, kTIFFShort, 768, kColorMapOffset},
  };
  const ENTRY rgEntries24[kEntryCount] = {
      {kTagNewSubfileType, kTIFFShort, 1, 0},
      {kTagImageWidth, DimensionType(biWidth), 1, dwWidth},
      {kTagImageLength, DimensionType(biHeight), 1, dwHeight},
      {kTagBitsPerSample, kTIFFShort, 3, kBitsPerSampleOffset},
      {kTagCompression, kTIFFShort, 1, 1},
      {kTagPhotometric, kTIFFShort, 1, 2},  // RGB
      {kTagStripOffsets, kTIFFLong, 1, dwStripOffset},
      {kTagSamplesPerPixel, kTIFFShort, 1, 3},
      {kTagRowsPerStrip, kTIFFLong, 1, dwHeight},
      {kTagStripByteCounts, kTIFFLong, 1, cbStrip},
      {kTagPlanarConfiguration, kTIFFShort, 1, 1},
  };
  for (const ENTRY& e : biBitCount == 8 ? rgEntries8 : rgEntries24) {
    hr = WriteTIFFEntry(hmmio, e.wTag, e.wType, e.dwCount, e.dwValue);
    if (hr != AVIERR_OK) return hr;
  }
  const BYTE rgbNext[4] = {0, 0, 0, 0};
  hr = WriteExact(hmmio, rgbNext, 4);
  if (hr != AVIERR_OK) return hr;

  if (mmioSeek(hmmio, 0, SEEK_SET) != 0) return AVIERR_FILEWRITE;
  hr = WriteTIFFHeader(hmmio, static_cast<DWORD>(lDirectory));
  if (hr != AVIERR_OK) return hr;
  file.Release();
  return AVIERR_OK;
}
