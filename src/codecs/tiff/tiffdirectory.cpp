// The TIFF directory: its entries read a block at a time, the arrays its
// fields point at, and the checks that decide what image it describes.
#include <algorithm>
#include <cstring>

#include "codecs/tiff/tiffread.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

constexpr DWORD kEntrySize = 12;
constexpr DWORD kEntriesPerRead = 128;  // a directory of 65,535 entries takes 512 reads
constexpr WORD kTIFFByte = 1;

// Tags read beyond those the writer shares.
constexpr WORD kTagFillOrder = 266;
constexpr WORD kTagOrientation = 274;
constexpr WORD kTagT4Options = 292;
constexpr WORD kTagTileWidth = 322;
constexpr WORD kTagTileLength = 323;
constexpr WORD kTagTileOffsets = 324;
constexpr WORD kTagTileByteCounts = 325;
constexpr WORD kTagInkSet = 332;
constexpr WORD kTagNumberOfInks = 334;
constexpr WORD kTagExtraSamples = 338;
constexpr WORD kTagSampleFormat = 339;

// ExtraSamples values: 0 unspecified, 1 associated alpha, 2 unassociated;
// kExtraAbsent stands for no ExtraSamples entry.
constexpr DWORD kExtraUnspecified = 0;
constexpr DWORD kExtraAssociatedAlpha = 1;
constexpr DWORD kExtraAbsent = 0xFFFF;

// An entry from its 12 bytes: tag, type and count in host order, the value
// field as stored and as the value read (a SHORT from its first two bytes,
// any other type from all four).
void ParseTIFFEntry(const BYTE* pb, bool fBigEndian, TIFFENTRY* pentry) {
  pentry->wTag = GetU16(pb, fBigEndian);
  pentry->wType = GetU16(pb + 2, fBigEndian);
  pentry->dwCount = GetU32(pb + 4, fBigEndian);
  std::memcpy(pentry->rgbField, pb + 8, 4);
  const DWORD cbElement = pentry->wType == kTIFFShort ? 2 : 4;
  pentry->fInline = std::uint64_t{pentry->dwCount} * cbElement <= 4;
  pentry->dwValue = pentry->fInline && cbElement == 2 ? GetU16(pb + 8, fBigEndian) : GetU32(pb + 8, fBigEndian);
}

// Takes one entry's value into the directory.
void TakeTIFFEntry(const TIFFENTRY& entry, TIFFDIRECTORY* pdir) {
  const WORD wLow = static_cast<WORD>(entry.dwValue);
  switch (entry.wTag) {
    case kTagImageWidth:
      pdir->dwImageWidth = entry.dwValue;
      break;
    case kTagImageLength:
      pdir->dwImageLength = entry.dwValue;
      break;
    case kTagBitsPerSample:
      pdir->bitsPerSample = {true, entry};
      break;
    case kTagCompression:
      pdir->wCompression = wLow;
      break;
    case kTagPhotometric:
      pdir->wPhotometric = wLow;
      pdir->fPhotometric = true;
      break;
    case kTagFillOrder:
      pdir->wFillOrder = wLow;
      break;
    case kTagStripOffsets:
      pdir->stripOffsets = {true, entry};
      pdir->fStripOffsets = true;
      break;
    case kTagOrientation:
      pdir->wOrientation = wLow;
      break;
    case kTagSamplesPerPixel:
      pdir->wSamplesPerPixel = wLow;
      break;
    case kTagRowsPerStrip:
      pdir->dwRowsPerStrip = entry.dwValue;
      break;
    case kTagStripByteCounts:
      pdir->stripByteCounts = {true, entry};
      break;
    case kTagPlanarConfiguration:
      pdir->wPlanarConfiguration = wLow;
      break;
    case kTagPredictor:
      pdir->wPredictor = wLow;
      break;
    case kTagColorMap:
      pdir->colorMap = {true, entry};
      break;
    case kTagT4Options:
      pdir->dwT4Options = entry.dwValue;
      break;
    case kTagTileWidth:
      pdir->dwTileWidth = entry.dwValue;
      pdir->fTileSize = true;
      break;
    case kTagTileLength:
      pdir->dwTileLength = entry.dwValue;
      pdir->fTileSize = true;
      break;
    case kTagTileOffsets:
      pdir->tileOffsets = {true, entry};
      break;
    case kTagTileByteCounts:
      pdir->tileByteCounts = {true, entry};
      break;
    case kTagInkSet:
      pdir->wInkSet = wLow;
      break;
    case kTagNumberOfInks:
      pdir->wNumberOfInks = wLow;
      pdir->fNumberOfInks = true;
      break;
    case kTagExtraSamples:
      pdir->extraSamples = {true, entry};
      break;
    case kTagSampleFormat:
      pdir->sampleFormat = {true, entry};
      break;
    default:
      break;  // resolution, software, dates: they do not change the picture
  }
}

