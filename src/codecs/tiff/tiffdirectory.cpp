// The TIFF directory: its entries read a block at a time, the arrays its
// fields point at, and the checks that decide what image it describes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "codecs/tiff/tiffread.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

constexpr DWORD kEntrySize = 12;
constexpr DWORD kBigEntrySize = 20;
constexpr std::uint64_t kMaxBigEntries = 65535;  // as many as a classic directory holds
constexpr DWORD kEntriesPerRead = 128;  // a directory of 65,535 entries takes 512 reads
constexpr WORD kTIFFByte = 1;
constexpr WORD kTIFFRational = 5;
constexpr WORD kTIFFFloat = 11;
constexpr WORD kTIFFDouble = 12;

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
constexpr WORD kTagWhitePoint = 318;
constexpr WORD kTagJPEGTables = 347;
constexpr WORD kTagJPEGInterchangeFormat = 513;
constexpr WORD kTagJPEGInterchangeFormatLength = 514;
constexpr WORD kTagYCbCrCoefficients = 529;
constexpr WORD kTagYCbCrSubSampling = 530;
constexpr WORD kTagReferenceBlackWhite = 532;
constexpr WORD kTagSMinSampleValue = 340;
constexpr WORD kTagSMaxSampleValue = 341;
constexpr WORD kTagImageDepth = 32997;  // SGI's volumes: slices of tiles
constexpr WORD kTagTileDepth = 32998;

// ExtraSamples values: 0 unspecified, 1 associated alpha, 2 unassociated;
// kExtraAbsent stands for no ExtraSamples entry.
constexpr DWORD kExtraUnspecified = 0;
constexpr DWORD kExtraAssociatedAlpha = 1;
constexpr DWORD kExtraAbsent = 0xFFFF;

// Bytes of one element of a field type, 4 for types TIFF 6.0 does not name
// (as if a LONG). Whether the elements are in the entry and where each lies
// follow from it alone.
DWORD TIFFElementSize(WORD wType) {
  switch (wType) {
    case 1:   // BYTE
    case 2:   // ASCII
    case 6:   // SBYTE
    case 7:   // UNDEFINED
      return 1;
    case 3:   // SHORT
    case 8:   // SSHORT
      return 2;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
    case 16:  // LONG8
    case 17:  // SLONG8
    case 18:  // IFD8
      return 8;
    default:  // LONG, SLONG, FLOAT, IFD and the unknown
      return 4;
  }
}

// A 64-bit count or offset in 32 bits: past 2^32 - 1 as 2^32 - 1, beyond any
// file, count or size the reader takes.
DWORD Clamp32(std::uint64_t qw) { return qw > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<DWORD>(qw); }

