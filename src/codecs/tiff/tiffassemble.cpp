// The pixels of a TIFF image: each chunk read once, decoded, its
// differencing undone, and its rows turned into frame pixels (B, G, R and
// alpha; indices as stored) in place; an oriented image is assembled as
// stored and then turned to stand as viewers show it.
#include <algorithm>
#include <cstring>

#include "codecs/tiff/tiffread.h"
#include "frames/fileio.h"

namespace {

// Rows of an uncompressed strip read at once: few enough system calls
// (eight for an HD grey frame), few enough bytes to stay in a core's L2
// cache while they are converted.
constexpr DWORD kSliceBytes = 256 * 1024;

// Bytes a frame pixel takes while the image is assembled (0: packed indices
// of fewer than 8 bits).
DWORD AssembledPixelBytes(const TIFFIMAGE& im) {
  if (im.kind == kPixelIndex) return im.biBitCount >= 8 ? 1 : 0;
  return im.biBitCount / 8;
}

// The working blocks of one image, released together.
struct TIFFWORK {
  BlockGuard input;     // one chunk's bytes as stored
  BlockGuard raw;       // one decoded chunk per plane, cbMaxRaw bytes each
  BlockGuard row;       // one chunk row of 8-bit samples, interleaved
  BlockGuard table;     // the LZW code table
  BlockGuard changes;   // CCITT: two rows' changing elements
  DWORD cChanges = 0;   // entries in each
  BlockGuard stored;    // the oriented image as stored, top row first
  BlockGuard scratch;   // one chunk row, for the floating-point predictor
  BlockGuard tables;    // JPEGTables
  BlockGuard coded;     // one YCbCr chunk as stored
  BlockGuard ycbcr;     // its conversion tables
  BlockGuard lab;       // the CIELab conversion's tables
  DWORD cbTables = 0;
  DWORD cbStoredRow = 0;
};

// Reads chunk iChunk and decodes cbRaw bytes of its rows into pbRaw; of an
// uncompressed chunk, the cbRaw bytes from ibFrom on.
HRESULT DecodeTIFFChunk(HMMIO hmmio, const TIFFIMAGE& im, const TIFFCHUNKS& chunks, DWORD iChunk, DWORD ibFrom,
                        DWORD cbRaw, BYTE* pbRaw, TIFFWORK* pwork) {
  HRESULT hr = SeekTIFF(hmmio, chunks.pdwOffset[iChunk] + ibFrom);
  if (hr != AVIERR_OK) return hr;
  const DWORD cbIn = chunks.pdwBytes[iChunk];
  // YCbCr is decoded as stored, then turned into RGB rows.
  const DWORD cRows = cbRaw / im.cbChunkRow;
  BYTE* const pbStored = im.fYCbCr ? pwork->coded.bytes() : pbRaw;
  const DWORD cbStored = im.fYCbCr ? static_cast<DWORD>(TIFFCodedBytes(im, cRows)) : cbRaw;
  const DWORD cbCapacity = static_cast<DWORD>(TIFFCodedBytes(im, im.dwChunkLength));
  if (im.wCompression == kCompressionNone) {
    // The rows as they are; ReadTIFFChunks made sure the chunk holds them.
    hr = ReadExact(hmmio, pbStored, static_cast<LONG>(cbStored));
    if (hr != AVIERR_OK) return hr;
    if (im.fReverseBits) ReverseTIFFBits(pbStored, cbStored);
  } else {
    BYTE* pbIn = pwork->input.bytes();
    hr = ReadExact(hmmio, pbIn, static_cast<LONG>(cbIn));
    if (hr != AVIERR_OK) return hr;
    if (im.fReverseBits) ReverseTIFFBits(pbIn, cbIn);
    switch (im.wCompression) {
      case kCompressionLZW:
        hr = DecodeTIFFLZW(pbIn, cbIn, pbStored, cbStored, static_cast<TIFFLZWTABLE*>(pwork->table.get()));
        break;
      case kCompressionPackBits:
        hr = DecodeTIFFPackBits(pbIn, cbIn, pbStored, cbStored);
        break;
      case kCompressionJPEG: {
        const TIFFJPEGCHUNK jpeg{pwork->tables.bytes(), pwork->cbTables, im.dwChunkWidth, cRows,
                                 im.dwChunkLength, im.cSamples, im.jpegColor};
        hr = DecodeTIFFJPEG(jpeg, pbIn, cbIn, pbStored);
        break;
      }
      case kCompressionZstd:
        hr = DecodeTIFFZstd(pbIn, cbIn, pbStored, cbStored);
        break;
      case kCompressionSGILog:
        hr = DecodeTIFFSGILog(pbIn, cbIn, im.dwChunkWidth, cRows, im.cSamples == 3, pbStored);
        break;
      case kCompressionSGILog24:
        hr = DecodeTIFFSGILog24(pbIn, cbIn, im.dwChunkWidth, cRows, pbStored);
        break;
      case kCompressionLZMA:
        hr = DecodeTIFFLZMA(pbIn, cbIn, pbStored, cbStored);
        break;
      case kCompressionWebP:
        hr = DecodeTIFFWebP(pbIn, cbIn, im.dwChunkWidth, cRows, im.dwChunkLength, im.cSamples, pbStored);
        break;
      case kCompressionCCITTRLE:
      case kCompressionCCITTFax3:
      case kCompressionCCITTFax4:
      case kCompressionCCITTRLEW: {
        const DWORD dwFirstRow = (iChunk % (im.cAcross * im.cDown)) / im.cAcross * im.dwChunkLength;
        const TIFFCCITT ccitt{im.wCompression, im.fCCITT2D, im.dwChunkWidth, dwFirstRow,
                              static_cast<DWORD*>(pwork->changes.get()), pwork->cChanges};
        hr = DecodeTIFFCCITT(pbIn, cbIn, pbRaw, cbRaw, ccitt);
        break;
      }
      default:
        hr = InflateTIFF(pbIn, cbIn, pbStored, cbStored, cbCapacity);
        break;
    }
    if (hr != AVIERR_OK) return hr;
  }
  if (im.fYCbCr) ExpandTIFFYCbCr(im, *static_cast<const TIFFYCBCR*>(pwork->ycbcr.get()), pbStored, cRows, pbRaw);
  if (im.fPredictor)
    UndoTIFFPredictor(pbRaw, im.cbChunkRow, cbRaw / im.cbChunkRow, im.cPlanes == 1 ? im.cSamples : 1, im.wBitsPerSample,
                      im.fBigEndian);
  if (im.fFloatPredictor)
    UndoTIFFFloatPredictor(pbRaw, im.cbChunkRow, cbRaw / im.cbChunkRow, im.cPlanes == 1 ? im.cSamples : 1,
                           im.wBitsPerSample / 8u, im.fBigEndian, pwork->scratch.bytes());
  return AVIERR_OK;
}

// Turns cPixels pixels of row r of the decoded chunks (one plane every
// cbPlane bytes) into frame pixels at pbDest.
void ConvertTIFFRow(const TIFFIMAGE& im, const TIFFWORK& work, DWORD cbPlane, DWORD r, DWORD cPixels, BYTE* pbDest) {
  const BYTE* pbRaw = work.raw.bytes();
  const std::size_t ibRow = std::size_t{r} * im.cbChunkRow;
  const DWORD cSamples = im.cSamples;

  if (im.kind == kPixelLab) {
    ConvertTIFFLabRow(im, *static_cast<const TIFFLAB*>(work.lab.get()), pbRaw + ibRow, cPixels, pbDest);
    return;
  }

  // A lone index below 8 bits: the packed bytes, or one index a byte (its
  // sign bit turned for signed samples, offsetting them by half the range).
  if (im.kind == kPixelIndex && cSamples == 1 && im.wBitsPerSample < 8) {
    const BYTE* pbSrc = pbRaw + ibRow;
    const BYTE bInvert = im.fInvert ? 0xFF : 0x00;
    if (!im.fUnpack) {
      const DWORD cb = static_cast<DWORD>((std::uint64_t{cPixels} * im.wBitsPerSample + 7) / 8);
      for (DWORD i = 0; i < cb; i++) pbDest[i] = static_cast<BYTE>(pbSrc[i] ^ bInvert);
      return;
    }
    const DWORD cBits = im.wBitsPerSample;
    const DWORD dwMask = (1u << cBits) - 1;
    const DWORD dwFlip = (bInvert & dwMask) ^ (im.wSampleFormat == 2 ? 1u << (cBits - 1) : 0);
    for (DWORD x = 0; x < cPixels; x++) {
      // The index within the two bytes it may straddle.
      const DWORD iBit = x * cBits, iByte = iBit / 8, iShift = iBit % 8;
      const DWORD dwPair = DWORD{pbSrc[iByte]} << 8 | (iShift + cBits > 8 ? pbSrc[iByte + 1] : 0);
      pbDest[x] = static_cast<BYTE>(((dwPair >> (16 - cBits - iShift)) & dwMask) ^ dwFlip);
    }
    return;
  }

  // 8-bit samples, interleaved: straight from the chunk, or gathered from
  // the planes and reduced from 16 bits to their high byte, or from any
  // other depth one sample at a time.
  const BYTE* pbSamples = pbRaw + ibRow;
  if (im.fAnyDepth) {
    BYTE* pbRow = work.row.bytes();
    for (DWORD iSample = 0; iSample < cSamples; iSample++) {
      if (im.cPlanes > 1)
        GatherTIFFSamples(im, pbRaw + std::size_t{iSample} * cbPlane + ibRow, 0, 1, cPixels, pbRow + iSample, cSamples);
      else
        GatherTIFFSamples(im, pbRaw + ibRow, iSample, cSamples, cPixels, pbRow + iSample, cSamples);
    }
    pbSamples = pbRow;
  } else if (im.wBitsPerSample == 16 || im.cPlanes > 1) {
    BYTE* pbRow = work.row.bytes();
    const DWORD ibHigh = im.wBitsPerSample == 16 && !im.fBigEndian ? 1 : 0;  // the high byte's place
    const DWORD cbSample = im.wBitsPerSample / 8;
    for (DWORD iSample = 0; iSample < cSamples; iSample++) {
      const BYTE* pbPlane =
          im.cPlanes > 1 ? pbRaw + std::size_t{iSample} * cbPlane + ibRow : pbRaw + ibRow + iSample * cbSample;
      const DWORD cbStep = (im.cPlanes > 1 ? 1 : cSamples) * cbSample;
      for (DWORD x = 0; x < cPixels; x++)
        pbRow[std::size_t{x} * cSamples + iSample] = pbPlane[std::size_t{x} * cbStep + ibHigh];
    }
    pbSamples = pbRow;
  }

  switch (im.kind) {
    case kPixelIndex:
      if (cSamples == 1) {
        std::memcpy(pbDest, pbSamples, cPixels);
      } else {
        for (DWORD x = 0; x < cPixels; x++) pbDest[x] = pbSamples[x * cSamples];
      }
      break;
    case kPixelGreyAlpha: {
      const BYTE bInvert = im.fInvert ? 0xFF : 0x00;
      for (DWORD x = 0; x < cPixels; x++) {
        const BYTE bGrey = static_cast<BYTE>(pbSamples[2 * x] ^ bInvert);
        BYTE* pbOut = pbDest + 4 * std::size_t{x};
        pbOut[0] = pbOut[1] = pbOut[2] = bGrey;
        pbOut[3] = pbSamples[2 * x + 1];
      }
      break;
    }
    case kPixelRGB:
      if (cSamples == 3) {
        SwapTIFFRGB(pbSamples, pbDest, cPixels);
        break;
      }
      for (DWORD x = 0; x < cPixels; x++) {
        const BYTE* pbIn = pbSamples + std::size_t{x} * cSamples;
        BYTE* pbOut = pbDest + 3 * std::size_t{x};
        pbOut[0] = pbIn[2];
        pbOut[1] = pbIn[1];
        pbOut[2] = pbIn[0];
      }
      break;
    case kPixelRGBA:
      for (DWORD x = 0; x < cPixels; x++) {
        const BYTE* pbIn = pbSamples + 4 * std::size_t{x};
        BYTE* pbOut = pbDest + 4 * std::size_t{x};
        pbOut[0] = pbIn[2];
        pbOut[1] = pbIn[1];
        pbOut[2] = pbIn[0];
        pbOut[3] = pbIn[3];
      }
      break;
    case kPixelLab:
      break;  // converted from the stored row above
    case kPixelCMYK:
      // As libtiff's RGBA interface turns inks into light: each colour is
      // what its ink and the black leave, (255 - k)(255 - c) / 255.
      for (DWORD x = 0; x < cPixels; x++) {
        const BYTE* pbIn = pbSamples + 4 * std::size_t{x};
        const DWORD dwLight = 255u - pbIn[3];
        BYTE* pbOut = pbDest + 3 * std::size_t{x};
        pbOut[0] = static_cast<BYTE>(dwLight * (255u - pbIn[2]) / 255);
        pbOut[1] = static_cast<BYTE>(dwLight * (255u - pbIn[1]) / 255);
        pbOut[2] = static_cast<BYTE>(dwLight * (255u - pbIn[0]) / 255);
      }
      break;
  }
}

// Orientations 2 to 8: the stored image (top row first) copied into the
// frame, pixel by pixel, where a viewer shows it.
void OrientTIFFImage(const TIFFIMAGE& im, const TIFFWORK& work, BYTE* pbData) {
  const DWORD cbPixel = AssembledPixelBytes(im);
  const std::size_t cColumns = im.dwWidth, cRows = im.dwHeight;
  const std::size_t cFrameRows = static_cast<std::size_t>(im.biHeight);
  for (std::size_t y = 0; y < cRows; y++) {
    const BYTE* pbSrc = work.stored.bytes() + y * work.cbStoredRow;
    for (std::size_t x = 0; x < cColumns; x++) {
      // Where a viewer shows stored pixel (x, y): column xShown of row
      // yShown, row 0 the top.
      std::size_t xShown = x, yShown = y;
      switch (im.wOrientation) {
        case 2:  // mirrored
          xShown = cColumns - 1 - x;
          break;
        case 3:  // turned half round
          xShown = cColumns - 1 - x;
          yShown = cRows - 1 - y;
          break;
        case 4:  // upside down
          yShown = cRows - 1 - y;
          break;
        case 5:  // transposed: rows stand as columns
          xShown = y;
          yShown = x;
          break;
        case 6:  // turned a quarter right
          xShown = cRows - 1 - y;
          yShown = x;
          break;
        case 7:  // transposed across the other diagonal
          xShown = cRows - 1 - y;
          yShown = cColumns - 1 - x;
          break;
        case 8:  // turned a quarter left
          xShown = y;
          yShown = cColumns - 1 - x;
          break;
        default:
          break;
      }
      std::memcpy(pbData + (cFrameRows - 1 - yShown) * im.cbDIBRow + xShown * cbPixel, pbSrc + x * cbPixel, cbPixel);
    }
  }
}

// The bytes after each frame row's pixels, to its 4-byte boundary: 0, so
// that a frame never shows what its buffer held before.
void ZeroTIFFRowPadding(const TIFFIMAGE& im, BYTE* pbData) {
  const std::size_t cbPixels = (std::size_t(im.biWidth) * im.biBitCount + 7) / 8;
  if (cbPixels == im.cbDIBRow) return;
  for (std::size_t y = 0; y < std::size_t(im.biHeight); y++)
    std::memset(pbData + y * im.cbDIBRow + cbPixels, 0, im.cbDIBRow - cbPixels);
}

// Rows the frame holds as the file stores them: one sample of 8 bits, or
// packed indices of 1, 2 or 4 bits not inverted, uncompressed in strips,
// standing as stored. Each row's conversion would be a copy of its bytes.
bool TIFFRowsAsStored(const TIFFIMAGE& im) {
  return im.wCompression == kCompressionNone && !im.fTiled && !im.fYCbCr && im.cPlanes == 1 && im.cSamples == 1 &&
         im.kind == kPixelIndex && im.wBitsPerSample <= 8 && !im.fAnyDepth && !im.fUnpack && !im.fInvert &&
         !im.fReverseBits && !im.fPredictor && !im.fFloatPredictor && im.wOrientation == 1;
}

// Such rows go from the file straight to their places in the frame, each
// strip's in one read that turns them over (stored row y is frame row
// height - 1 - y): no slice of rows in between and no second copy.
// ReadTIFFChunks made sure each strip holds its rows.
HRESULT ReadTIFFRowsAsStored(HMMIO hmmio, const TIFFIMAGE& im, const TIFFCHUNKS& chunks, BYTE* pbData) {
  for (DWORD iDown = 0; iDown < im.cDown; iDown++) {
    const DWORD y0 = iDown * im.dwChunkLength;
    const DWORD cRows = std::min(im.dwChunkLength, im.dwHeight - y0);
    HRESULT hr = SeekTIFF(hmmio, chunks.pdwOffset[iDown]);
    if (hr != AVIERR_OK) return hr;
    hr = ReadRowsExact(hmmio, pbData + std::size_t{im.dwHeight - 1 - y0} * im.cbDIBRow, static_cast<LONG>(im.cbChunkRow),
                       -static_cast<LONG>(im.cbDIBRow), static_cast<LONG>(cRows));
    if (hr != AVIERR_OK) return hr;
  }
  ZeroTIFFRowPadding(im, pbData);
  return AVIERR_OK;
}

}  // namespace

