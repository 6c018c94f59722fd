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

// The photometric interpretations by name, for refusals.
const char* PhotometricName(WORD w) {
  switch (w) {
    case 0: return "white is zero";
    case 1: return "black is zero";
    case 2: return "RGB";
    case 3: return "palette";
    case 4: return "transparency mask";
    case 5: return "separated";
    case 6: return "YCbCr";
    case 8: return "CIE L*a*b*";
    case 9: return "ICC L*a*b*";
    case 10: return "ITU L*a*b*";
    case 32844: return "LogL";
    case 32845: return "LogLuv";
    default: return "unknown";
  }
}

const char* SampleFormatName(DWORD dw) {
  switch (dw) {
    case 1: return "unsigned integer";
    case 2: return "signed integer";
    case 3: return "floating point";
    case 4: return "undefined";
    default: return "unknown";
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
  if (cRead == 0) return FailWith(AVIERR_BADFORMAT, "TIFF tag %u holds no values", static_cast<unsigned>(field.entry.wTag));
  HRESULT hr = ReadTIFFValues(hmmio, fBigEndian, field.entry, cRead, rgdw);
  if (hr != AVIERR_OK) return hr;
  for (DWORD i = 1; i < cRead; i++)
    if (rgdw[i] != rgdw[0])
      return FailWith(AVIERR_BADFORMAT, "TIFF tag %u of unequal values (%u and %u) is not read",
                      static_cast<unsigned>(field.entry.wTag), static_cast<unsigned>(rgdw[0]),
                      static_cast<unsigned>(rgdw[i]));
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
      return FailWith(AVIERR_BADFORMAT, "TIFF compression %u (%s) is not read", static_cast<unsigned>(dir.wCompression),
                      TIFFCompressionName(dir.wCompression));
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
  if (*pwPredictor != 1 && *pwPredictor != 2)
    return FailWith(AVIERR_BADFORMAT, "TIFF Predictor %u%s is not read", static_cast<unsigned>(*pwPredictor),
                    *pwPredictor == 3 ? " (floating point)" : "");
  if (dir.wFillOrder != 1 && dir.wFillOrder != 2)
    return FailWith(AVIERR_BADFORMAT, "TIFF FillOrder %u is not read", static_cast<unsigned>(dir.wFillOrder));
  im.fReverseBits = dir.wFillOrder == 2;
  if (dir.wOrientation < 1 || dir.wOrientation > 8)
    return FailWith(AVIERR_BADFORMAT, "TIFF Orientation %u is not read", static_cast<unsigned>(dir.wOrientation));
  im.wOrientation = dir.wOrientation;
  if (dir.wPlanarConfiguration != 1 && dir.wPlanarConfiguration != 2)
    return FailWith(AVIERR_BADFORMAT, "TIFF PlanarConfiguration %u is not read",
                    static_cast<unsigned>(dir.wPlanarConfiguration));

  return AVIERR_OK;
}

// SamplesPerPixel, BitsPerSample, SampleFormat, PhotometricInterpretation,
// ExtraSamples: the kind of pixel, and the frame's depth and colours.
HRESULT CheckTIFFSamples(HMMIO hmmio, const TIFFDIRECTORY& dir, WORD wPredictor, TIFFIMAGE* pimage) {
  TIFFIMAGE& im = *pimage;
  const bool fBigEndian = im.fBigEndian;
  // The samples: how many, how wide, what kind.
  const WORD cSamples = dir.wSamplesPerPixel;
  if (cSamples == 0 || cSamples > 4)
    return FailWith(AVIERR_BADFORMAT, "TIFF SamplesPerPixel %u is not read", static_cast<unsigned>(cSamples));
  DWORD dwBits = 1, dwFormat = 1;
  HRESULT hr = ReadUniformValue(hmmio, fBigEndian, dir.bitsPerSample, cSamples, &dwBits);
  if (hr != AVIERR_OK) return hr;
  hr = ReadUniformValue(hmmio, fBigEndian, dir.sampleFormat, cSamples, &dwFormat);
  if (hr != AVIERR_OK) return hr;
  if (dwFormat != 1)
    return FailWith(AVIERR_BADFORMAT, "TIFF SampleFormat %u (%s) at %u bits is not read", static_cast<unsigned>(dwFormat),
                    SampleFormatName(dwFormat), static_cast<unsigned>(dwBits));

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
      if (dir.wInkSet != 1) return FailWith(AVIERR_BADFORMAT, "TIFF InkSet %u is not read", static_cast<unsigned>(dir.wInkSet));
      if (dir.fNumberOfInks && dir.wNumberOfInks != 4)
        return FailWith(AVIERR_BADFORMAT, "TIFF with %u inks is not read", static_cast<unsigned>(dir.wNumberOfInks));
      cColorSamples = 4;
      break;
    default:
      return FailWith(AVIERR_BADFORMAT, "TIFF PhotometricInterpretation %u (%s) is not read",
                      static_cast<unsigned>(dir.wPhotometric), PhotometricName(dir.wPhotometric));
  }
  if (cSamples < cColorSamples || cSamples > cColorSamples + 1)
    return FailWith(AVIERR_BADFORMAT, "TIFF %s with %u samples per pixel is not read", PhotometricName(dir.wPhotometric),
                    static_cast<unsigned>(cSamples));
  const bool fExtra = cSamples > cColorSamples;
  // The extra sample's meaning: 0 unspecified (skipped, as libtiff and
  // Pillow skip it), 1 associated or 2 unassociated alpha. An RGB image's
  // fourth sample without ExtraSamples is alpha to libtiff and Pillow alike.
  DWORD dwExtra = fExtra && dir.wPhotometric == kPhotometricRGB ? kExtraAssociatedAlpha : kExtraAbsent;
  if (dir.extraSamples.fPresent) {
    if (dir.extraSamples.entry.dwCount != DWORD{cSamples} - cColorSamples)
      return FailWith(AVIERR_BADFORMAT, "TIFF ExtraSamples counts %u where %u samples are extra",
                      static_cast<unsigned>(dir.extraSamples.entry.dwCount),
                      static_cast<unsigned>(cSamples - cColorSamples));
    if (fExtra) {
      hr = ReadTIFFValues(hmmio, fBigEndian, dir.extraSamples.entry, 1, &dwExtra);
      if (hr != AVIERR_OK) return hr;
      if (dwExtra > 2) return FailWith(AVIERR_BADFORMAT, "TIFF ExtraSamples %u is not read", static_cast<unsigned>(dwExtra));
    }
  }
  const bool fAlpha = fExtra && dwExtra != kExtraUnspecified;
  if (fExtra && dwExtra == kExtraAbsent)  // a second grey sample of no stated meaning
    return FailWith(AVIERR_BADFORMAT, "TIFF %s with %u samples and no ExtraSamples is not read",
                    PhotometricName(dir.wPhotometric), static_cast<unsigned>(cSamples));

  switch (dir.wPhotometric) {
    case kPhotometricRGB:
      im.kind = fAlpha ? kPixelRGBA : kPixelRGB;
      break;
    case kPhotometricSeparated:
      if (fExtra) return FailWith(AVIERR_BADFORMAT, "TIFF CMYK with alpha is not read");
      im.kind = kPixelCMYK;
      break;
    case kPhotometricPalette:
      if (fExtra) return FailWith(AVIERR_BADFORMAT, "TIFF palette with alpha is not read");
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
  if (!(dwBits == 8 || dwBits == 16 || (fLone && fSubByte)))
    return FailWith(AVIERR_BADFORMAT, "TIFF %s with BitsPerSample %u is not read", PhotometricName(dir.wPhotometric),
                    static_cast<unsigned>(dwBits));
  if (dwBits == 16 && dir.wPhotometric == kPhotometricPalette)
    return FailWith(AVIERR_BADFORMAT, "TIFF palette of 16 bits is not read");
  if (IsTIFFCCITT(im.wCompression) && (dwBits != 1 || cSamples != 1))
    return FailWith(AVIERR_BADFORMAT, "TIFF CCITT compression %u is read for 1 sample of 1 bit, not %u of %u bits",
                    unsigned{im.wCompression}, unsigned{cSamples}, unsigned{dwBits});
  im.wBitsPerSample = static_cast<WORD>(dwBits);
  im.cSamples = cSamples;
  im.cPlanes = dir.wPlanarConfiguration == 2 ? cSamples : 1;
  // Differencing works on whole samples of 8 or 16 bits.
  im.fPredictor = wPredictor == 2;
  if (im.fPredictor && fSubByte)
    return FailWith(AVIERR_BADFORMAT, "TIFF Predictor 2 at %u bits per sample is not read", static_cast<unsigned>(dwBits));
  if (dir.colorMap.fPresent == false && dir.wPhotometric == kPhotometricPalette)
    return FailWith(AVIERR_BADFORMAT, "TIFF palette image without a ColorMap");
  // A colour map holds three blocks of 2^bits values: one of another count
  // would be read past its end into whatever follows it.
  if (dir.wPhotometric == kPhotometricPalette && dir.colorMap.entry.dwCount != 3 * (DWORD{1} << dwBits))
    return FailWith(AVIERR_BADFORMAT, "TIFF ColorMap of %u values where %u-bit indices need %u",
                    static_cast<unsigned>(dir.colorMap.entry.dwCount), static_cast<unsigned>(dwBits),
                    static_cast<unsigned>(3 * (DWORD{1} << dwBits)));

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
  if (dir.dwImageWidth > 0x7FFFFFFF || dir.dwImageLength > 0x7FFFFFFF)
    return FailWith(AVIERR_BADFORMAT, "TIFF image of %u x %u pixels is not read", static_cast<unsigned>(dir.dwImageWidth),
                    static_cast<unsigned>(dir.dwImageLength));
  im.dwWidth = dir.dwImageWidth;
  im.dwHeight = dir.dwImageLength;
  HRESULT hr = CheckFramePixels(im.dwWidth, im.dwHeight);
  if (hr != AVIERR_OK) return hr;
  const bool fTransposed = im.wOrientation >= 5;
  im.biWidth = static_cast<LONG>(fTransposed ? im.dwHeight : im.dwWidth);
  im.biHeight = static_cast<LONG>(fTransposed ? im.dwWidth : im.dwHeight);
  hr = DIBSizes(im.biWidth, im.biHeight, im.biBitCount, &im.cbDIBRow, &im.cbImage);
  if (hr != AVIERR_OK)
    return FailWith(hr, "TIFF image of %u x %u pixels is too large a frame", static_cast<unsigned>(dir.dwImageWidth),
                    static_cast<unsigned>(dir.dwImageLength));

  // The chunks. One strip per plane holds every row, whatever
  // RowsPerStrip says; tiles are stored whole, also at the edges.
  const DWORD cSamplesInChunk = im.cPlanes == 1 ? im.cSamples : 1;
  if (im.fTiled) {
    im.dwChunkWidth = dir.dwTileWidth;
    im.dwChunkLength = dir.dwTileLength;
    // A tile's first pixel starts a byte (TIFF 6.0 asks for widths that
    // are multiples of 16).
    if ((std::uint64_t{im.dwChunkWidth} * dwBits * cSamplesInChunk) % 8 != 0)
      return FailWith(AVIERR_BADFORMAT, "TIFF TileWidth %u does not end on a byte", static_cast<unsigned>(im.dwChunkWidth));
  } else {
    im.dwChunkWidth = im.dwWidth;
    if (dir.stripOffsets.entry.dwCount == im.cPlanes) {
      im.dwChunkLength = im.dwHeight;
    } else {
      if (dir.dwRowsPerStrip == 0) return FailWith(AVIERR_BADFORMAT, "TIFF RowsPerStrip 0 is not read");
      im.dwChunkLength = std::min(dir.dwRowsPerStrip, im.dwHeight);
    }
  }
  im.cAcross = static_cast<DWORD>(CeilDiv(im.dwWidth, im.dwChunkWidth));
  im.cDown = static_cast<DWORD>(CeilDiv(im.dwHeight, im.dwChunkLength));
  const std::uint64_t cbChunkRow = CeilDiv(std::uint64_t{im.dwChunkWidth} * dwBits * cSamplesInChunk, 8);
  // A decoded chunk must fit a block the size of the largest frame.
  if (cbChunkRow * im.dwChunkLength > 0x7FFFFFFF)
    return FailWith(AVIERR_BADFORMAT, "TIFF %s of more than 2 GB is not read", im.fTiled ? "tile" : "strip");
  im.cbChunkRow = static_cast<DWORD>(cbChunkRow);
  return AVIERR_OK;
}

}  // namespace

