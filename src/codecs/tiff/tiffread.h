// The parts of the TIFF reader: the directory as read, the image it
// describes once checked, and the chunks (strips or tiles) its pixels lie
// in. Field names are those of TIFF 6.0.
#pragma once

#include "codecs/tiff/tiffdecode.h"
#include "codecs/tiff/tiffint.h"

// Values of the fields that change the picture, as far as the reader takes
// them.
constexpr WORD kCompressionNone = 1;
constexpr WORD kCompressionLZW = 5;
constexpr WORD kCompressionOldJPEG = 6;
constexpr WORD kCompressionJPEG = 7;
constexpr WORD kCompressionDeflate = 8;
constexpr WORD kCompressionAdobeDeflate = 32946;  // Deflate as older writers mark it
constexpr WORD kCompressionPackBits = 32773;
constexpr WORD kCompressionSGILog = 34676;
constexpr WORD kCompressionSGILog24 = 34677;
constexpr WORD kCompressionLZMA = 34925;
constexpr WORD kCompressionZstd = 50000;
constexpr WORD kCompressionWebP = 50001;
constexpr WORD kPhotometricWhiteIsZero = 0;
constexpr WORD kPhotometricBlackIsZero = 1;
constexpr WORD kPhotometricRGB = 2;
constexpr WORD kPhotometricPalette = 3;
constexpr WORD kPhotometricSeparated = 5;  // CMYK, with InkSet 1
constexpr WORD kPhotometricYCbCr = 6;
constexpr WORD kPhotometricCIELab = 8;
constexpr WORD kPhotometricLogL = 32844;
constexpr WORD kPhotometricLogLuv = 32845;
constexpr DWORD kRowsPerStripAbsent = 65535;

// One field whose values may lie at an offset: its last entry, if any.
struct TIFFFIELD {
  bool fPresent = false;
  TIFFENTRY entry{};
};

// The directory values, starting from the defaults of a directory without
// the tag. Scalars keep the value the entry holds (a SHORT as 16 bits);
// the arrays are read after the walk, from their last entry.
struct TIFFDIRECTORY {
  DWORD dwImageWidth = 0;   // 0 to 2^32 - 1: SHORT or LONG as stored
  DWORD dwImageLength = 0;  // 0 to 2^32 - 1
  WORD wCompression = kCompressionNone;
  WORD wPhotometric = 0;
  bool fPhotometric = false;
  WORD wSamplesPerPixel = 1;
  DWORD dwRowsPerStrip = kRowsPerStripAbsent;
  WORD wPlanarConfiguration = 1;
  WORD wPredictor = 1;
  DWORD dwT4Options = 0;  // Compression 3: bit 0 two-dimensional rows, 1 uncompressed mode, 2 fill bits
  WORD wFillOrder = 1;
  WORD wOrientation = 1;
  WORD wInkSet = 1;
  bool fNumberOfInks = false;
  WORD wNumberOfInks = 4;
  DWORD dwTileWidth = 0;
  DWORD dwTileLength = 0;
  bool fTileSize = false;  // TileWidth or TileLength present
  DWORD dwImageDepth = 1;  // ImageDepth, TileDepth: slices of a volume, 1 for a flat image
  DWORD dwTileDepth = 1;
  TIFFFIELD bitsPerSample, sampleFormat, extraSamples, colorMap;
  TIFFFIELD sMinSampleValue, sMaxSampleValue;  // the range of floating-point samples
  TIFFFIELD jpegTables;
  TIFFFIELD yCbCrCoefficients, yCbCrSubSampling, referenceBlackWhite;
  TIFFFIELD whitePoint;
  TIFFFIELD stripOffsets, stripByteCounts, tileOffsets, tileByteCounts;
  DWORD dwJPEGInterchange = 0;  // old-style JPEG: where a whole JPEG stream of the image lies
  bool fJPEGInterchangeLength = false;
  DWORD dwJPEGInterchangeLength = 0;
};

// The Compression tag's value by name ("LZW", "JPEG 2000"); "unknown" for
// a value no published writer uses.
const char* TIFFCompressionName(WORD wCompression);

// Reads the directory at the current position: the entries a block at a
// time, then nothing else (the arrays are read by ReadTIFFValues), so a
// directory costs one read per 128 entries. A tag 0 ends the reading with
// AVIERR_FILEREAD. fBigTIFF: BigTIFF's directory (an 8-byte entry count,
// 20-byte entries), up to 65,535 entries.
HRESULT ReadTIFFDirectory(HMMIO hmmio, bool fBigEndian, bool fBigTIFF, TIFFDIRECTORY* pdir);