// Rounded-up quotient of two 64-bit numbers, the divisor above 0.
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// The first cValues elements of an optional array field, all required to be
// equal; *pdw keeps its default when the field is absent. More than four
// would be samples the reader refuses anyway.
HRESULT ReadUniformValue(HMMIO hmmio, bool fBigEndian, const TIFFFIELD& field, DWORD cValues, DWORD* pdw) {
  if (!field.fPresent) return AVIERR_OK;
  DWORD rgdw[4];
  const DWORD cRead = std::min({cValues, field.entry.dwCount, DWORD{4}});
  if (cRead == 0) return AVIERR_BADFORMAT;
  HRESULT hr = ReadTIFFValues(hmmio, fBigEndian, field.entry, cRead, rgdw);
  if (hr != AVIERR_OK) return hr;
  for (DWORD i = 1; i < cRead; i++)
    if (rgdw[i] != rgdw[0]) return AVIERR_BADFORMAT;
  *pdw = rgdw[0];
  return AVIERR_OK;
}

// Compression, Predictor, FillOrder, Orientation, PlanarConfiguration.
HRESULT CheckTIFFCoding(const TIFFDIRECTORY& dir, TIFFIMAGE* pimage, WORD* pwPredictor) {
  TIFFIMAGE& im = *pimage;
  // The coding of the chunks: what is not read here is refused as a
  // format, never read as something else.
  switch (dir.wCompression) {
    case kCompressionNone:
    case kCompressionLZW:
    case kCompressionDeflate:
    case kCompressionAdobeDeflate:
    case kCompressionPackBits:
    case kCompressionCCITTRLE:
    case kCompressionCCITTFax3:
    case kCompressionCCITTFax4:
    case kCompressionCCITTRLEW:
      break;
    default:
      return AVIERR_BADFORMAT;  // JPEG and the rest
  }
  im.wCompression = dir.wCompression;
  // T.4's options: two-dimensional rows by their tag bits; fill bits are
  // taken whether said or not; uncompressed mode (also T6Options bit 1) is
  // refused where a row enters it, so neither option needs more.
  im.fCCITT2D = dir.wCompression == kCompressionCCITTFax3 && (dir.dwT4Options & 1) != 0;
  // Predictor belongs to LZW and Deflate (TIFF 6.0 section 14); libtiff,
  // and so Pillow and ImageMagick, ignore it beside no compression or
  // PackBits, and so does this reader.
  const bool fPredictable = dir.wCompression == kCompressionLZW || dir.wCompression == kCompressionDeflate ||
                            dir.wCompression == kCompressionAdobeDeflate;
  *pwPredictor = fPredictable ? dir.wPredictor : 1;
  if (*pwPredictor != 1 && *pwPredictor != 2) return AVIERR_BADFORMAT;  // 3: floating point
  if (dir.wFillOrder != 1 && dir.wFillOrder != 2) return AVIERR_BADFORMAT;
  im.fReverseBits = dir.wFillOrder == 2;
  if (dir.wOrientation < 1 || dir.wOrientation > 8) return AVIERR_BADFORMAT;
  im.wOrientation = dir.wOrientation;
  if (dir.wPlanarConfiguration != 1 && dir.wPlanarConfiguration != 2) return AVIERR_BADFORMAT;

  return AVIERR_OK;
}

