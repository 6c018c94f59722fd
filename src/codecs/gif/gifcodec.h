// The LZW coding of GIF image data (GIF89a, section 22 and appendix F), as
// the reader and writer use it: the decoder over the minimum code size byte
// and the data sub-blocks, the encoder for 8-bit frames. Both work in a
// block the caller provides, so nothing is allocated while coding.
#pragma once

#include "platform/platform.h"

// ---- Decoder --------------------------------------------------------------

constexpr DWORD kGIFBlockBufferSize = 260;  // the decoder's sub-block (255 bytes at most)
// Codes 0 to 4,095 index the table; the two entries beyond are never written
// (a full table takes no new entry) and keep the work block at its size.
constexpr DWORD kGIFDecodeTableSize = 4098;
constexpr DWORD kGIFDecodeStackSize = 4098;  // the longest string has 4,091 pixels

// The decoder's work block, laid out field by field.
struct GIFDECODEWORK {
  BYTE rgbBlock[kGIFBlockBufferSize];     // the sub-block being read (255 bytes at most)
  WORD rgwPrefix[kGIFDecodeTableSize];    // prefix[k]: the code whose string entry k extends
  BYTE rgbSuffix[kGIFDecodeTableSize];    // suffix[k]: the pixel entry k appends
  BYTE rgbStack[kGIFDecodeStackSize];     // a long string, filled down from the top: its first pixel lowest
};
constexpr DWORD kGIFDecodeWorkSize = sizeof(GIFDECODEWORK);
static_assert(kGIFDecodeWorkSize == 16652);

// Decodes the image data of one GIF image at the file's position (the LZW
// minimum code size byte) into an 8-bit bottom-up DIB of cbStride bytes per
// row, placing the rows of an interlaced image in the four-pass order. Reads
// every stream GIF89a allows: a first code other than the clear code is
// read as if a clear code came first; a full table is used on, its codes 12
// bits wide, until a clear code (deferred clear). Stops when the last pixel
// is stored: the end code, further codes and sub-blocks are not read. Refused:
// data ending before the last pixel, a code above the next table entry, a
// root at or above cColors, the end code before the last pixel.
// AVIERR_OK; AVIERR_FILEREAD when the data can't be read; AVIERR_BADFORMAT
// for a stream that breaks a rule. lpWork holds a GIFDECODEWORK.
HRESULT DecodeGIFImage(HMMIO hmmio, LPBYTE lpWork, UINT cColors, WORD wWidth, WORD wHeight, bool fInterlaced,
                       LPBYTE lpBits, DWORD cbStride);

// ---- Encoder --------------------------------------------------------------

// The encoder's string table: open addressing over 2^13 slots, each slot
// one DWORD holding the string's key (prefix code << 8 | last pixel, 20
// bits) above its code (12 bits); 0 marks an empty slot (no string has code
// 0). A table holds at most 3,839 strings, under an eighth of the slots: a
// probe mostly settles at its first slot, and always ends.
constexpr DWORD kGIFTableBits = 15;
constexpr DWORD kGIFTableSlots = 1u << kGIFTableBits;
// For each code, the string last found or stored with it as prefix.
constexpr DWORD kGIFLastChildren = 4096;
// The sub-blocks being filled before they are written together: the 16-byte
// tail is room for the code packer's 8-byte stores past the last block.
constexpr DWORD kGIFOutBufferSize = 8192 + 16;

// The encoder's work block, laid out field by field.
struct GIFENCODEWORK {
  DWORD rgdwSlot[kGIFTableSlots];     // the string table
  DWORD rgdwLastChild[kGIFLastChildren];  // per code: 1 << 20 | suffix << 12 | code, or 0
  BYTE rgbOut[kGIFOutBufferSize];     // sub-blocks, each a count byte then its data
};
constexpr DWORD kGIFEncodeWorkSize = sizeof(GIFENCODEWORK);
static_assert(kGIFEncodeWorkSize == 4 * 32768 + 4 * 4096 + 8192 + 16);

// Encodes the 8-bit bottom-up DIB at lpBits (top image row first) as the data
// sub-blocks of a GIF image of minimum code size 8: a clear code first, the
// end code last. The block terminator is the caller's. AVIERR_OK,
// AVIERR_FILEWRITE for a short write, AVIERR_BADFORMAT for a frame without
// pixels. lpWork holds a GIFENCODEWORK (and its first 768 bytes may hold the
// caller's colour table before the call).
HRESULT EncodeGIFImage(HMMIO hmmio, LPBYTE lpWork, const BYTE* lpBits, WORD wWidth, WORD wHeight, DWORD cbStride);