// Seeks to where the elements of an entry that are not inline lie.
HRESULT SeekTIFFValues(HMMIO hmmio, bool fBigEndian, const TIFFENTRY& entry);

// Reads the first cValues elements of a field (BYTE, SHORT, LONG, or
// BigTIFF's LONG8 and IFD8, each past 2^32 - 1 read as 2^32 - 1) into
// pdwValues, from the entry itself or from the offset it holds, in one
// read. AVIERR_BADFORMAT for another type or fewer elements than asked;
// AVIERR_FILEREAD when the file does not hold them.
HRESULT ReadTIFFValues(HMMIO hmmio, bool fBigEndian, const TIFFENTRY& entry, DWORD cValues, DWORD* pdwValues);

// The kinds of pixel the reader turns into a frame.
enum TIFFPIXELKIND : WORD {
  kPixelIndex,      // one sample: bilevel, grey or palette index (an extra sample skipped)
  kPixelGreyAlpha,  // grey and alpha: a 32-bit frame
  kPixelRGB,        // red, green, blue (an unspecified extra sample skipped): 24 bits
  kPixelRGBA,       // red, green, blue, alpha: 32 bits
  kPixelCMYK,       // cyan, magenta, yellow, black: 24 bits of RGB
  kPixelLab,        // CIE L*a*b* of 8 or 16 bits, interleaved: 24 bits of RGB
};

// The image a checked directory describes, and the frame it becomes.
struct TIFFIMAGE {
  bool fBigEndian;
  DWORD dwWidth;        // pixels of a stored row, 1 to 2^31 - 1
  DWORD dwHeight;       // stored rows, 1 to 2^31 - 1
  WORD wBitsPerSample;  // 1 to 16, 24 or 32; 16, 24, 32 or 64 for floating point
  WORD wSampleFormat;   // 1 unsigned; 2 signed, read offset so that the minimum is 0; 3 floating point
  // Floating-point samples: level (v - dMin) x dScale, rounded, clamped to
  // 0 to 255, NaN as 0. dMin and dScale = 255 / (max - min) come from
  // SMinSampleValue and SMaxSampleValue, else 0.0 and 1.0.
  double dMin, dScale;
  WORD cSamples;        // samples per pixel in the file, 1 to 4
  WORD cPlanes;         // 1 (contiguous), or cSamples (PlanarConfiguration 2)
  TIFFPIXELKIND kind;
  bool fAssociatedAlpha;  // ExtraSamples 1: colour stored premultiplied, divided out after decoding
  bool fInvert;       // WhiteIsZero: bilevel indices and grey beside alpha inverted
  bool fUnpack;       // indices below 8 bits stored one per byte (an oriented frame)
  WORD wOrientation;  // 1 to 8
  WORD wCompression;
  bool fPredictor;    // Predictor 2
  bool fFloatPredictor;  // Predictor 3: floating-point samples split into byte planes, each differenced
  // YCbCr not coded as JPEG: blocks of wSubH x wSubV luma samples and their
  // two chroma samples, turned into RGB rows after decoding (tiffycbcr.cpp);
  // the coefficients and black and white codes as libtiff takes them.
  bool fYCbCr;
  WORD wSubH, wSubV;  // 1, 2 or 4
  float rgfLuma[3];
  float rgfRefBW[6];
  float rgfWhitePoint[2];  // CIELab: the white's chromaticity x, y
  // Old-style JPEG read as libtiff reads its common files: the one stream
  // JPEGInterchangeFormat points at, the whole image, as the only chunk
  // (wCompression is then kCompressionJPEG).
  bool fInterchange;
  DWORD dwInterchange, cbInterchange;  // cbInterchange 0: to the end of the file
  // JPEG: the tables' entry (when present) and the chunks' colour space.
  TIFFFIELD jpegTables;
  TIFFJPEGCOLOR jpegColor;
  bool fReverseBits;  // FillOrder 2
  // Samples other than 8 or 16-bit unsigned ones (and packed indices of 1,
  // 2 or 4 bits) are gathered one at a time by GatherTIFFSamples.
  bool fAnyDepth;
  bool fCCITT2D;      // Compression 3 with T4Options bit 0
  // The frame: its size after orientation, depth and colours.
  LONG biWidth, biHeight;
  WORD biBitCount;  // 1, 2, 4, 8, 24 or 32
  DWORD cColors;    // 0, or 2^bits (256 for 16-bit grey)
  DWORD cbDIBRow;
  DWORD cbImage;
  // The chunks: strips are chunks as wide as the image.
  bool fTiled;
  DWORD dwChunkWidth;    // pixels, 1 or more
  DWORD dwChunkLength;   // rows, 1 or more
  DWORD cAcross, cDown;  // chunks per plane in each direction
  DWORD cbChunkRow;      // bytes of one row of one plane's chunk
};

