// The current frame of a handler object: a packed DIB split over two global
// blocks, the format (BITMAPINFOHEADER and RGBQUAD table) and the bits, each
// with its used and allocated size. Which stream position they hold is kept
// by the object that owns them.
#pragma once

#include "platform/pictrainiface.h"
#include "platform/platform.h"

// What a reader found in the file itself, beside the frame it made of it:
// set as soon as the file's header tells it, so that a refused file is
// still described as far as it was read.
struct FRAMEFILEDESC {
  DWORD fccFormat;      // PICTRAIN_FORMAT_*
  DWORD dwCompression;  // the file's own code (BI_*, PCX encoding byte, TIFF Compression)
  WORD wFileBitCount;   // bits per pixel as the file stores them
  char szFormat[32];    // "BMP RLE8", "PCX", "GIF", "TIFF LZW"
};

struct CFrameBuffers {
  LPVOID lpFormat;       // header and colour table; null with cbFormatBuffer 0
  DWORD cbFormat;        // bytes of format: biSize + 4 x colours
  DWORD cbFormatBuffer;  // bytes allocated at lpFormat
  LPVOID lpData;         // the bits, bottom row first, rows padded to 4 bytes
  DWORD cbData;          // bytes of bits, equal to biSizeImage after a read
  DWORD cbDataBuffer;    // bytes allocated at lpData
  FRAMEFILEDESC desc;    // the file the format came from, as its reader saw it
  // Set by the caller before a read: the reader stops once the format (header
  // and colours) is set and cbData holds the size of the bits; no bits are
  // read and the bits block is not touched. Such buffers are never a cache.
  BOOL fHeaderOnly;
};

// Empties the buffer fields without releasing anything.
void InitFrameBuffers(CFrameBuffers* pfr);
// Releases both blocks and empties the fields.
void FreeFrameBuffers(CFrameBuffers* pfr);

inline BITMAPINFOHEADER* FrameHeader(const CFrameBuffers* pfr) {
  return static_cast<BITMAPINFOHEADER*>(pfr->lpFormat);
}

// The grow-only rule: when cbNeeded exceeds the allocated size, the old block
// goes and a moveable block of cbNeeded bytes takes its place, locked; when
// not, the block is kept as it is. On failure AVIERR_MEMORY, with the pointer
// null and the size 0.
HRESULT GrowFrameBuffer(LPVOID* plp, DWORD* pcbBuffer, DWORD cbNeeded);

// Records what the reader found in the file (cut to fit); every reader calls
// it once the header has told the kind, before it refuses anything else.
void SetFrameFileDesc(CFrameBuffers* pfr, DWORD fccFormat, DWORD dwCompression, WORD wFileBitCount,
                      const char* szFormat);

// Frame setup, the same for every reader. SetFrameHeader grows the format
// block to cbFormat bytes (at least a BITMAPINFOHEADER), sets cbFormat and
// copies the 40-byte header *pbi in; *ppbAfter (may be null) gets the bytes
// after it, where a longer header's rest, masks or the colour table go.
// SizeFrameBits grows the bits block to cbImage bytes and sets cbData. Both
// set the size only once the block is there: on failure AVIERR_MEMORY with
// the block null and both sizes 0.
HRESULT SetFrameHeader(CFrameBuffers* pfr, const BITMAPINFOHEADER* pbi, DWORD cbFormat, BYTE** ppbAfter);
// With fHeaderOnly, SizeFrameBits sets cbData only, allocating nothing, and
// the reader returns AVIERR_OK at once after it (see FrameHeaderOnly).
HRESULT SizeFrameBits(CFrameBuffers* pfr, DWORD cbImage);
inline bool FrameHeaderOnly(const CFrameBuffers* pfr) { return pfr->fHeaderOnly != 0; }
// Replaces the format with a copy of the cbFormat bytes at lpFormat, in a
// new block of exactly that size. On failure AVIERR_MEMORY with no format
// (a frame cached in the buffers lost its format with the block).
HRESULT CopyFrameFormat(CFrameBuffers* pfr, LPCVOID lpFormat, DWORD cbFormat);

