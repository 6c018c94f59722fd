// TIFF reader: the first image file directory of a TIFF 6.0 file, checked
// (tiffdirectory.cpp), its chunks bounded (tiffchunks.cpp), its colour
// table built here, and its pixels decoded into the frame
// (tiffassemble.cpp). Rows land bottom-up in DIB layout.
#include <cstdio>

#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiffread.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

// Fills the colour table of im.cColors entries at pQuads: the colour map of
// a palette image (and of a grey image of 2 to 8 bits that has one, as
// always), black and white for bilevel, else a grey ramp over the full
// range, reversed for WhiteIsZero.
HRESULT BuildTIFFColors(HMMIO hmmio, const TIFFDIRECTORY& dir, const TIFFIMAGE& im, RGBQUAD* pQuads) {
  const DWORD cColors = im.cColors;
  const bool fPalette = dir.wPhotometric == kPhotometricPalette;
  // The frame's indices are the file's (a lone sample of 8 bits or fewer),
  // or 8-bit levels of deeper grey.
  // A grey image's map of another count than its depth indexes is ignored:
  // it would be read past its end.
  const bool fFileIndices = im.wBitsPerSample <= 8 && cColors == DWORD{1} << im.wBitsPerSample;
  const bool fGreyMap = dir.colorMap.fPresent && im.wBitsPerSample > 1 && fFileIndices &&
                       dir.colorMap.entry.dwCount == 3 * cColors;
  if (fPalette || fGreyMap) {
    // Three blocks of cColors SHORTs, red, green, blue, read at once; each
    // colour takes the high byte of its values. A palette image's map holds
    // exactly these (checked with the directory).
    BYTE rgb[3 * 2 * 256];
    HRESULT hr = SeekTIFFValues(hmmio, im.fBigEndian, dir.colorMap.entry);
    if (hr == AVIERR_OK) hr = ReadExact(hmmio, rgb, static_cast<LONG>(3 * 2 * cColors));
    if (hr != AVIERR_OK) return FailWith(hr, "TIFF file is cut short inside its ColorMap");
    BYTE* pbQuads = reinterpret_cast<BYTE*>(pQuads);
    for (DWORD iBlock = 0; iBlock < 3; iBlock++)
      for (DWORD i = 0; i < cColors; i++)
        pbQuads[4 * i + kTIFFColorMapQuadBytes[iBlock]] =
            static_cast<BYTE>(GetU16(rgb + 2 * (iBlock * cColors + i), im.fBigEndian) >> 8);
    for (DWORD i = 0; i < cColors; i++) pQuads[i].rgbReserved = 0;
    return AVIERR_OK;
  }
  if (im.wBitsPerSample == 1 && fFileIndices) {
    // Black, white; WhiteIsZero rows are inverted instead. White's fourth
    // byte is 0xFF, as bilevel frames have always been handed out (hosts
    // pass over a palette's reserved byte); the other tables' is 0.
    pQuads[0] = RGBQUAD{0x00, 0x00, 0x00, 0x00};
    pQuads[1] = RGBQUAD{0xFF, 0xFF, 0xFF, 0xFF};
    return AVIERR_OK;
  }
  // Level i x 255 / (2^bits - 1): black to white whatever the depth.
  const bool fReverse = dir.wPhotometric == kPhotometricWhiteIsZero;
  for (DWORD i = 0; i < cColors; i++) {
    const DWORD iLevel = fReverse ? cColors - 1 - i : i;
    const BYTE bLevel = static_cast<BYTE>(iLevel * 255 / (cColors - 1));
    pQuads[i] = RGBQUAD{bLevel, bLevel, bLevel, 0};
  }
  return AVIERR_OK;
}

// The file's own description from its directory: "TIFF" and the
// compression's name, and BitsPerSample x SamplesPerPixel (the first value
// of BitsPerSample). The compression is described even when the depth
// cannot be read.
HRESULT DescribeTIFF(HMMIO hmmio, const TIFFDIRECTORY& dir, bool fBigEndian, CFrameBuffers* pfr) {
  DWORD dwBits = 1;
  HRESULT hr = AVIERR_OK;
  if (dir.bitsPerSample.fPresent) {
    hr = ReadTIFFValues(hmmio, fBigEndian, dir.bitsPerSample.entry, 1, &dwBits);
    if (hr != AVIERR_OK) dwBits = 0;
  }
  char szFormat[32];
  if (dir.wCompression == kCompressionNone)
    std::snprintf(szFormat, sizeof(szFormat), "TIFF");
  else
    std::snprintf(szFormat, sizeof(szFormat), "TIFF %s", TIFFCompressionName(dir.wCompression));
  const DWORD dwFileBits = dwBits * dir.wSamplesPerPixel;
  SetFrameFileDesc(pfr, PICTRAIN_FORMAT_TIFF, dir.wCompression, static_cast<WORD>(dwFileBits > 0xFFFF ? 0 : dwFileBits),
                   szFormat);
  return hr;
}

