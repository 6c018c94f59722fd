// TIFF reader: the first image file directory of a TIFF 6.0 file, its colour
// table, and its strips, uncompressed here or LZW through DecodeTIFFLZW.
// Bilevel, grey and palette images of 1 to 8 bits and RGB images of three
// 8-bit samples, contiguous, are read; the rows land bottom-up in DIB layout.
#include <algorithm>
#include <cstring>

#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiffint.h"
#include "frames/fileio.h"

namespace {

constexpr DWORD kEntrySize = 12;
constexpr DWORD kScratchMin = 512;      // one component block of a 256-entry colour map
constexpr DWORD kRowsPerStripAbsent = 65535;
constexpr WORD kCompressionNone = 1;
constexpr WORD kCompressionLZW = 5;
constexpr WORD kPhotometricWhiteIsZero = 0;
// No LZW code yields more than 4096 bytes, and each takes at least a byte of
// the file: what an LZW image decodes to is bounded by its file's length
// times this.
constexpr std::uint64_t kLZWMaxExpansion = 4096;

// Bytes of one element: 2 for a SHORT, 4 for a LONG. Any other type is taken
// as cbOtherType bytes: 4 for a directory entry (the value field's width), 2
// for StripOffsets (whose other types TIFF 6.0 does not allow).
constexpr DWORD TIFFElementSize(WORD wType, DWORD cbOtherType) {
  return wType == kTIFFShort ? 2 : wType == kTIFFLong ? 4 : cbOtherType;
}

// Reads one 12-byte directory entry; AVIERR_FILEREAD when it is cut short.
HRESULT ReadTIFFEntry(HMMIO hmmio, TIFFENTRY* pentry, bool fBigEndian) {
  BYTE rgb[kEntrySize];
  HRESULT hr = ReadExact(hmmio, rgb, kEntrySize);
  if (hr != AVIERR_OK) return hr;
  pentry->wTag = GetU16(rgb, fBigEndian);
  pentry->wType = GetU16(rgb + 2, fBigEndian);
  pentry->dwCount = GetU32(rgb + 4, fBigEndian);
  std::memcpy(pentry->rgbField, rgb + 8, 4);
  // Values that do not fit the field lie at the 32-bit offset it holds, in
  // either byte order.
  const DWORD cbElement = TIFFElementSize(pentry->wType, 4);
  pentry->fInline = std::uint64_t{pentry->dwCount} * cbElement <= 4;
  pentry->dwValue = pentry->fInline && cbElement == 2 ? GetU16(rgb + 8, fBigEndian) : GetU32(rgb + 8, fBigEndian);
  return AVIERR_OK;
}

// Reads exactly cb bytes; AVIERR_FILEREAD otherwise.
HRESULT ReadTIFFRow(HMMIO hmmio, LPVOID lpRow, DWORD cb) {
  return ReadExact(hmmio, lpRow, static_cast<LONG>(cb));
}

// The directory values, starting from the defaults of a directory without
// the tag.
struct TIFFDIRECTORY {
  DWORD dwImageWidth = 0;   // 0 to 2^32 - 1: SHORT or LONG as stored
  DWORD dwImageLength = 0;  // 0 to 2^32 - 1
  WORD wBitsPerSample = 1;  // the first element
  WORD wCompression = kCompressionNone;
  WORD wPhotometric = 0;
  bool fPhotometric = false;
  TIFFSTRIPS strips{};
  bool fStripOffsets = false;
  WORD wSamplesPerPixel = 1;
  DWORD dwRowsPerStrip = kRowsPerStripAbsent;
  WORD wPredictor = 1;
  DWORD dwColorMap = 0;  // offset of the colour map
  bool fColorMap = false;
};

// Reads the entries of the directory at the current position into pdir.
// A tag 0 ends the reading with AVIERR_FILEREAD, PlanarConfiguration 2 with
// AVIERR_BADFORMAT, as soon as their entry is read.
HRESULT ReadTIFFDirectory(HMMIO hmmio, bool fBigEndian, TIFFDIRECTORY* pdir) {
  WORD cEntries;
  HRESULT hr = ReadU16(hmmio, fBigEndian, &cEntries);
  if (hr != AVIERR_OK) return hr;
  for (DWORD i = 0; i < cEntries; i++) {
    TIFFENTRY entry;
    hr = ReadTIFFEntry(hmmio, &entry, fBigEndian);
    if (hr != AVIERR_OK) return hr;
    const WORD wLow = static_cast<WORD>(entry.dwValue);
    switch (entry.wTag) {
      case 0:
        // No tag is 0: zeros where an entry should be read as a directory cut
        // short, so a read failure rather than a bad format.
        return AVIERR_FILEREAD;
      case kTagImageWidth:
        pdir->dwImageWidth = entry.dwValue;
        break;
      case kTagImageLength:
        pdir->dwImageLength = entry.dwValue;
        break;
      case kTagCompression:
        pdir->wCompression = wLow;
        break;
      case kTagSamplesPerPixel:
        pdir->wSamplesPerPixel = wLow;
        break;
      case kTagRowsPerStrip:
        pdir->dwRowsPerStrip = entry.dwValue;
        break;
      case kTagPredictor:
        pdir->wPredictor = wLow;
        break;
      case kTagPhotometric:
        pdir->wPhotometric = wLow;
        pdir->fPhotometric = true;
        break;
      case kTagBitsPerSample:
        if (entry.fInline) {
          pdir->wBitsPerSample = wLow;
        } else {
          // The first element, at the offset; the next entry is read from
          // where this one ended.
          LONG lPos;
          hr = TellPosition(hmmio, &lPos);
          if (hr != AVIERR_OK) return hr;
          hr = SeekTIFF(hmmio, entry.dwValue);
          if (hr != AVIERR_OK) return hr;
          if (entry.wType == kTIFFLong) {
            DWORD dw;
            hr = ReadU32(hmmio, fBigEndian, &dw);
            pdir->wBitsPerSample = static_cast<WORD>(dw);
          } else {
            hr = ReadU16(hmmio, fBigEndian, &pdir->wBitsPerSample);
          }
          if (hr != AVIERR_OK) return hr;
          hr = SeekExact(hmmio, lPos);
          if (hr != AVIERR_OK) return hr;
        }
        break;
      case kTagStripOffsets: {
        TIFFSTRIPS& strips = pdir->strips;
        strips.cStrips = entry.dwCount;
        strips.cbElement = TIFFElementSize(entry.wType, 2);
        std::memcpy(strips.rgbField, entry.rgbField, 4);
        strips.fInline = std::uint64_t{entry.dwCount} * strips.cbElement <= 4;
        strips.dwValue = strips.fInline && strips.cbElement == 2 ? GetU16(entry.rgbField, fBigEndian)
                                                                 : GetU32(entry.rgbField, fBigEndian);
        pdir->fStripOffsets = true;
        break;
      }
      case kTagPlanarConfiguration:
        if (entry.dwValue == 2) return AVIERR_BADFORMAT;
        break;
      case kTagColorMap:
        pdir->dwColorMap = GetU32(entry.rgbField, fBigEndian);
        pdir->fColorMap = true;
        break;
      default:
        break;
    }
  }
  return AVIERR_OK;
}

// The sizes of the frame a checked directory describes.
struct TIFFSIZES {
  WORD biBitCount;
  DWORD cbDIBRow;
  DWORD cbImage;
  DWORD cbTIFFRow;
};

// The checks on the gathered values, in their order; then the depth and the
// sizes, which must fit the buffers and be held by a file of cbFile bytes.
HRESULT CheckTIFFDirectory(const TIFFDIRECTORY& dir, LONG cbFile, TIFFSIZES* psizes) {
  if (dir.dwImageWidth == 0) return AVIERR_BADFORMAT;
  if (dir.dwImageLength == 0) return AVIERR_BADFORMAT;
  if (!dir.fPhotometric) return AVIERR_BADFORMAT;
  const bool fFieldZero = std::memcmp(dir.strips.rgbField, "\0\0\0\0", 4) == 0;
  if (!dir.fStripOffsets || fFieldZero) return AVIERR_BADFORMAT;
  // A compression (or predictor) this reader does not decode is reported
  // as a read failure, not a bad format: the result hosts have always had
  // for such files, and the tests hold it.
  if (!(dir.wCompression == kCompressionNone || (dir.wCompression == kCompressionLZW && dir.wPredictor == 1)))
    return AVIERR_FILEREAD;

  // Depths a DIB holds and the colour rules serve: 1, 2, 4, 8 bits of
  // palette or grey, 24 of RGB; samples of 1 to 8 bits.
  if (dir.wBitsPerSample == 0 || dir.wBitsPerSample > 8 || dir.wSamplesPerPixel == 0) return AVIERR_BADFORMAT;
  const DWORD dwBitCount = DWORD{dir.wBitsPerSample} * dir.wSamplesPerPixel;
  if (dwBitCount != 1 && dwBitCount != 2 && dwBitCount != 4 && dwBitCount != 8 && dwBitCount != 24)
    return AVIERR_BADFORMAT;
  const WORD biBitCount = static_cast<WORD>(dwBitCount);

  // Rows in 32 bits, the image size checked: widths past the old 16-bit
  // row limit are served.
  if (dir.dwImageWidth > 0x7FFFFFFF || dir.dwImageLength > 0x7FFFFFFF) return AVIERR_BADFORMAT;
  DWORD cbDIBRow, cbImage;
  HRESULT hr = DIBSizes(static_cast<LONG>(dir.dwImageWidth), static_cast<LONG>(dir.dwImageLength), biBitCount,
                        &cbDIBRow, &cbImage);
  if (hr != AVIERR_OK) return hr;
  const std::uint64_t cbTIFFRow = (std::uint64_t{dir.dwImageWidth} * biBitCount + 7) / 8;

  // Nothing is allocated for rows the file cannot hold: uncompressed rows
  // take their own bytes, and no LZW code gives more than 4096 bytes.
  const std::uint64_t cbRows = cbTIFFRow * dir.dwImageLength;
  const std::uint64_t cbHeld =
      dir.wCompression == kCompressionNone ? std::uint64_t(cbFile) : std::uint64_t(cbFile) * kLZWMaxExpansion;
  // Rows the file cannot hold would fail to read: the same code, earlier.
  if (cbRows > cbHeld) return AVIERR_FILEREAD;

  psizes->biBitCount = biBitCount;
  psizes->cbDIBRow = cbDIBRow;
  psizes->cbImage = cbImage;
  psizes->cbTIFFRow = static_cast<DWORD>(cbTIFFRow);
  return AVIERR_OK;
}

// Fills the colour table of cColors entries at pQuads by the first rule that
// applies: bilevel, grey ramp, colour map, none. The colour map is read one
// component block at a time into the scratch buffer (cColors <= 256 SHORTs
// fit its 512 bytes).
HRESULT BuildTIFFColors(HMMIO hmmio, bool fBigEndian, const TIFFDIRECTORY& dir, WORD biBitCount, DWORD cColors,
                        RGBQUAD* pQuads, BYTE* pbScratch) {
  if (biBitCount == 1) {
    // Black, white, whatever PhotometricInterpretation and ColorMap say;
    // WhiteIsZero rows are inverted instead.
    pQuads[0] = RGBQUAD{0x00, 0x00, 0x00, 0x00};
    pQuads[1] = RGBQUAD{0xFF, 0xFF, 0xFF, 0xFF};
    return AVIERR_OK;
  }
  if (!dir.fColorMap && biBitCount <= 8) {
    // Levels (i x 256) / 2^bits; WhiteIsZero takes them in reverse order.
    const bool fReverse = dir.wPhotometric == kPhotometricWhiteIsZero;
    for (DWORD i = 0; i < cColors; i++) {
      const DWORD iLevel = fReverse ? cColors - 1 - i : i;
      const BYTE bLevel = static_cast<BYTE>((iLevel * 256) >> biBitCount);
      pQuads[i] = RGBQUAD{bLevel, bLevel, bLevel, 0};
    }
    return AVIERR_OK;
  }
  if (dir.fColorMap && cColors > 0) {
    // Three blocks of cColors SHORTs, red, green, blue; each colour takes
    // the high byte of its values.
    HRESULT hr = SeekTIFF(hmmio, dir.dwColorMap);
    if (hr != AVIERR_OK) return hr;
    BYTE* pbQuads = reinterpret_cast<BYTE*>(pQuads);
    for (DWORD iByte : kTIFFColorMapQuadBytes) {
      hr = ReadExact(hmmio, pbScratch, static_cast<LONG>(2 * cColors));
      if (hr != AVIERR_OK) return hr;
      for (DWORD i = 0; i < cColors; i++)
        pbQuads[4 * i + iByte] = static_cast<BYTE>(GetU16(pbScratch + 2 * i, fBigEndian) >> 8);
    }
    for (DWORD i = 0; i < cColors; i++) pQuads[i].rgbReserved = 0;
  }
  return AVIERR_OK;
}

// The uncompressed strips: each row read into the scratch buffer, turned
// into DIB byte order, and placed at its DIB row (the top row last).
HRESULT ReadTIFFStrips(HMMIO hmmio, bool fBigEndian, const TIFFDIRECTORY& dir, const TIFFIMAGE& image, BYTE* pbScratch,
                       BYTE* pbData) {
  auto RowStep = [&](DWORD y) -> HRESULT {
    HRESULT hr = ReadTIFFRow(hmmio, pbScratch, image.cbTIFFRow);
    if (hr != AVIERR_OK) return hr;
    FixTIFFRow(image, pbScratch);
    hmemcpy(pbData + std::size_t{image.dwImageLength - 1 - y} * image.cbDIBRow, pbScratch,
            static_cast<LONG>(image.cbTIFFRow));
    return AVIERR_OK;
  };

  const TIFFSTRIPS& strips = dir.strips;
  // No strips would leave every row unread: refused, as the LZW path does.
  if (strips.cStrips == 0) return AVIERR_BADFORMAT;
  HRESULT hr;
  if (strips.cStrips == 1) {
    // One strip holds every row, whatever RowsPerStrip says.
    hr = SeekTIFF(hmmio, strips.dwValue);
    if (hr != AVIERR_OK) return hr;
    for (DWORD y = 0; y < image.dwImageLength; y++) {
      hr = RowStep(y);
      if (hr != AVIERR_OK) return hr;
    }
    return AVIERR_OK;
  }
  for (DWORD s = 0; s < strips.cStrips; s++) {
    DWORD dwOffset;
    hr = GetTIFFStripOffset(hmmio, fBigEndian, strips, s, &dwOffset);
    if (hr != AVIERR_OK) return hr;
    hr = SeekTIFF(hmmio, dwOffset);
    if (hr != AVIERR_OK) return hr;
    // Strip s holds rows s x RowsPerStrip on, up to the image's last row.
    for (DWORD r = 0; r < image.dwRowsPerStrip; r++) {
      const std::uint64_t y = std::uint64_t{s} * image.dwRowsPerStrip + r;
      if (y >= image.dwImageLength) break;
      hr = RowStep(static_cast<DWORD>(y));
      if (hr != AVIERR_OK) return hr;
    }
  }
  return AVIERR_OK;
}

}  // namespace

