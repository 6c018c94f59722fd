// What the TIFF reader and the writer share: the header size, the colour
// map's layout, the field types and tags, the directory entry as read, and
// the seek to an offset. Field names and types are those of TIFF 6.0.
#pragma once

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
constexpr WORD kTagStripByteCounts = 279;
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

// Seeks to a file offset held in 32 unsigned bits; AVIERR_FILEREAD unless
// the position lands there.
HRESULT SeekTIFF(HMMIO hmmio, DWORD dwOffset);

// Turns cPixels 24-bit pixels round (R, G, B to B, G, R, or back) from pbIn
// to pbOut; the two are apart, or the same place.
void SwapTIFFRGB(const BYTE* pbIn, BYTE* pbOut, DWORD cPixels);