// SamplesPerPixel, BitsPerSample, SampleFormat, PhotometricInterpretation,
// ExtraSamples: the kind of pixel, and the frame's depth and colours.
HRESULT CheckTIFFSamples(HMMIO hmmio, const TIFFDIRECTORY& dir, WORD wPredictor, TIFFIMAGE* pimage) {
  TIFFIMAGE& im = *pimage;
  const bool fBigEndian = im.fBigEndian;
  // The samples: how many, how wide, what kind.
  const WORD cSamples = dir.wSamplesPerPixel;
  if (cSamples == 0 || cSamples > 4) return AVIERR_BADFORMAT;
  DWORD dwBits = 1, dwFormat = 1;
  HRESULT hr = ReadUniformValue(hmmio, fBigEndian, dir.bitsPerSample, cSamples, &dwBits);
  if (hr != AVIERR_OK) return hr;
  hr = ReadUniformValue(hmmio, fBigEndian, dir.sampleFormat, cSamples, &dwFormat);
  if (hr != AVIERR_OK) return hr;
  if (dwFormat != 1) return AVIERR_BADFORMAT;  // signed integers, floating point

  WORD cColorSamples;
  switch (dir.wPhotometric) {
    case kPhotometricWhiteIsZero:
    case kPhotometricBlackIsZero:
    case kPhotometricPalette:
      cColorSamples = 1;
      break;
    case kPhotometricRGB:
      cColorSamples = 3;
      break;
    case kPhotometricSeparated:
      // Separated with the CMYK ink set only.
      if (dir.wInkSet != 1 || (dir.fNumberOfInks && dir.wNumberOfInks != 4)) return AVIERR_BADFORMAT;
      cColorSamples = 4;
      break;
    default:
      return AVIERR_BADFORMAT;  // transparency masks, YCbCr, CIELab and the rest
  }
  if (cSamples < cColorSamples || cSamples > cColorSamples + 1) return AVIERR_BADFORMAT;
  const bool fExtra = cSamples > cColorSamples;
  // The extra sample's meaning: 0 unspecified (skipped, as libtiff and
  // Pillow skip it), 1 associated or 2 unassociated alpha. An RGB image's
  // fourth sample without ExtraSamples is alpha to libtiff and Pillow alike.
  DWORD dwExtra = fExtra && dir.wPhotometric == kPhotometricRGB ? kExtraAssociatedAlpha : kExtraAbsent;
  if (dir.extraSamples.fPresent) {
    if (dir.extraSamples.entry.dwCount != DWORD{cSamples} - cColorSamples) return AVIERR_BADFORMAT;
    if (fExtra) {
      hr = ReadTIFFValues(hmmio, fBigEndian, dir.extraSamples.entry, 1, &dwExtra);
      if (hr != AVIERR_OK) return hr;
      if (dwExtra > 2) return AVIERR_BADFORMAT;
    }
  }
  const bool fAlpha = fExtra && dwExtra != kExtraUnspecified;
  if (fExtra && dwExtra == kExtraAbsent) return AVIERR_BADFORMAT;  // a second grey sample of no stated meaning

  switch (dir.wPhotometric) {
    case kPhotometricRGB:
      im.kind = fAlpha ? kPixelRGBA : kPixelRGB;
      break;
    case kPhotometricSeparated:
      if (fExtra) return AVIERR_BADFORMAT;
      im.kind = kPixelCMYK;
      break;
    case kPhotometricPalette:
      if (fExtra) return AVIERR_BADFORMAT;
      im.kind = kPixelIndex;
      break;
    default:
      im.kind = fAlpha ? kPixelGreyAlpha : kPixelIndex;
      break;
  }
  // Depths: 1, 2, 4 and 8 bits for a lone index, 16 for lone grey; 8 or 16
  // bits for every sample of several.
  const bool fLone = cSamples == 1;
  const bool fSubByte = dwBits == 1 || dwBits == 2 || dwBits == 4;
  if (!(dwBits == 8 || dwBits == 16 || (fLone && fSubByte))) return AVIERR_BADFORMAT;
  if (dwBits == 16 && dir.wPhotometric == kPhotometricPalette) return AVIERR_BADFORMAT;
  if (IsTIFFCCITT(im.wCompression) && (dwBits != 1 || cSamples != 1))
    return FailWith(AVIERR_BADFORMAT, "TIFF CCITT compression %u is read for 1 sample of 1 bit, not %u of %u bits",
                    unsigned{im.wCompression}, unsigned{cSamples}, unsigned{dwBits});
  im.wBitsPerSample = static_cast<WORD>(dwBits);
  im.cSamples = cSamples;
  im.cPlanes = dir.wPlanarConfiguration == 2 ? cSamples : 1;
  // Differencing works on whole samples of 8 or 16 bits.
  im.fPredictor = wPredictor == 2;
  if (im.fPredictor && fSubByte) return AVIERR_BADFORMAT;
  if (dir.colorMap.fPresent == false && dir.wPhotometric == kPhotometricPalette) return AVIERR_BADFORMAT;

  const bool fWhiteIsZero = dir.wPhotometric == kPhotometricWhiteIsZero;
  im.fUnpack = im.kind == kPixelIndex && fSubByte && im.wOrientation != 1;
  im.fInvert = fWhiteIsZero && ((im.kind == kPixelIndex && dwBits == 1) || im.kind == kPixelGreyAlpha);
  switch (im.kind) {
    case kPixelIndex:
      im.biBitCount = fSubByte && !im.fUnpack ? static_cast<WORD>(dwBits) : 8;
      im.cColors = dwBits == 16 ? 256 : DWORD{1} << dwBits;
      break;
    case kPixelRGB:
    case kPixelCMYK:
      im.biBitCount = 24;
      break;
    default:
      im.biBitCount = 32;
      break;
  }

  return AVIERR_OK;
}