// An entry from its 12 bytes (20 in BigTIFF: 8-byte count and value
// field): tag, type and count in host order, the value field as stored and
// as the value read (a SHORT from its first two bytes, a BYTE from its
// first, a LONG8 from eight, any other type from four).
void ParseTIFFEntry(const BYTE* pb, bool fBigEndian, bool fBigTIFF, TIFFENTRY* pentry) {
  pentry->wTag = GetU16(pb, fBigEndian);
  pentry->wType = GetU16(pb + 2, fBigEndian);
  const std::uint64_t qwCount = fBigTIFF ? GetU64(pb + 4, fBigEndian) : GetU32(pb + 4, fBigEndian);
  pentry->dwCount = Clamp32(qwCount);
  pentry->cbField = fBigTIFF ? 8 : 4;
  const BYTE* pbField = pb + (fBigTIFF ? 12 : 8);
  std::memcpy(pentry->rgbField, pbField, pentry->cbField);
  const DWORD cbElement = TIFFElementSize(pentry->wType);
  pentry->fInline = qwCount <= pentry->cbField / cbElement;
  if (!pentry->fInline)
    pentry->dwValue = Clamp32(fBigTIFF ? GetU64(pbField, fBigEndian) : GetU32(pbField, fBigEndian));
  else if (cbElement == 1)
    pentry->dwValue = pbField[0];
  else if (cbElement == 2)
    pentry->dwValue = GetU16(pbField, fBigEndian);
  else if (cbElement == 8 && fBigTIFF)
    pentry->dwValue = Clamp32(GetU64(pbField, fBigEndian));
  else
    pentry->dwValue = GetU32(pbField, fBigEndian);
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
    case kTagJPEGTables:
      pdir->jpegTables = {true, entry};
      break;
    case kTagWhitePoint:
      pdir->whitePoint = {true, entry};
      break;
    case kTagJPEGInterchangeFormat:
      pdir->dwJPEGInterchange = entry.dwValue;
      break;
    case kTagJPEGInterchangeFormatLength:
      pdir->dwJPEGInterchangeLength = entry.dwValue;
      pdir->fJPEGInterchangeLength = true;
      break;
    case kTagYCbCrCoefficients:
      pdir->yCbCrCoefficients = {true, entry};
      break;
    case kTagYCbCrSubSampling:
      pdir->yCbCrSubSampling = {true, entry};
      break;
    case kTagReferenceBlackWhite:
      pdir->referenceBlackWhite = {true, entry};
      break;
    case kTagSMinSampleValue:
      pdir->sMinSampleValue = {true, entry};
      break;
    case kTagSMaxSampleValue:
      pdir->sMaxSampleValue = {true, entry};
      break;
    case kTagImageDepth:
      pdir->dwImageDepth = entry.dwValue;
      break;
    case kTagTileDepth:
      pdir->dwTileDepth = entry.dwValue;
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

// The first cValues elements (up to 6) of a number field as doubles: BYTE,
// SHORT, LONG, RATIONAL, FLOAT or DOUBLE; pd keeps its defaults when the
// field is absent.
HRESULT ReadTIFFReals(HMMIO hmmio, bool fBigEndian, const TIFFFIELD& field, DWORD cValues, double* pd) {
  if (!field.fPresent) return AVIERR_OK;
  const TIFFENTRY& entry = field.entry;
  if (entry.dwCount < cValues)
    return FailWith(AVIERR_BADFORMAT, "TIFF tag %u has %u values where %u are read", entry.wTag, entry.dwCount,
                    cValues);
  const bool fReal = entry.wType == kTIFFFloat || entry.wType == kTIFFDouble || entry.wType == kTIFFRational;
  if (!fReal) {
    DWORD rgdw[6];
    HRESULT hr = ReadTIFFValues(hmmio, fBigEndian, entry, cValues, rgdw);
    if (hr != AVIERR_OK) return hr;
    for (DWORD i = 0; i < cValues; i++) pd[i] = rgdw[i];
    return AVIERR_OK;
  }
  const DWORD cb = TIFFElementSize(entry.wType);
  BYTE rgb[6 * 8];
  if (entry.fInline) {
    std::memcpy(rgb, entry.rgbField, std::size_t{cb} * cValues);
  } else {
    HRESULT hr = SeekTIFFValues(hmmio, fBigEndian, entry);
    if (hr != AVIERR_OK) return hr;
    hr = ReadExact(hmmio, rgb, static_cast<LONG>(cb * cValues));
    if (hr != AVIERR_OK) return hr;
  }
  for (DWORD i = 0; i < cValues; i++) {
    const BYTE* pb = rgb + std::size_t{i} * cb;
    switch (entry.wType) {
      case kTIFFFloat:
        pd[i] = std::bit_cast<float>(GetU32(pb, fBigEndian));
        break;
      case kTIFFDouble:
        pd[i] = std::bit_cast<double>(GetU64(pb, fBigEndian));
        break;
      default: {
        // A rational of no denominator is taken as 0, as libtiff takes it.
        const DWORD dwDenominator = GetU32(pb + 4, fBigEndian);
        pd[i] = dwDenominator == 0 ? 0.0 : double(GetU32(pb, fBigEndian)) / dwDenominator;
        break;
      }
    }
  }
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
    case kCompressionJPEG:
    case kCompressionZstd:
    case kCompressionLZMA:
    case kCompressionWebP:
    case kCompressionSGILog:
    case kCompressionSGILog24:
    case kCompressionCCITTRLE:
    case kCompressionCCITTFax3:
    case kCompressionCCITTFax4:
    case kCompressionCCITTRLEW:
      break;
    case kCompressionOldJPEG:
      // Only the files whose JPEGInterchangeFormat holds the whole image.
      if (!im.fInterchange)
        return FailWith(AVIERR_BADFORMAT,
                        "TIFF compression 6 (old-style JPEG) without JPEGInterchangeFormat is not read");
      break;
    default:
      return FailWith(AVIERR_BADFORMAT, "TIFF compression %u (%s) is not read", static_cast<unsigned>(dir.wCompression),
                      TIFFCompressionName(dir.wCompression));
  }
  im.wCompression = im.fInterchange ? kCompressionJPEG : dir.wCompression;
  // T.4's options: two-dimensional rows by their tag bits; fill bits are
  // taken whether said or not; uncompressed mode (also T6Options bit 1) is
  // refused where a row enters it, so neither option needs more.
  im.fCCITT2D = dir.wCompression == kCompressionCCITTFax3 && (dir.dwT4Options & 1) != 0;
  // Predictor belongs to LZW and Deflate (TIFF 6.0 section 14), and libtiff
  // takes it after Zstandard and LZMA too; libtiff, and so Pillow and
  // ImageMagick, ignore it beside the other compressions, and so does this
  // reader.
  const bool fPredictable = dir.wCompression == kCompressionLZW || dir.wCompression == kCompressionDeflate ||
                            dir.wCompression == kCompressionAdobeDeflate || dir.wCompression == kCompressionZstd ||
                            dir.wCompression == kCompressionLZMA;
  *pwPredictor = fPredictable ? dir.wPredictor : 1;
  if (*pwPredictor > 3)
    return FailWith(AVIERR_BADFORMAT, "TIFF Predictor %u is not read (1, 2, or 3 for floating point)", *pwPredictor);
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
  // SGILog and SGILog24: 16-bit log samples in one plane (what libtiff
  // writes, whatever its caller hands it), which their decoders turn into
  // 8-bit ones; the rest of the reader sees those.
  const bool fSGILog = dir.wCompression == kCompressionSGILog || dir.wCompression == kCompressionSGILog24;
  if (fSGILog) {
    if (dwBits != 16 || (dir.wPlanarConfiguration == 2 && cSamples > 1))
      return FailWith(AVIERR_BADFORMAT, "TIFF %s of %u-bit samples%s is not read (16, contiguous)",
                      TIFFCompressionName(dir.wCompression), dwBits,
                      dir.wPlanarConfiguration == 2 ? " in separate planes" : "");
    dwBits = 8;
    dwFormat = 1;
  }
  // Unsigned and signed integers of 1 to 16 bits, and of 24 and 32 (taken
  // by their high bits); floating point of 16, 24, 32 and 64 bits.
  if (dwFormat < 1 || dwFormat > 3)
    return FailWith(AVIERR_BADFORMAT, "TIFF SampleFormat %u at %u bits is not read", dwFormat, dwBits);
  if (dwFormat == 3 && dwBits != 16 && dwBits != 24 && dwBits != 32 && dwBits != 64)
    return FailWith(AVIERR_BADFORMAT, "TIFF SampleFormat 3 (floating point) at %u bits is not read (16, 24, 32 or 64)",
                    dwBits);
  if (dwFormat != 3 && (dwBits == 0 || (dwBits > 16 && dwBits != 24 && dwBits != 32)))
    return FailWith(AVIERR_BADFORMAT, "TIFF BitsPerSample %u is not read (1 to 16, 24 or 32)", dwBits);
  if (dir.wPhotometric == kPhotometricPalette && (dwBits > 8 || dwFormat != 1))
    return FailWith(AVIERR_BADFORMAT, "TIFF palette of %u-bit %s indices is not read (1 to 8 bits, unsigned)", dwBits,
                    dwFormat == 2 ? "signed" : "unsigned");
  // A volume of slices is not an image; one slice is.
  if (dir.dwImageDepth != 1 || dir.dwTileDepth != 1)
    return FailWith(AVIERR_BADFORMAT, "TIFF ImageDepth %u, TileDepth %u (a volume) is not read (1)",
                    dir.dwImageDepth, dir.dwTileDepth);
  im.wSampleFormat = static_cast<WORD>(dwFormat);
  if (dwFormat == 3) {
    // The range that spans black to white, as ImageMagick takes it.
    double dMin = 0.0, dMax = 1.0;
    hr = ReadTIFFReals(hmmio, fBigEndian, dir.sMinSampleValue, 1, &dMin);
    if (hr != AVIERR_OK) return hr;
    hr = ReadTIFFReals(hmmio, fBigEndian, dir.sMaxSampleValue, 1, &dMax);
    if (hr != AVIERR_OK) return hr;
    if (!std::isfinite(dMin) || !std::isfinite(dMax) || !(dMax > dMin))
      return FailWith(AVIERR_BADFORMAT, "TIFF SMinSampleValue %g to SMaxSampleValue %g is no range of levels", dMin,
                      dMax);
    im.dMin = dMin;
    im.dScale = 255.0 / (dMax - dMin);
    if (!std::isfinite(im.dScale))
      return FailWith(AVIERR_BADFORMAT, "TIFF SMinSampleValue %g to SMaxSampleValue %g is no range of levels", dMin,
                      dMax);
  }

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
    case kPhotometricYCbCr:
      // In JPEG chunks the JPEG library turns YCbCr into RGB; otherwise
      // tiffycbcr.cpp does.
      cColorSamples = 3;
      break;
    case kPhotometricCIELab:
      cColorSamples = 3;
      break;
    case kPhotometricLogL:
    case kPhotometricLogLuv:
      // Log luminance (and chromaticity), which the SGILog decoder turns
      // into 8-bit grey or RGB.
      if (!fSGILog)
        return FailWith(AVIERR_BADFORMAT, "TIFF PhotometricInterpretation %u without SGILog compression is not read",
                        dir.wPhotometric);
      cColorSamples = dir.wPhotometric == kPhotometricLogLuv ? 3 : 1;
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
  // A frame's fourth byte is straight alpha: colour stored multiplied by
  // its alpha (said so by ExtraSamples; a fourth sample without it is taken
  // as straight, as before) is divided back after decoding.
  im.fAssociatedAlpha = fAlpha && dir.extraSamples.fPresent && dwExtra == kExtraAssociatedAlpha;
  if (fExtra && dwExtra == kExtraAbsent)  // a second grey sample of no stated meaning
    return FailWith(AVIERR_BADFORMAT, "TIFF %s with %u samples and no ExtraSamples is not read",
                    PhotometricName(dir.wPhotometric), static_cast<unsigned>(cSamples));

  const bool fJPEG = im.wCompression == kCompressionJPEG;
  // YCbCr turned into RGB here: as stored, or as the old-style JPEG
  // stream decodes to it (libtiff takes the stream's YCbCr, its chroma
  // repeated, and turns it into RGB itself).
  if (dir.wPhotometric == kPhotometricYCbCr && (!fJPEG || im.fInterchange)) {
    // 8-bit samples, one plane, blocks of 1, 2 or 4 pixels each way.
    if (dwBits != 8 || dwFormat != 1 || fExtra)
      return FailWith(AVIERR_BADFORMAT, "TIFF YCbCr of %u samples of %u bits is not read (3 of 8)", cSamples, dwBits);
    if (dir.wPlanarConfiguration == 2) return FailWith(AVIERR_BADFORMAT, "TIFF YCbCr in separate planes is not read");
    if (wPredictor != 1) return FailWith(AVIERR_BADFORMAT, "TIFF YCbCr with Predictor %u is not read", wPredictor);
    DWORD rgdwSub[2] = {2, 2};  // TIFF 6.0's default; a JPEG stream comes out whole
    if (im.fInterchange) {
      rgdwSub[0] = rgdwSub[1] = 1;
    } else if (dir.yCbCrSubSampling.fPresent) {
      if (dir.yCbCrSubSampling.entry.dwCount < 2)
        return FailWith(AVIERR_BADFORMAT, "TIFF YCbCrSubSampling has %u values (2)", dir.yCbCrSubSampling.entry.dwCount);
      hr = ReadTIFFValues(hmmio, fBigEndian, dir.yCbCrSubSampling.entry, 2, rgdwSub);
      if (hr != AVIERR_OK) return hr;
    }
    auto fSub = [](DWORD dw) { return dw == 1 || dw == 2 || dw == 4; };
    if (!fSub(rgdwSub[0]) || !fSub(rgdwSub[1]))
      return FailWith(AVIERR_BADFORMAT, "TIFF YCbCrSubSampling %u, %u is not read (1, 2 or 4 each)", rgdwSub[0],
                      rgdwSub[1]);
    double rgdLuma[3] = {0.299, 0.587, 0.114};
    double rgdRefBW[6] = {0, 255, 128, 255, 128, 255};
    hr = ReadTIFFReals(hmmio, fBigEndian, dir.yCbCrCoefficients, 3, rgdLuma);
    if (hr != AVIERR_OK) return hr;
    hr = ReadTIFFReals(hmmio, fBigEndian, dir.referenceBlackWhite, 6, rgdRefBW);
    if (hr != AVIERR_OK) return hr;
    if (!(rgdLuma[1] != 0.0))
      return FailWith(AVIERR_BADFORMAT, "TIFF YCbCrCoefficients of green %g is not read", rgdLuma[1]);
    im.fYCbCr = true;
    im.wSubH = static_cast<WORD>(rgdwSub[0]);
    im.wSubV = static_cast<WORD>(rgdwSub[1]);
    for (int i = 0; i < 3; i++) im.rgfLuma[i] = static_cast<float>(rgdLuma[i]);
    for (int i = 0; i < 6; i++) im.rgfRefBW[i] = static_cast<float>(rgdRefBW[i]);
  }
  if (dir.wPhotometric == kPhotometricCIELab) {
    // L*a*b* of 8 or 16 bits, interleaved, no alpha: what libtiff turns
    // into RGB.
    if ((dwBits != 8 && dwBits != 16) || dwFormat != 1 || fExtra)
      return FailWith(AVIERR_BADFORMAT, "TIFF CIELab of %u samples of %u bits is not read (3 of 8 or 16)", cSamples,
                      dwBits);
    if (dir.wPlanarConfiguration == 2) return FailWith(AVIERR_BADFORMAT, "TIFF CIELab in separate planes is not read");
    // The white: WhitePoint, else D50 (96.425, 100, 82.468) as libtiff takes it.
    double rgdWhite[2] = {0.0, 0.0};
    const float fSum = 96.4250f + 100.0f + 82.4680f;
    rgdWhite[0] = 96.4250f / fSum;
    rgdWhite[1] = 100.0f / fSum;
    hr = ReadTIFFReals(hmmio, fBigEndian, dir.whitePoint, 2, rgdWhite);
    if (hr != AVIERR_OK) return hr;
    if (!(rgdWhite[1] > 0.0)) return FailWith(AVIERR_BADFORMAT, "TIFF WhitePoint y of %g is not read", rgdWhite[1]);
    im.rgfWhitePoint[0] = static_cast<float>(rgdWhite[0]);
    im.rgfWhitePoint[1] = static_cast<float>(rgdWhite[1]);
  }
  if (dir.wCompression == kCompressionSGILog) {
    const bool fLog = dir.wPhotometric == kPhotometricLogL || dir.wPhotometric == kPhotometricLogLuv;
    if (!fLog || fExtra)
      return FailWith(AVIERR_BADFORMAT,
                      "TIFF SGILog of PhotometricInterpretation %u with %u samples is not read (LogL or LogLuv)",
                      dir.wPhotometric, cSamples);
  }
  // SGILog24 holds colour only; libtiff's RGBA interface refuses LogL
  // coded so, and so does this reader.
  if (dir.wCompression == kCompressionSGILog24 && (dir.wPhotometric != kPhotometricLogLuv || fExtra))
    return FailWith(AVIERR_BADFORMAT,
                    "TIFF SGILog24 of PhotometricInterpretation %u with %u samples is not read (LogLuv)",
                    dir.wPhotometric, cSamples);
  if (dir.wCompression == kCompressionWebP) {
    // RGB or RGBA of 8 bits, interleaved: what a WebP image holds.
    if (dir.wPhotometric != kPhotometricRGB || (cSamples != 3 && cSamples != 4) || dwBits != 8 || dwFormat != 1)
      return FailWith(AVIERR_BADFORMAT,
                      "TIFF WebP of PhotometricInterpretation %u, %u samples of %u bits is not read (RGB or RGBA of 8)",
                      dir.wPhotometric, cSamples, dwBits);
    if (dir.wPlanarConfiguration == 2) return FailWith(AVIERR_BADFORMAT, "TIFF WebP in separate planes is not read");
  }
  if (fJPEG) {
    // 8-bit grey, RGB or YCbCr, each chunk one stream of every component.
    const bool fColour = dir.wPhotometric == kPhotometricRGB || dir.wPhotometric == kPhotometricYCbCr;
    if (!(fColour || dir.wPhotometric == kPhotometricBlackIsZero) || fExtra)
      return FailWith(AVIERR_BADFORMAT, "TIFF JPEG of PhotometricInterpretation %u with %u samples is not read",
                      dir.wPhotometric, cSamples);
    if (dwBits != 8 || dwFormat != 1)
      return FailWith(AVIERR_BADFORMAT, "TIFF JPEG of %u-bit samples is not read (8)", dwBits);
    if (dir.wPlanarConfiguration == 2 && cSamples > 1)
      return FailWith(AVIERR_BADFORMAT, "TIFF JPEG in separate planes is not read");
    im.jpegTables = dir.jpegTables;
    im.jpegColor = im.fYCbCr                             ? kTIFFJPEGYCbCrAsStored
                   : dir.wPhotometric == kPhotometricYCbCr ? kTIFFJPEGYCbCr
                   : fColour                             ? kTIFFJPEGRGB
                                                         : kTIFFJPEGGrey;
  }
  switch (dir.wPhotometric) {
    case kPhotometricRGB:
    case kPhotometricYCbCr:
    case kPhotometricLogLuv:
      im.kind = fAlpha ? kPixelRGBA : kPixelRGB;
      break;
    case kPhotometricSeparated:
      if (fExtra) return AVIERR_BADFORMAT;
      im.kind = kPixelCMYK;
      break;
    case kPhotometricCIELab:
      im.kind = kPixelLab;
      break;
    case kPhotometricPalette:
      if (fExtra) return AVIERR_BADFORMAT;
      im.kind = kPixelIndex;
      break;
    default:
      im.kind = fAlpha ? kPixelGreyAlpha : kPixelIndex;
      break;
  }
  // A lone index (bilevel, grey, palette) below 8 bits keeps its value:
  // packed at 1, 2 and 4 bits, one a byte otherwise (3, 5, 6, 7 bits, signed
  // samples, or an oriented frame). Every other sample is gathered to 8
  // bits, unless it is an unsigned one of 8 or 16 bits, which the common
  // paths take.
  const bool fLone = cSamples == 1;
  const bool fSubByte = fLone && dwBits < 8;
  const bool fPackable = dwBits == 1 || dwBits == 2 || dwBits == 4;
  if (IsTIFFCCITT(im.wCompression) && (dwBits != 1 || cSamples != 1))
    return FailWith(AVIERR_BADFORMAT, "TIFF CCITT compression %u is read for 1 sample of 1 bit, not %u of %u bits",
                    unsigned{im.wCompression}, unsigned{cSamples}, unsigned{dwBits});
  im.wBitsPerSample = static_cast<WORD>(dwBits);
  im.cSamples = cSamples;
  im.cPlanes = dir.wPlanarConfiguration == 2 ? cSamples : 1;
  im.fAnyDepth = !fSubByte && ((dwBits != 8 && dwBits != 16) || dwFormat != 1);
  // Differencing works on whole samples of 8, 16 or 32 bits, as libtiff's;
  // the floating-point predictor on floating-point samples only.
  im.fPredictor = wPredictor == 2;
  if (im.fPredictor && dwBits != 8 && dwBits != 16 && dwBits != 32)
    return FailWith(AVIERR_BADFORMAT, "TIFF Predictor 2 with %u-bit samples is not read (8, 16 or 32 bits)", dwBits);
  im.fFloatPredictor = wPredictor == 3;
  if (im.fFloatPredictor && dwFormat != 3)
    return FailWith(AVIERR_BADFORMAT, "TIFF Predictor 3 (floating point) with SampleFormat %u is not read", dwFormat);
  if (dir.colorMap.fPresent == false && dir.wPhotometric == kPhotometricPalette)
    return FailWith(AVIERR_BADFORMAT, "TIFF palette image without a ColorMap");
  // A colour map holds three blocks of 2^bits values: one of another count
  // would be read past its end into whatever follows it.
  if (dir.wPhotometric == kPhotometricPalette && dir.colorMap.entry.dwCount != 3 * (DWORD{1} << dwBits))
    return FailWith(AVIERR_BADFORMAT, "TIFF ColorMap of %u values where %u-bit indices need %u",
                    static_cast<unsigned>(dir.colorMap.entry.dwCount), static_cast<unsigned>(dwBits),
                    static_cast<unsigned>(3 * (DWORD{1} << dwBits)));

  const bool fWhiteIsZero = dir.wPhotometric == kPhotometricWhiteIsZero;
  im.fUnpack = fSubByte && (!fPackable || dwFormat != 1 || im.wOrientation != 1);
  im.fInvert = fWhiteIsZero && ((im.kind == kPixelIndex && fSubByte && dwBits == 1) || im.kind == kPixelGreyAlpha);
  switch (im.kind) {
    case kPixelIndex:
      // Indices keep their 2^bits colours; deeper grey, or grey beside a
      // skipped sample, comes as 8 bits over 256.
      im.biBitCount = fSubByte && !im.fUnpack ? static_cast<WORD>(dwBits) : 8;
      im.cColors = fLone && dwBits <= 8 ? DWORD{1} << dwBits : 256;
      break;
    case kPixelRGB:
    case kPixelCMYK:
    case kPixelLab:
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
  if (hr != AVIERR_OK) return hr;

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
    // A tile is decoded whole, whatever part of it the image shows: one far
    // larger than the image is held to the frame's cap too, so that a small
    // file cannot take a large block through its tile size.
    hr = CheckFramePixels(im.dwChunkWidth, im.dwChunkLength);
    if (hr != AVIERR_OK) return hr;
  } else {
    im.dwChunkWidth = im.dwWidth;
    if (im.fInterchange || dir.stripOffsets.entry.dwCount == im.cPlanes) {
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

HRESULT ReadTIFFDirectory(HMMIO hmmio, bool fBigEndian, bool fBigTIFF, TIFFDIRECTORY* pdir) {
  std::uint64_t cEntries;
  HRESULT hr;
  if (fBigTIFF) {
    BYTE rgbCount[8];
    hr = ReadExact(hmmio, rgbCount, 8);
    if (hr != AVIERR_OK) return FailWith(hr, "TIFF file ends before its first directory");
    cEntries = GetU64(rgbCount, fBigEndian);
    if (cEntries > kMaxBigEntries)
      return FailWith(AVIERR_BADFORMAT, "BigTIFF directory of %llu entries is not read (at most %llu)",
                      static_cast<unsigned long long>(cEntries), static_cast<unsigned long long>(kMaxBigEntries));
  } else {
    WORD wEntries;
    hr = ReadU16(hmmio, fBigEndian, &wEntries);
    if (hr != AVIERR_OK) return FailWith(hr, "TIFF file ends before its first directory");
    cEntries = wEntries;
  }
  const DWORD cbEntry = fBigTIFF ? kBigEntrySize : kEntrySize;
  BYTE rgb[kEntriesPerRead * kBigEntrySize];
  for (DWORD iEntry = 0; iEntry < cEntries;) {
    const DWORD cBlock = static_cast<DWORD>(std::min<std::uint64_t>(kEntriesPerRead, cEntries - iEntry));
    hr = ReadExact(hmmio, rgb, static_cast<LONG>(cBlock * cbEntry));
    if (hr != AVIERR_OK) return FailWith(hr, "TIFF file is cut short inside its first directory");
    for (DWORD i = 0; i < cBlock; i++) {
      TIFFENTRY entry;
      ParseTIFFEntry(rgb + i * cbEntry, fBigEndian, fBigTIFF, &entry);
      // An entry with tag 0 is no entry: the directory is not there.
      if (entry.wTag == 0) return FailWith(AVIERR_FILEREAD, "TIFF directory holds an entry of tag 0: it is not there");
      TakeTIFFEntry(entry, pdir);
    }
    iEntry += cBlock;
  }
  return AVIERR_OK;
}

HRESULT SeekTIFFValues(HMMIO hmmio, bool fBigEndian, const TIFFENTRY& entry) {
  const std::uint64_t qwOffset =
      entry.cbField == 8 ? GetU64(entry.rgbField, fBigEndian) : GetU32(entry.rgbField, fBigEndian);
  // Beyond any position a LONG reaches, so beyond the file.
  if (qwOffset > 0x7FFFFFFF) return AVIERR_FILEREAD;
  return SeekTIFF(hmmio, static_cast<DWORD>(qwOffset));
}

HRESULT ReadTIFFValues(HMMIO hmmio, bool fBigEndian, const TIFFENTRY& entry, DWORD cValues, DWORD* pdwValues) {
  // Unsigned whole numbers only: a signed or real field is no count, offset
  // or code.
  switch (entry.wType) {
    case kTIFFByte:
    case kTIFFShort:
    case kTIFFLong:
    case kTIFFLong8:
    case kTIFFIFD8:
      break;
    default:
      return FailWith(AVIERR_BADFORMAT, "TIFF tag %u has type %u where a number of 1 to 8 bytes is read", entry.wTag,
                      entry.wType);
  }
  const DWORD cbElement = TIFFElementSize(entry.wType);
  if (cValues > entry.dwCount)
    return FailWith(AVIERR_BADFORMAT, "TIFF tag %u holds %u values where %u are needed", static_cast<unsigned>(entry.wTag),
                    static_cast<unsigned>(entry.dwCount), static_cast<unsigned>(cValues));
  // Element i of cbElement bytes at pb, in the file's byte order; one of 8
  // bytes past 2^32 - 1 as 2^32 - 1 (an offset or count beyond the file).
  auto Element = [cbElement, fBigEndian](const BYTE* pb, DWORD i) -> DWORD {
    const BYTE* pbElement = pb + std::size_t{i} * cbElement;
    switch (cbElement) {
      case 1:
        return *pbElement;
      case 2:
        return GetU16(pbElement, fBigEndian);
      case 4:
        return GetU32(pbElement, fBigEndian);
      default:
        return Clamp32(GetU64(pbElement, fBigEndian));
    }
  };
  if (entry.fInline) {
    for (DWORD i = 0; i < cValues; i++) pdwValues[i] = Element(entry.rgbField, i);
    return AVIERR_OK;
  }
  const std::uint64_t cbWanted = std::uint64_t{cValues} * cbElement;
  if (entry.dwValue > 0x7FFFFFFF || cbWanted > 0x7FFFFFFF - entry.dwValue)
    return FailWith(AVIERR_FILEREAD, "TIFF tag %u's values at byte %u lie past the end of the file",
                    static_cast<unsigned>(entry.wTag), static_cast<unsigned>(entry.dwValue));
  HRESULT hr = SeekTIFFValues(hmmio, fBigEndian, entry);
  if (hr != AVIERR_OK) return hr;
  if (cbElement == 8) {
    // Eight bytes narrowed to four: read a block at a time.
    BYTE rgb[kEntriesPerRead * 8];
    for (DWORD i = 0; i < cValues;) {
      const DWORD cBlock = std::min<DWORD>(kEntriesPerRead, cValues - i);
      hr = ReadExact(hmmio, rgb, static_cast<LONG>(cBlock * 8));
      if (hr != AVIERR_OK) return hr;
      for (DWORD j = 0; j < cBlock; j++) pdwValues[i + j] = Element(rgb, j);
      i += cBlock;
    }
    return AVIERR_OK;
  }
  // The elements at the offset, read in one piece into the tail of the
  // caller's array (4 bytes a value, at least what an element takes) and
  // widened from the front: element j > i starts at or after byte
  // 4 x (i + 1), where value i ends, so each is read before it is
  // overwritten, and no other block is needed.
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
  if (dir.dwImageWidth == 0) return FailWith(AVIERR_BADFORMAT, "TIFF ImageWidth is 0 or missing");
  if (dir.dwImageLength == 0) return FailWith(AVIERR_BADFORMAT, "TIFF ImageLength is 0 or missing");
  if (!dir.fPhotometric) return FailWith(AVIERR_BADFORMAT, "TIFF PhotometricInterpretation is missing");
  im.fInterchange = dir.wCompression == kCompressionOldJPEG && dir.dwJPEGInterchange != 0;
  if (im.fInterchange) {
    im.dwInterchange = dir.dwJPEGInterchange;
    im.cbInterchange = dir.fJPEGInterchangeLength ? dir.dwJPEGInterchangeLength : 0;
  }
  im.fTiled = !im.fInterchange && (dir.fTileSize || dir.tileOffsets.fPresent);
  if (im.fTiled) {
    if (!dir.tileOffsets.fPresent) return FailWith(AVIERR_BADFORMAT, "TIFF tiles without TileOffsets");
    if (dir.dwTileWidth == 0 || dir.dwTileLength == 0)
      return FailWith(AVIERR_BADFORMAT, "TIFF tiles of %u x %u pixels are not read", static_cast<unsigned>(dir.dwTileWidth),
                      static_cast<unsigned>(dir.dwTileLength));
  } else {
    const BYTE rgbZero[8] = {};
    const bool fFieldZero = std::memcmp(dir.stripOffsets.entry.rgbField, rgbZero, dir.stripOffsets.entry.cbField) == 0;
    if (!im.fInterchange && (!dir.stripOffsets.fPresent || fFieldZero))
      return FailWith(AVIERR_BADFORMAT, "TIFF StripOffsets are missing");
  }

  WORD wPredictor = 1;
  HRESULT hr = CheckTIFFCoding(dir, &im, &wPredictor);
  if (hr != AVIERR_OK) return hr;
  hr = CheckTIFFSamples(hmmio, dir, wPredictor, &im);
  if (hr != AVIERR_OK) return hr;
  return SizeTIFFImage(dir, &im);
}