HRESULT SeekTIFF(HMMIO hmmio, DWORD dwOffset) {
  // Beyond any position a LONG reaches, so beyond the file: a failed seek.
  if (dwOffset > 0x7FFFFFFF) return AVIERR_FILEREAD;
  return SeekExact(hmmio, static_cast<LONG>(dwOffset));
}

HRESULT GetTIFFStripOffset(HMMIO hmmio, bool fBigEndian, const TIFFSTRIPS& strips, DWORD iStrip, DWORD* pdwOffset) {
  if (strips.fInline) {
    // At most two SHORTs or one LONG, in the field itself.
    *pdwOffset = strips.cbElement == 2 ? GetU16(strips.rgbField + 2 * iStrip, fBigEndian)
                                       : GetU32(strips.rgbField, fBigEndian);
    return AVIERR_OK;
  }
  const std::uint64_t ibElement = std::uint64_t{strips.dwValue} + std::uint64_t{iStrip} * strips.cbElement;
  if (ibElement > 0x7FFFFFFF) return AVIERR_FILEREAD;  // beyond the file, as in SeekTIFF
  HRESULT hr = SeekExact(hmmio, static_cast<LONG>(ibElement));
  if (hr != AVIERR_OK) return hr;
  if (strips.cbElement == 4) return ReadU32(hmmio, fBigEndian, pdwOffset);
  WORD w;
  hr = ReadU16(hmmio, fBigEndian, &w);
  if (hr != AVIERR_OK) return hr;
  *pdwOffset = w;
  return AVIERR_OK;
}