// Frees the chunk table on every path.
struct ChunksGuard {
  TIFFCHUNKS chunks{};
  ~ChunksGuard() { FreeTIFFChunks(&chunks); }
};

}  // namespace

HRESULT SeekTIFF(HMMIO hmmio, DWORD dwOffset) {
  // Beyond any position a LONG reaches, so beyond the file: a failed seek.
  if (dwOffset > 0x7FFFFFFF)
    return FailWith(AVIERR_FILEREAD, "TIFF offset %u lies past the end of the file", static_cast<unsigned>(dwOffset));
  return SeekExact(hmmio, static_cast<LONG>(dwOffset));
}

HRESULT ReadTIFF(HMMIO hmmio, CFrameBuffers* pfr) {
  FileGuard file(hmmio);
  HRESULT hr;

  // The header: byte order and version, then the first directory's offset
  // in 4 bytes (TIFF) or, after the offset size and a 0, in 8 (BigTIFF).
  SetFrameFileDesc(pfr, PICTRAIN_FORMAT_TIFF, kCompressionNone, 0, "TIFF");
  BYTE rgbHeader[kBigTIFFHeaderSize];
  hr = ReadExact(hmmio, rgbHeader, kTIFFHeaderSize);
  if (hr != AVIERR_OK) return FailWith(hr, "TIFF file is cut short inside its 8-byte header");
  const bool fBigEndian = rgbHeader[0] == 'M' && rgbHeader[1] == 'M';
  const WORD wVersion = GetU16(rgbHeader + 2, fBigEndian);
  if (wVersion != kTIFFVersion && wVersion != kBigTIFFVersion)
    return FailWith(AVIERR_BADFORMAT, "TIFF version %u is not read (42, or 43 for BigTIFF)", wVersion);
  const bool fBigTIFF = wVersion == kBigTIFFVersion;
  std::uint64_t qwDirectory = GetU32(rgbHeader + 4, fBigEndian);
  if (fBigTIFF) {
    hr = ReadExact(hmmio, rgbHeader + kTIFFHeaderSize, kBigTIFFHeaderSize - kTIFFHeaderSize);
    if (hr != AVIERR_OK) return hr;
    const WORD wOffsetSize = GetU16(rgbHeader + 4, fBigEndian);
    if (wOffsetSize != 8 || GetU16(rgbHeader + 6, fBigEndian) != 0)
      return FailWith(AVIERR_BADFORMAT, "BigTIFF offsets of %u bytes are not read (8)", wOffsetSize);
    qwDirectory = GetU64(rgbHeader + 8, fBigEndian);
  }
  // The file's length bounds what its chunks hold (tiffchunks.cpp).
  LONG cbFile;
  hr = FileLength(hmmio, &cbFile);
  if (hr != AVIERR_OK) return hr;
  // Beyond any position a LONG reaches, so beyond the file: a failed seek.
  if (qwDirectory > 0x7FFFFFFF) return AVIERR_FILEREAD;
  hr = SeekTIFF(hmmio, static_cast<DWORD>(qwDirectory));
  if (hr != AVIERR_OK) return hr;

  TIFFDIRECTORY dir;
  hr = ReadTIFFDirectory(hmmio, fBigEndian, fBigTIFF, &dir);
  if (hr != AVIERR_OK) return hr;
  hr = DescribeTIFF(hmmio, dir, fBigEndian, pfr);
  if (hr != AVIERR_OK) return hr;
  TIFFIMAGE image;
  hr = CheckTIFFImage(hmmio, dir, fBigEndian, &image);
  if (hr != AVIERR_OK) return hr;
  // Nothing large is allocated before every chunk is known to be within
  // reach of its bytes.
  ChunksGuard chunks;
  hr = ReadTIFFChunks(hmmio, dir, image, cbFile, &chunks.chunks);
  if (hr != AVIERR_OK) return hr;
  if (image.jpegTables.fPresent && image.jpegTables.entry.dwCount > DWORD(cbFile)) return AVIERR_FILEREAD;

  const BITMAPINFOHEADER bi = RGBFrameHeader(image.biWidth, image.biHeight, image.biBitCount, image.cColors, image.cbImage);

  const DWORD cbFormat = bi.biSize + 4 * bi.biClrUsed;
  BYTE* pbColors;
  hr = SetFrameHeader(pfr, &bi, cbFormat, &pbColors);
  if (hr != AVIERR_OK) return hr;
  if (image.cColors > 0) {
    hr = BuildTIFFColors(hmmio, dir, image, reinterpret_cast<RGBQUAD*>(pbColors));
    if (hr != AVIERR_OK) return hr;
  }

  hr = SizeFrameBits(pfr, bi.biSizeImage);
  if (hr != AVIERR_OK || FrameHeaderOnly(pfr)) return hr;
  hr = DecodeTIFFImage(hmmio, image, chunks.chunks, static_cast<BYTE*>(pfr->lpData));
  if (hr == AVIERR_OK && image.fAssociatedAlpha && bi.biBitCount == 32)
    UnpremultiplyAlpha(static_cast<BYTE*>(pfr->lpData), bi.biSizeImage / 4);
  return hr;
}