// Row size and image size of a DIB, checked: ((width x bits + 31) & ~31) / 8
// in 64 bits, times the height, both required to fit 32 bits (the image size
// also to fit a LONG, as the host sees it). Rows are not limited to 16 bits.
// AVIERR_BADFORMAT for a width or height of 0 or less, a bit count of 0 or
// above 32, or a size that does not fit.
HRESULT DIBSizes(LONG biWidth, LONG biHeight, WORD biBitCount, DWORD* pcbStride, DWORD* pcbImage);

// The decompression-bomb cap (pictrain/pixelcap.h), for every reader to call
// at the header, before anything the frame's size decides is allocated:
// AVIERR_BADFORMAT, with a reason that names the size, the cap and how to
// raise it, for a frame of more pixels than the cap.
HRESULT CheckFramePixels(DWORD cx, DWORD cy);

// Colours of the table the header describes: biClrUsed, else 2 to the power
// biBitCount for 8 bits or fewer, else 0.
DWORD DIBNumColors(const BITMAPINFOHEADER* pbi);

// Checks a format that a writer is given before it reads it: the format
// holds a whole header and its colour table, and an uncompressed frame's
// rows and image have sizes that fit. AVIERR_BADFORMAT if not. Every
// writer's own format check (CheckBMPFormat, ...) comes after it.
HRESULT CheckFormatToWrite(const CFrameBuffers* pfr);
// The same, and cbBits holds stride x |height| bytes (uncompressed
// formats), for a writer given the bits too.
HRESULT CheckFrameToWrite(const CFrameBuffers* pfr, LONG cbBits);
// For a writer that stores uncompressed (BI_RGB) frames only, the first of
// its format checks: a compressed frame is refused with a reason naming
// szFormat ("PCX"). Looks at the header alone, so a host's question "would
// this be written?" gets the same answer as a write.
HRESULT CheckUncompressedFrame(const CFrameBuffers* pfr, const char* szFormat);
// Every writer's checks before its first byte: the frame and its bits
// (CheckFrameToWrite), then the writer's own format check, the one a host's
// question about a format is answered by.
HRESULT CheckFrameForWriter(const CFrameBuffers* pfr, LONG cbBits, HRESULT (*pfnCheckFormat)(const CFrameBuffers*));

// The header of a frame a reader gives: 40 bytes, one plane, BI_RGB, no
// resolution, cColors colours in its table and cbImage bytes of bits.
BITMAPINFOHEADER RGBFrameHeader(LONG lWidth, LONG lHeight, WORD wBitCount, DWORD cColors, DWORD cbImage);

// Palette helpers. Triplets are red, green, blue; quads blue, green, red, 0.
// RGBTripletsToQuads is safe in place (both pointers the same). Return 0.
int RGBTripletsToQuads(const BYTE* lpTriplets, BYTE* lpQuads, UINT n);
// Writes n triplets and fills the rest of a 768-byte destination with zeros;
// a count above 256 converts nothing.
int QuadsToRGBTriplets(const BYTE* lpQuads, BYTE* lpTriplets, UINT n);

// Zeroes the bytes of every row past its last pixel, up to the row's
// 4-byte end, in an uncompressed (or bit-field) frame: the rule that a
// frame handed out never carries stale memory in its padding, kept once
// here and applied once after every read, whatever the codec wrote (a bits
// block kept from an earlier, larger frame holds that frame's bytes).
// Compressed bits are left alone; so are bits shorter than the rows need.
void ZeroRowPadding(CFrameBuffers* pfr);

// Widens a frame of 1, 2 or 4 bits per pixel to 8 bits in place.
// AVIERR_BADFORMAT for other bit counts below 8, a height of 0 or less, or
// bits shorter than the rows need; AVIERR_MEMORY when the bits block cannot
// grow (the old block is kept unchanged).
// With fHeaderOnly only the header changes, as it would for the bits.
HRESULT ExpandTo8Bits(CFrameBuffers* pfr);

// Turns cPixels 32-bit pixels (blue, green, red, alpha) whose colour is
// stored multiplied by its alpha into straight colour, as frames hand it
// out: each colour times 255 over alpha, truncated as every peer reads such
// files; alpha 0 gives colour 0.
void UnpremultiplyAlpha(BYTE* pbPixels, DWORD cPixels);