// The frame's size, after orientation, and the chunks' geometry.
HRESULT SizeTIFFImage(const TIFFDIRECTORY& dir, TIFFIMAGE* pimage) {
  TIFFIMAGE& im = *pimage;
  const DWORD dwBits = im.wBitsPerSample;
  // Sizes in 32 bits, checked: frames past the old 16-bit row limit are
  // served. Orientations 5 to 8 stand the stored rows up as columns.
  if (dir.dwImageWidth > 0x7FFFFFFF || dir.dwImageLength > 0x7FFFFFFF) return AVIERR_BADFORMAT;
  im.dwWidth = dir.dwImageWidth;
  im.dwHeight = dir.dwImageLength;
  HRESULT hr = CheckFramePixels(im.dwWidth, im.dwHeight);
  if (hr != AVIERR_OK) return hr;
  const bool fTransposed = im.wOrientation >= 5;
  im.biWidth = static_cast<LONG>(fTransposed ? im.dwHeight : im.dwWidth);
  im.biHeight = static_cast<LONG>(fTransposed ? im.dwWidth : im.dwHeight);
  hr = DIBSizes(im.biWidth, im.biHeight, im.biBitCount, &im.cbDIBRow, &im.cbImage);
  if (hr != AVIERR_OK) return hr;

  // The chunks. One strip per plane holds every row, whatever
  // RowsPerStrip says; tiles are stored whole, also at the edges.
  const DWORD cSamplesInChunk = im.cPlanes == 1 ? im.cSamples : 1;
  if (im.fTiled) {
    im.dwChunkWidth = dir.dwTileWidth;
    im.dwChunkLength = dir.dwTileLength;
    // A tile's first pixel starts a byte (TIFF 6.0 asks for widths that
    // are multiples of 16).
    if ((std::uint64_t{im.dwChunkWidth} * dwBits * cSamplesInChunk) % 8 != 0) return AVIERR_BADFORMAT;
  } else {
    im.dwChunkWidth = im.dwWidth;
    if (dir.stripOffsets.entry.dwCount == im.cPlanes) {
      im.dwChunkLength = im.dwHeight;
    } else {
      if (dir.dwRowsPerStrip == 0) return AVIERR_BADFORMAT;
      im.dwChunkLength = std::min(dir.dwRowsPerStrip, im.dwHeight);
    }
  }
  im.cAcross = static_cast<DWORD>(CeilDiv(im.dwWidth, im.dwChunkWidth));
  im.cDown = static_cast<DWORD>(CeilDiv(im.dwHeight, im.dwChunkLength));
  const std::uint64_t cbChunkRow = CeilDiv(std::uint64_t{im.dwChunkWidth} * dwBits * cSamplesInChunk, 8);
  // A decoded chunk must fit a block the size of the largest frame.
  if (cbChunkRow * im.dwChunkLength > 0x7FFFFFFF) return AVIERR_BADFORMAT;
  im.cbChunkRow = static_cast<DWORD>(cbChunkRow);
  return AVIERR_OK;
}

}  // namespace

