// What the TIFF reader and the writer share: the header size, the colour
// map's layout, the field types and tags, the directory entry as read, and
// the seek to an offset. Field names and types are those of TIFF 6.0.
#pragma once

#include "frames/frame.h"

// The 8-byte header: byte order, 42, the first directory's offset. BigTIFF's
// is 16 bytes: byte order, 43, 8 (the size of an offset), 0, and the first
// directory's offset in 8 bytes.
constexpr DWORD kTIFFHeaderSize = 8;
constexpr DWORD kBigTIFFHeaderSize = 16;
constexpr WORD kTIFFVersion = 42;
constexpr WORD kBigTIFFVersion = 43;
// The colour map's blocks, red, green, blue: the byte of an RGBQUAD each
// fills (reading) or takes (writing).
constexpr DWORD kTIFFColorMapQuadBytes[3] = {2, 1, 0};

// Field types of TIFF 6.0 that are interpreted; any other is taken as four
// bytes of value.
constexpr WORD kTIFFShort = 3;
constexpr WORD kTIFFLong = 4;
constexpr WORD kTIFFLong8 = 16;  // BigTIFF's 8-byte counts and offsets
constexpr WORD kTIFFIFD8 = 18;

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
constexpr WORD kTagStripByteCounts = 279;
constexpr WORD kTagPlanarConfiguration = 284;
constexpr WORD kTagPredictor = 317;
constexpr WORD kTagColorMap = 320;

// One directory entry, in host order.
struct TIFFENTRY {
  WORD wTag;
  WORD wType;
  DWORD dwCount;  // a BigTIFF count past 2^32 - 1 as 2^32 - 1: more than any file here holds
  // The value: the first element when the elements fit the value field (a
  // SHORT as 16 bits), else the offset at which they lie; a LONG8 or an
  // offset past 2^32 - 1 as 2^32 - 1, beyond any file or size taken.
  DWORD dwValue;
  BYTE rgbField[8];  // the value field as stored, in the file's byte order
  BYTE cbField;      // its size: 4, or 8 in BigTIFF
  bool fInline;      // the elements are in rgbField
};

// Seeks to a file offset held in 32 unsigned bits; AVIERR_FILEREAD unless
// the position lands there.
HRESULT SeekTIFF(HMMIO hmmio, DWORD dwOffset);

// Turns cPixels 24-bit pixels round (R, G, B to B, G, R, or back) from pbIn
// to pbOut; the two are apart, or the same place.
void SwapTIFFRGB(const BYTE* pbIn, BYTE* pbOut, DWORD cPixels);