const char* TIFFCompressionName(WORD wCompression) {
  switch (wCompression) {
    case 1: return "none";
    case 2: return "CCITT modified Huffman";
    case 3: return "CCITT T.4";
    case 4: return "CCITT T.6";
    case 5: return "LZW";
    case 6: return "old-style JPEG";
    case 7: return "JPEG";
    case 8: return "Deflate";
    case 32771: return "CCITT modified Huffman, word-aligned";
    case 32773: return "PackBits";
    case 32946: return "Deflate";
    case 34676: return "SGILog";
    case 34677: return "SGILog24";
    case 34712: return "JPEG 2000";
    case 34887: return "LERC";
    case 34925: return "LZMA";
    case 50000: return "Zstandard";
    case 50001: return "WebP";
    case 52546: return "JPEG XL";
    default: return "unknown";
  }
}

HRESULT ReadTIFFDirectory(HMMIO hmmio, bool fBigEndian, TIFFDIRECTORY* pdir) {
  WORD cEntries;
  HRESULT hr = ReadU16(hmmio, fBigEndian, &cEntries);
  if (hr != AVIERR_OK) return FailWith(hr, "TIFF file ends before its first directory");
  BYTE rgb[kEntriesPerRead * kEntrySize];
  for (DWORD iEntry = 0; iEntry < cEntries;) {
    const DWORD cBlock = std::min<DWORD>(kEntriesPerRead, cEntries - iEntry);
    hr = ReadExact(hmmio, rgb, static_cast<LONG>(cBlock * kEntrySize));
    if (hr != AVIERR_OK) return FailWith(hr, "TIFF file is cut short inside its first directory");
    for (DWORD i = 0; i < cBlock; i++) {
      TIFFENTRY entry;
      ParseTIFFEntry(rgb + i * kEntrySize, fBigEndian, &entry);
      // An entry with tag 0 is no entry: the directory is not there.
      if (entry.wTag == 0) return FailWith(AVIERR_FILEREAD, "TIFF directory holds an entry of tag 0: it is not there");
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
      return FailWith(AVIERR_BADFORMAT, "TIFF tag %u of type %u is not read", static_cast<unsigned>(entry.wTag),
                      static_cast<unsigned>(entry.wType));
  }
  if (cValues > entry.dwCount)
    return FailWith(AVIERR_BADFORMAT, "TIFF tag %u holds %u values where %u are needed", static_cast<unsigned>(entry.wTag),
                    static_cast<unsigned>(entry.dwCount), static_cast<unsigned>(cValues));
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
  if (dwOffset > 0x7FFFFFFF || cbWanted > 0x7FFFFFFF - dwOffset)
    return FailWith(AVIERR_FILEREAD, "TIFF tag %u's values at byte %u lie past the end of the file",
                    static_cast<unsigned>(entry.wTag), static_cast<unsigned>(dwOffset));
  HRESULT hr = SeekTIFF(hmmio, dwOffset);
  if (hr == AVIERR_OK) {
    BYTE* pbRaw = reinterpret_cast<BYTE*>(pdwValues) + std::size_t{cValues} * (4 - cbElement);
    hr = ReadExact(hmmio, pbRaw, static_cast<LONG>(cbWanted));
    if (hr == AVIERR_OK) {
      for (DWORD i = 0; i < cValues; i++) pdwValues[i] = Element(pbRaw, i);
      return AVIERR_OK;
    }
  }
  return FailWith(hr, "TIFF file is cut short: tag %u's values at byte %u are not all there",
                  static_cast<unsigned>(entry.wTag), static_cast<unsigned>(dwOffset));
}

HRESULT CheckTIFFImage(HMMIO hmmio, const TIFFDIRECTORY& dir, bool fBigEndian, TIFFIMAGE* pimage) {
  TIFFIMAGE& im = *pimage;
  im = TIFFIMAGE{};
  im.fBigEndian = fBigEndian;
  if (dir.dwImageWidth == 0) return FailWith(AVIERR_BADFORMAT, "TIFF ImageWidth is 0 or missing");
  if (dir.dwImageLength == 0) return FailWith(AVIERR_BADFORMAT, "TIFF ImageLength is 0 or missing");
  if (!dir.fPhotometric) return FailWith(AVIERR_BADFORMAT, "TIFF PhotometricInterpretation is missing");
  im.fTiled = dir.fTileSize || dir.tileOffsets.fPresent;
  if (im.fTiled) {
    if (!dir.tileOffsets.fPresent) return FailWith(AVIERR_BADFORMAT, "TIFF tiles without TileOffsets");
    if (dir.dwTileWidth == 0 || dir.dwTileLength == 0)
      return FailWith(AVIERR_BADFORMAT, "TIFF tiles of %u x %u pixels are not read", static_cast<unsigned>(dir.dwTileWidth),
                      static_cast<unsigned>(dir.dwTileLength));
  } else {
    const bool fFieldZero = std::memcmp(dir.stripOffsets.entry.rgbField, "\0\0\0\0", 4) == 0;
    if (!dir.fStripOffsets || fFieldZero) return FailWith(AVIERR_BADFORMAT, "TIFF StripOffsets are missing");
  }

  WORD wPredictor = 1;
  HRESULT hr = CheckTIFFCoding(dir, &im, &wPredictor);
  if (hr != AVIERR_OK) return hr;
  hr = CheckTIFFSamples(hmmio, dir, wPredictor, &im);
  if (hr != AVIERR_OK) return hr;
  return SizeTIFFImage(dir, &im);
}
