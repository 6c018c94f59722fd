// What the TIFF reader, its LZW strip decoder and the writer share: the
// header size, the colour map's layout, the field types and tags, the
// directory entry as read, the StripOffsets entry, the rows of an image and
// their fix-up, and the strip routines. Field names and types are those of
// TIFF 6.0.
#pragma once

#include <utility>

#include "frames/frame.h"

// The 8-byte header: byte order, 42, the first directory's offset.
constexpr DWORD kTIFFHeaderSize = 8;
// The colour map's blocks, red, green, blue: the byte of an RGBQUAD each
// fills (reading) or takes (writing).
constexpr DWORD kTIFFColorMapQuadBytes[3] = {2, 1, 0};

// Field types of TIFF 6.0 that are interpreted; any other is taken as four
// bytes of value.
constexpr WORD kTIFFShort = 3;
constexpr WORD kTIFFLong = 4;

// Tags that are read or written.
constexpr WORD kTagNewSubfileType = 254;
constexpr WORD kTagImageWidth = 256;
constexpr WORD kTagImageLength = 257;
constexpr WORD kTagBitsPerSample = 258;
constexpr WORD kTagCompression = 259;
constexpr WORD kTagPhotometric = 262;
constexpr WORD kTagStripOffsets = 273;
constexpr WORD kTagSamplesPerPixel = 277;
constexpr WORD kTagRowsPerStrip = 278;
constexpr WORD kTagPlanarConfiguration = 284;
constexpr WORD kTagPredictor = 317;
constexpr WORD kTagColorMap = 320;

// One directory entry, in host order.
struct TIFFENTRY {
  WORD wTag;
  WORD wType;
  DWORD dwCount;
  // The value: the first element when the elements fit the 4-byte field (a
  // SHORT as 16 bits), else the 32-bit offset at which they lie.
  DWORD dwValue;
  BYTE rgbField[4];  // the value field as stored, in the file's byte order
  bool fInline;      // the elements are in rgbField
};

// The StripOffsets entry: where each strip begins.
struct TIFFSTRIPS {
  DWORD cStrips;    // the entry's count, 0 to 2^32 - 1
  DWORD cbElement;  // 4 for LONG elements, 2 for SHORT and any other type
  DWORD dwValue;    // the value field: an inline element, or the elements' offset
  BYTE rgbField[4];
  bool fInline;  // count x element width <= 4: the elements are in rgbField
};

// The file offset of strip iStrip: from the entry itself, or read from the
// array the entry points at (a failed seek or short read: AVIERR_FILEREAD).
HRESULT GetTIFFStripOffset(HMMIO hmmio, bool fBigEndian, const TIFFSTRIPS& strips, DWORD iStrip, DWORD* pdwOffset);
// Seeks to a file offset held in 32 unsigned bits; AVIERR_FILEREAD unless
// the position lands there.
HRESULT SeekTIFF(HMMIO hmmio, DWORD dwOffset);

// The rows of a decoded image: what DecodeTIFFLZW needs of the directory.
struct TIFFIMAGE {
  DWORD dwRowsPerStrip;  // 0 to 2^32 - 1; 65535 when the tag is absent
  DWORD dwImageLength;   // rows, 1 or more
  WORD biBitCount;       // 1, 2, 4, 8 or 24
  DWORD cbTIFFRow;       // bytes of a file row, no padding
  DWORD cbDIBRow;        // bytes of a DIB row, padded to 4
  bool fInvert;          // a WhiteIsZero bilevel image: every row byte inverted
};

// Puts a TIFF row in DIB byte order in place: RGB samples become BGR, and a
// WhiteIsZero bilevel row is inverted. Both the uncompressed and the LZW
// path call it on every row.
inline void FixTIFFRow(const TIFFIMAGE& image, BYTE* pbRow) {
  if (image.biBitCount == 24)
    for (DWORD x = 0; x + 2 < image.cbTIFFRow; x += 3) std::swap(pbRow[x], pbRow[x + 2]);
  if (image.fInvert)
    for (DWORD i = 0; i < image.cbTIFFRow; i++) pbRow[i] = static_cast<BYTE>(~pbRow[i]);
}

// Decodes the LZW strips (Predictor 1) into lpData in DIB layout, the bottom
// row first. Leaves the file open. AVIERR_OK, AVIERR_BADFORMAT for a code
// stream that breaks the rules, AVIERR_FILEREAD when the file ends first,
// AVIERR_MEMORY when the code table cannot be had.
HRESULT DecodeTIFFLZW(HMMIO hmmio, bool fBigEndian, const TIFFSTRIPS& strips, const TIFFIMAGE& image, BYTE* lpData);