// Checks the gathered values and describes the image: AVIERR_BADFORMAT for
// any field that changes the picture with a value the reader does not
// handle, or sizes a frame cannot take.
HRESULT CheckTIFFImage(HMMIO hmmio, const TIFFDIRECTORY& dir, bool fBigEndian, TIFFIMAGE* pimage);

// Where each chunk lies and how many of its bytes are there: the offsets
// and byte counts read, every chunk checked against the file and against
// its codec's largest expansion. Chunk i of plane p is entry
// p x cAcross x cDown + i.
struct TIFFCHUNKS {
  DWORD cChunks;     // cPlanes x cAcross x cDown
  DWORD* pdwOffset;  // cChunks file offsets
  DWORD* pdwBytes;   // cChunks byte counts, each within the file and apart from the others
  DWORD cbMaxBytes;  // the largest byte count
  DWORD cbMaxRaw;    // the largest decoded chunk the buffers must take
};

// Reads and checks the chunk table into blocks that pchunks then holds
// (freed by FreeTIFFChunks, also after a failure). AVIERR_BADFORMAT when
// the file names fewer chunks than the image has; AVIERR_FILEREAD when a
// chunk lies outside the file, two chunks begin at one offset, or a chunk's
// rows need more than its codec can make of its bytes.
HRESULT ReadTIFFChunks(HMMIO hmmio, const TIFFDIRECTORY& dir, const TIFFIMAGE& image, LONG cbFile, TIFFCHUNKS* pchunks);
void FreeTIFFChunks(TIFFCHUNKS* pchunks);

// Turns cCount samples of a decoded row at pbRow, sample iFirst and every
// cStep-th after it, into 8-bit values, one every cbOutStep bytes from pbOut:
// deeper samples by their high 8 bits, shallower ones scaled to 0 to 255
// (v x 255 / (2^bits - 1), as libtiff maps grey), signed ones first offset
// by 2^(bits - 1), floating-point ones mapped by dMin and dScale. Samples
// of 16, 24, 32 and 64 bits are in the file's byte order, others a bit
// stream, most significant bit first.
void GatherTIFFSamples(const TIFFIMAGE& im, const BYTE* pbRow, DWORD iFirst, DWORD cStep, DWORD cCount, BYTE* pbOut,
                       DWORD cbOutStep);

// YCbCr to RGB: tables of each code's part in each colour, in 16 fraction
// bits where they are summed.
struct TIFFYCBCR {
  std::int32_t rgiY[256], rgiCrRed[256], rgiCbBlue[256], rgiCrGreen[256], rgiCbGreen[256];
};
void BuildTIFFYCbCr(const float rgfLuma[3], const float rgfRefBW[6], TIFFYCBCR* pt);
// Turns the first cRows rows of a decoded YCbCr chunk into RGB rows of
// cbChunkRow bytes at pbRGB.
void ExpandTIFFYCbCr(const TIFFIMAGE& im, const TIFFYCBCR& t, const BYTE* pbCoded, DWORD cRows, BYTE* pbRGB);
// Bytes a chunk holds for its first cRows rows as stored: cRows rows, or
// for YCbCr the rows of blocks that cover them.
std::uint64_t TIFFCodedBytes(const TIFFIMAGE& im, DWORD cRows);

// CIE L*a*b* to RGB: the white's XYZ and the gamma table of the display.
constexpr std::size_t kTIFFLabSteps = 1500;
struct TIFFLAB {
  float fX0, fY0, fZ0;
  float fStep;
  float rgfLevel[kTIFFLabSteps + 1];
};
void BuildTIFFLab(const float rgfWhitePoint[2], TIFFLAB* pt);
// cPixels pixels of a contiguous L*a*b* row to B, G, R at pbDest.
void ConvertTIFFLabRow(const TIFFIMAGE& im, const TIFFLAB& t, const BYTE* pbRow, DWORD cPixels, BYTE* pbDest);

// Decodes every chunk once and places its pixels in the frame's bits
// (lpData, cbImage bytes), oriented.
HRESULT DecodeTIFFImage(HMMIO hmmio, const TIFFIMAGE& image, const TIFFCHUNKS& chunks, BYTE* pbData);