HRESULT DecodeTIFFImage(HMMIO hmmio, const TIFFIMAGE& im, const TIFFCHUNKS& chunks, BYTE* pbData) {
  if (TIFFRowsAsStored(im)) return ReadTIFFRowsAsStored(hmmio, im, chunks, pbData);
  TIFFWORK work;
  LPVOID lpv;
  HRESULT hr;
  if (im.wCompression != kCompressionNone) {
    hr = AllocBlock(GMEM_FIXED, chunks.cbMaxBytes, &lpv);
    if (hr != AVIERR_OK) return hr;
    work.input.Reset(lpv);
  }
  if (im.wCompression == kCompressionLZW) {
    hr = AllocBlock(GMEM_FIXED, sizeof(TIFFLZWTABLE), &lpv);
    if (hr != AVIERR_OK) return hr;
    work.table.Reset(lpv);
  }
  if (IsTIFFCCITT(im.wCompression)) {
    work.cChanges = TIFFCCITTChanges(im.dwChunkWidth, chunks.cbMaxBytes);
    const std::uint64_t cbChanges = 2 * 4 * std::uint64_t{work.cChanges};
    if (cbChanges > 0x7FFFFFFF) return AVIERR_MEMORY;
    hr = AllocBlock(GMEM_FIXED, static_cast<DWORD>(cbChanges), &lpv);
    if (hr != AVIERR_OK) return hr;
    work.changes.Reset(lpv);
  }
  // Uncompressed strips go a slice of rows at a time (about 256 KB, at least
  // a row), so that the rows are converted while they are in the cache and
  // no block the size of a strip is taken.
  const bool fSlices = im.wCompression == kCompressionNone && !im.fTiled && !im.fYCbCr;
  const DWORD cSliceRows =
      fSlices ? std::max<DWORD>(1, std::min<DWORD>(im.dwChunkLength, kSliceBytes / im.cbChunkRow)) : im.dwChunkLength;
  const DWORD cbRawBlock = fSlices ? cSliceRows * im.cbChunkRow : chunks.cbMaxRaw;
  hr = AllocBlock(GMEM_FIXED, cbRawBlock * DWORD{im.cPlanes}, &lpv);
  if (hr != AVIERR_OK) return hr;
  work.raw.Reset(lpv);
  if (im.wBitsPerSample == 16 || im.cPlanes > 1 || im.fAnyDepth) {
    hr = AllocBlock(GMEM_FIXED, im.dwChunkWidth * DWORD{im.cSamples}, &lpv);
    if (hr != AVIERR_OK) return hr;
    work.row.Reset(lpv);
  }
  if (im.wCompression == kCompressionJPEG && im.jpegTables.fPresent && im.jpegTables.entry.dwCount > 0) {
    // The tables every chunk's stream may lean on, read once (ReadTIFF
    // made sure the file can hold them).
    const TIFFENTRY& entry = im.jpegTables.entry;
    hr = AllocBlock(GMEM_FIXED, entry.dwCount, &lpv);
    if (hr != AVIERR_OK) return hr;
    work.tables.Reset(lpv);
    work.cbTables = entry.dwCount;
    if (entry.fInline) {
      std::memcpy(work.tables.bytes(), entry.rgbField, entry.dwCount);
    } else {
      hr = SeekTIFFValues(hmmio, im.fBigEndian, entry);
      if (hr != AVIERR_OK) return hr;
      hr = ReadExact(hmmio, work.tables.bytes(), static_cast<LONG>(entry.dwCount));
      if (hr != AVIERR_OK) return hr;
    }
  }
  if (im.fYCbCr) {
    hr = AllocBlock(GMEM_FIXED, static_cast<DWORD>(TIFFCodedBytes(im, im.dwChunkLength)), &lpv);
    if (hr != AVIERR_OK) return hr;
    work.coded.Reset(lpv);
    hr = AllocBlock(GMEM_FIXED, sizeof(TIFFYCBCR), &lpv);
    if (hr != AVIERR_OK) return hr;
    work.ycbcr.Reset(lpv);
    BuildTIFFYCbCr(im.rgfLuma, im.rgfRefBW, static_cast<TIFFYCBCR*>(lpv));
  }
  if (im.kind == kPixelLab) {
    hr = AllocBlock(GMEM_FIXED, sizeof(TIFFLAB), &lpv);
    if (hr != AVIERR_OK) return hr;
    work.lab.Reset(lpv);
    BuildTIFFLab(im.rgfWhitePoint, static_cast<TIFFLAB*>(lpv));
  }
  if (im.fFloatPredictor) {
    hr = AllocBlock(GMEM_FIXED, im.cbChunkRow, &lpv);
    if (hr != AVIERR_OK) return hr;
    work.scratch.Reset(lpv);
  }
  const DWORD cbPixel = AssembledPixelBytes(im);
  if (im.wOrientation != 1) {
    DWORD cbStored;
    hr = DIBSizes(static_cast<LONG>(im.dwWidth), static_cast<LONG>(im.dwHeight), static_cast<WORD>(8 * cbPixel),
                  &work.cbStoredRow, &cbStored);
    if (hr != AVIERR_OK) return hr;
    hr = AllocBlock(GMEM_FIXED, cbStored, &lpv);
    if (hr != AVIERR_OK) return hr;
    work.stored.Reset(lpv);
  }

  const DWORD cPerPlane = im.cAcross * im.cDown;
  for (DWORD iDown = 0; iDown < im.cDown; iDown++) {
    const DWORD y0 = iDown * im.dwChunkLength;
    const DWORD cRows = std::min(im.dwChunkLength, im.dwHeight - y0);
    // Strips hold the rows down to the image's last; tiles are stored whole.
    const DWORD cbRaw = (im.fTiled ? im.dwChunkLength : cRows) * im.cbChunkRow;
    for (DWORD iAcross = 0; iAcross < im.cAcross; iAcross++) {
      const DWORD iChunk = iDown * im.cAcross + iAcross;
      const DWORD x0 = iAcross * im.dwChunkWidth;
      const DWORD cPixels = std::min(im.dwChunkWidth, im.dwWidth - x0);
      const std::size_t ibX = cbPixel != 0 ? std::size_t{x0} * cbPixel : std::size_t{x0} * im.wBitsPerSample / 8;
      for (DWORD r0 = 0; r0 < cRows; r0 += cSliceRows) {
        const DWORD cSlice = fSlices ? std::min(cSliceRows, cRows - r0) : cRows;
        for (DWORD iPlane = 0; iPlane < im.cPlanes; iPlane++) {
          hr = DecodeTIFFChunk(hmmio, im, chunks, iPlane * cPerPlane + iChunk, r0 * im.cbChunkRow,
                               fSlices ? cSlice * im.cbChunkRow : cbRaw,
                               work.raw.bytes() + std::size_t{iPlane} * cbRawBlock, &work);
          if (hr != AVIERR_OK) return hr;
        }
        for (DWORD r = 0; r < cSlice; r++) {
          const std::size_t y = std::size_t{y0} + r0 + r;
          BYTE* pbRow = im.wOrientation == 1 ? pbData + (im.dwHeight - 1 - y) * im.cbDIBRow
                                             : work.stored.bytes() + y * work.cbStoredRow;
          ConvertTIFFRow(im, work, cbRawBlock, r, cPixels, pbRow + ibX);
        }
      }
    }
  }
  if (im.wOrientation != 1) OrientTIFFImage(im, work, pbData);
  ZeroTIFFRowPadding(im, pbData);
  return AVIERR_OK;
}