HRESULT ReadTIFF(HMMIO hmmio, CFrameBuffers* pfr) {
  FileGuard file(hmmio);
  HRESULT hr;

  BYTE rgbHeader[kTIFFHeaderSize];
  hr = ReadExact(hmmio, rgbHeader, kTIFFHeaderSize);
  if (hr != AVIERR_OK) return hr;
  const bool fBigEndian = rgbHeader[0] == 'M' && rgbHeader[1] == 'M';
  // The file's length bounds the rows it can hold (see CheckTIFFDirectory).
  LONG cbFile;
  hr = FileLength(hmmio, &cbFile);
  if (hr != AVIERR_OK) return hr;
  hr = SeekTIFF(hmmio, GetU32(rgbHeader + 4, fBigEndian));
  if (hr != AVIERR_OK) return hr;

  TIFFDIRECTORY dir;
  hr = ReadTIFFDirectory(hmmio, fBigEndian, &dir);
  if (hr != AVIERR_OK) return hr;
  TIFFSIZES sizes;
  hr = CheckTIFFDirectory(dir, cbFile, &sizes);
  if (hr != AVIERR_OK) return hr;

  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof(BITMAPINFOHEADER);
  bi.biWidth = static_cast<LONG>(dir.dwImageWidth);
  bi.biHeight = static_cast<LONG>(dir.dwImageLength);
  bi.biPlanes = 1;
  bi.biBitCount = sizes.biBitCount;
  bi.biCompression = BI_RGB;
  bi.biSizeImage = sizes.cbImage;
  bi.biClrUsed = sizes.biBitCount <= 8 ? DWORD{1} << dir.wBitsPerSample : 0;
  bi.biClrImportant = 0;

  const DWORD cbFormat = bi.biSize + 4 * bi.biClrUsed;
  BYTE* pbColors;
  hr = SetFrameHeader(pfr, &bi, cbFormat, &pbColors);
  if (hr != AVIERR_OK) return hr;

  LPVOID lpScratch;
  hr = AllocBlock(GMEM_FIXED | GMEM_ZEROINIT, std::max(sizes.cbDIBRow, kScratchMin), &lpScratch);
  if (hr != AVIERR_OK) return hr;
  BlockGuard scratch(lpScratch);

  hr = BuildTIFFColors(hmmio, fBigEndian, dir, sizes.biBitCount, bi.biClrUsed,
                       reinterpret_cast<RGBQUAD*>(pbColors), scratch.bytes());
  if (hr != AVIERR_OK) return hr;

  hr = SizeFrameBits(pfr, bi.biSizeImage);
  if (hr != AVIERR_OK) return hr;

  TIFFIMAGE image;
  image.dwRowsPerStrip = dir.dwRowsPerStrip;
  image.dwImageLength = dir.dwImageLength;
  image.biBitCount = sizes.biBitCount;
  image.cbTIFFRow = sizes.cbTIFFRow;
  image.cbDIBRow = sizes.cbDIBRow;
  // WhiteIsZero bilevel rows: 0 is white, so every byte is inverted to fit
  // the black, white table.
  image.fInvert = sizes.biBitCount == 1 && dir.wPhotometric == kPhotometricWhiteIsZero;

  BYTE* pbData = static_cast<BYTE*>(pfr->lpData);
  if (dir.wCompression == kCompressionLZW) {
    scratch.Free();
    return DecodeTIFFLZW(hmmio, fBigEndian, dir.strips, image, pbData);
  }
  return ReadTIFFStrips(hmmio, fBigEndian, dir, image, scratch.bytes(), pbData);
}