HRESULT ReadTIFFDirectory(HMMIO hmmio, bool fBigEndian, TIFFDIRECTORY* pdir) {
  WORD cEntries;
  HRESULT hr = ReadU16(hmmio, fBigEndian, &cEntries);
  if (hr != AVIERR_OK) return hr;
  BYTE rgb[kEntriesPerRead * kEntrySize];
  for (DWORD iEntry = 0; iEntry < cEntries;) {
    const DWORD cBlock = std::min<DWORD>(kEntriesPerRead, cEntries - iEntry);
    hr = ReadExact(hmmio, rgb, static_cast<LONG>(cBlock * kEntrySize));
    if (hr != AVIERR_OK) return hr;
    for (DWORD i = 0; i < cBlock; i++) {
      TIFFENTRY entry;
      ParseTIFFEntry(rgb + i * kEntrySize, fBigEndian, &entry);
      // An entry with tag 0 is no entry: the directory is not there.
      if (entry.wTag == 0) return AVIERR_FILEREAD;
      TakeTIFFEntry(entry, pdir);
    }
    iEntry += cBlock;
  }
  return AVIERR_OK;
}

HRESULT ReadTIFFValues(HMMIO hmmio, bool fBigEndian, const TIFFENTRY& entry, DWORD cValues, DWORD* pdwValues) {
  DWORD cbElement;
  switch (entry.wType) {
    case kTIFFByte:
      cbElement = 1;
      break;
    case kTIFFShort:
      cbElement = 2;
      break;
    case kTIFFLong:
      cbElement = 4;
      break;
    default:
      return AVIERR_BADFORMAT;
  }
  if (cValues > entry.dwCount) return AVIERR_BADFORMAT;
  // Element i of cbElement bytes at pb, in the file's byte order.
  auto Element = [cbElement, fBigEndian](const BYTE* pb, DWORD i) -> DWORD {
    const BYTE* pbElement = pb + std::size_t{i} * cbElement;
    return cbElement == 1 ? *pbElement : cbElement == 2 ? GetU16(pbElement, fBigEndian) : GetU32(pbElement, fBigEndian);
  };
  if (std::uint64_t{entry.dwCount} * cbElement <= 4) {
    for (DWORD i = 0; i < cValues; i++) pdwValues[i] = Element(entry.rgbField, i);
    return AVIERR_OK;
  }
  // The elements at the offset, read in one piece into the tail of the
  // caller's array (4 bytes a value, at least what an element takes) and
  // widened from the front: element j > i starts at or after byte
  // 4 x (i + 1), where value i ends, so each is read before it is
  // overwritten, and no other block is needed.
  const DWORD dwOffset = GetU32(entry.rgbField, fBigEndian);
  const std::uint64_t cbWanted = std::uint64_t{cValues} * cbElement;
  if (dwOffset > 0x7FFFFFFF || cbWanted > 0x7FFFFFFF - dwOffset) return AVIERR_FILEREAD;
  HRESULT hr = SeekTIFF(hmmio, dwOffset);
  if (hr != AVIERR_OK) return hr;
  BYTE* pbRaw = reinterpret_cast<BYTE*>(pdwValues) + std::size_t{cValues} * (4 - cbElement);
  hr = ReadExact(hmmio, pbRaw, static_cast<LONG>(cbWanted));
  if (hr != AVIERR_OK) return hr;
  for (DWORD i = 0; i < cValues; i++) pdwValues[i] = Element(pbRaw, i);
  return AVIERR_OK;
}

HRESULT CheckTIFFImage(HMMIO hmmio, const TIFFDIRECTORY& dir, bool fBigEndian, TIFFIMAGE* pimage) {
  TIFFIMAGE& im = *pimage;
  im = TIFFIMAGE{};
  im.fBigEndian = fBigEndian;
  if (dir.dwImageWidth == 0) return AVIERR_BADFORMAT;
  if (dir.dwImageLength == 0) return AVIERR_BADFORMAT;
  if (!dir.fPhotometric) return AVIERR_BADFORMAT;
  im.fTiled = dir.fTileSize || dir.tileOffsets.fPresent;
  if (im.fTiled) {
    if (!dir.tileOffsets.fPresent || dir.dwTileWidth == 0 || dir.dwTileLength == 0) return AVIERR_BADFORMAT;
  } else {
    const bool fFieldZero = std::memcmp(dir.stripOffsets.entry.rgbField, "\0\0\0\0", 4) == 0;
    if (!dir.fStripOffsets || fFieldZero) return AVIERR_BADFORMAT;
  }

  WORD wPredictor;
  HRESULT hr = CheckTIFFCoding(dir, &im, &wPredictor);
  if (hr != AVIERR_OK) return hr;
  hr = CheckTIFFSamples(hmmio, dir, wPredictor, &im);
  if (hr != AVIERR_OK) return hr;
  return SizeTIFFImage(dir, &im);
}
