// The decoders of one strip or tile held in memory, and the fix-ups done on
// its bytes before and after: fill order, horizontal differencing. Each
// decoder turns a chunk's compressed bytes into exactly cbOut bytes of TIFF
// rows; once they are stored, whatever the chunk holds after them is ignored
// (an end code that is missing, codes for further pixels, the rest of a
// last strip that holds more rows than the image).
//
// Results: AVIERR_OK; AVIERR_FILEREAD when the chunk's bytes end before
// cbOut bytes are stored; AVIERR_BADFORMAT for data that breaks its
// scheme's rules.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Largest expansions, in TIFF row bytes per compressed byte: what a chunk of
// n bytes can decode to at most. The reader refuses, before allocating, any
// chunk whose rows need more than this.
//   LZW: a code read at width w (9 to 12 bits) stands for a string shorter
//   than 2^w bytes, so a bit gives at most 4096 / 12 bytes: n bytes give
//   at most 8n x 4096 / 12 < 2731n.
//   PackBits: a 2-byte run gives at most 128 bytes.
//   Deflate: a length-258 match coded in as few as 2 bits gives 1032 bytes
//   per byte, the format's limit.
constexpr std::uint64_t kLZWMaxExpansion = 2731;
constexpr std::uint64_t kPackBitsMaxExpansion = 64;
//   JPEG (baseline and extended Huffman only): every 8 x 8 block takes at
//   least 2 bits (a DC code and an end-of-block code, each of 1 bit or
//   more). A minimum coded unit of h x v luma blocks and two chroma blocks
//   gives 64 h v pixels of 3 bytes for 2 (h v + 2) bits: below 768 bytes a
//   byte. Progressive and arithmetic-coded streams, which can do better, are
//   refused.
constexpr std::uint64_t kDeflateMaxExpansion = 1032;
constexpr std::uint64_t kCCITTMaxExpansion = 8192;
//   CCITT: a row can cost a bit whatever its width (TIFFCCITTMaxRows
//   below), so that n bytes hold at most 8n rows, 8n x width pixels: no
//   bound at all on a wide enough page. Past the rows' bound, 8192 bytes
//   (65,536 pixels) a byte are taken and no more: a blank A4 page at
//   600 dpi in one strip (4,960 x 7,016 pixels from 877 bytes, 39,700 a
//   byte) reads, a claim of gigapixels from a few bytes is refused.
//   Zstandard: a block decodes to at most 128 KB and takes at least 4 bytes
//   (a 3-byte header and the byte of a run): 32,768 bytes a byte.
//   LZMA: the range coder's likeliest decision (probability 2017 / 2048)
//   costs more than 1/45 of a bit, and a match of at most 273 bytes takes 6
//   decisions or more: below 273 x 45 / 6 x 8 = 16,380 bytes a byte.
//   WebP: no bound (a lossless image of one colour costs no bits a pixel):
//   the chunk's image must have the chunk's size, and nothing past it is
//   decoded.
constexpr std::uint64_t kJPEGMaxExpansion = 768;
//   SGILog: a run of at most 129 pixels takes 2 bytes in each of 4 byte
//   planes (2 for LogL), and gives 3 bytes of RGB a pixel (1 of grey): at
//   most 129 x 3 / 8 < 49 bytes a byte.
//   SGILog24: not run-length coded; 3 bytes a pixel give 3 bytes of RGB, 1
//   byte a byte.
constexpr std::uint64_t kZstdMaxExpansion = 32768;
constexpr std::uint64_t kSGILogMaxExpansion = 49;
constexpr std::uint64_t kSGILog24MaxExpansion = 1;
constexpr std::uint64_t kLZMAMaxExpansion = 16384;

// The LZW code table: entries 0 to 4095, each a string kept as its first
// eight bytes (0 past a shorter string's end), its length (0 for Clear and
// EndOfInformation) and, for entries 258 and up, where it lies in the
// output, from the chunk's first byte, so that a code is decoded by storing
// its word or, for a longer string, by copying it forward. The words and
// lengths, read for every code, take 40 KB.
struct TIFFLZWTABLE {
  std::uint64_t rgqwHead[4096];  // the string's first eight bytes, the first lowest
  WORD rgwLength[4096];          // 0 to 3839: bytes in the entry's string
  DWORD rgdwStart[4096];         // entries 258 up: the string's first byte
};

// TIFF 6.0 LZW (section 13), codes of 9 to 12 bits, most significant bit
// first, the width growing one code early; also libtiff's old-style strips
// (least significant bit first, no early change), told as libtiff tells
// them by their first two bytes. A stream whose first code is not Clear
// decodes as if it were; once the table is full, codes go on at 12 bits and
// add no entry until a Clear. EndOfInformation before the last byte, a code
// above the next free entry and a table code right after Clear are refused.
HRESULT DecodeTIFFLZW(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut, TIFFLZWTABLE* ptable);

// PackBits (Compression 32773): a header byte n, then n + 1 literal bytes
// (n 0 to 127) or one byte repeated 1 - n times (n -127 to -1); -128 is
// skipped.
HRESULT DecodeTIFFPackBits(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut);

// Deflate (Compression 8 and 32946): one zlib stream per chunk. It may hold
// up to cbCapacity bytes (a last strip written whole); at least cbOut must
// come out of it. This is the only call into the Deflate library, so another
// build can put another inflater here.
HRESULT InflateTIFF(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut, DWORD cbCapacity);

// The CCITT compressions: Modified Huffman with each row starting a byte
// (2) or a 16-bit word (32771), T.4 (3) and T.6 (4).
constexpr WORD kCompressionCCITTRLE = 2;
constexpr WORD kCompressionCCITTFax3 = 3;
constexpr WORD kCompressionCCITTFax4 = 4;
constexpr WORD kCompressionCCITTRLEW = 32771;
constexpr bool IsTIFFCCITT(WORD wCompression) {
  return wCompression == kCompressionCCITTRLE || wCompression == kCompressionCCITTFax3 ||
         wCompression == kCompressionCCITTFax4 || wCompression == kCompressionCCITTRLEW;
}

// The most rows cbIn bytes of a CCITT chunk can hold: a T.6 row takes at
// least a bit (one V0 code, on a row like the one above it), a T.4 row at
// least four (a one-dimensional row of one run: a two-dimensional one takes
// its EOL and tag bit besides), a Modified Huffman row a byte (2) or two
// bytes (32771) of its own, the last one at least one byte.
std::uint64_t TIFFCCITTMaxRows(WORD wCompression, DWORD cbIn);

// What DecodeTIFFCCITT decodes a chunk with.
struct TIFFCCITT {
  WORD wCompression;   // 2, 3, 4 or 32771
  bool f2D;            // Compression 3: T4Options bit 0, rows one- or two-dimensional by their EOL's tag bit
  DWORD dwWidth;       // pixels a row, 1 to 2^31 - 1
  DWORD dwFirstRow;    // the image row of the chunk's first, for the reason of a refusal
  DWORD* pdwChanges;   // work: two lists of cChanges entries
  DWORD cChanges;      // TIFFCCITTChanges(dwWidth, the bytes of the largest chunk)
};
// Entries a list of changing elements takes for one row of a chunk of at
// most cbMaxIn bytes: a row changes colour at most once a pixel, and each
// change costs at least a bit; three ends besides.
DWORD TIFFCCITTChanges(DWORD dwWidth, DWORD cbMaxIn);

// CCITT bilevel rows (white 0, black 1, whatever the photometric), cbOut /
// ((dwWidth + 7) / 8) of them, most significant bit first, each to a byte
// boundary, from Modified Huffman, T.4 or T.6 data. Lenient as libtiff is:
// fill bits before any EOL; no EOL before a one-dimensional T.4 row, or
// after the last; RTC, EOFB and anything else after the last row ignored.
// Strict otherwise: a code not in the tables, a run past the row's end, an
// EOL inside a row, uncompressed mode, a two-dimensional T.4 row without
// its EOL are AVIERR_BADFORMAT; data ending (or RTC or EOFB) before the
// last row AVIERR_FILEREAD; each with the row, counted from 0, in the
// reason.
HRESULT DecodeTIFFCCITT(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut, const TIFFCCITT& params);

// FillOrder 2: the bits of every byte reversed, so that the first pixel is
// in the most significant bit, as every decoder here reads them.
void ReverseTIFFBits(BYTE* pb, DWORD cb);

// Predictor 2 undone: each sample of a row after the first pixel's is the
// difference from the same sample of the pixel before it. cSamples samples
// per pixel, 8, 16 or 32 bits each (16 and 32 in the file's byte order); cRows rows of
// cbRow bytes.
void UndoTIFFPredictor(BYTE* pb, DWORD cbRow, DWORD cRows, DWORD cSamples, WORD wBitsPerSample, bool fBigEndian);

// Predictor 3 undone (Adobe's floating-point predictor, as libtiff writes
// it): each row holds its samples' bytes in planes, most significant first,
// every byte the difference from the byte cSamples before it. The sums are
// put back together as samples of cbSample bytes in the file's byte order,
// through pbScratch (cbRow bytes).
void UndoTIFFFloatPredictor(BYTE* pb, DWORD cbRow, DWORD cRows, DWORD cSamples, DWORD cbSample, bool fBigEndian,
                            BYTE* pbScratch);

// JPEG (Compression 7): what one chunk's stream must be, and the tables
// (JPEGTables: an abbreviated stream of tables alone) it may lean on.
enum TIFFJPEGCOLOR : WORD {
  kTIFFJPEGGrey,   // one component
  kTIFFJPEGYCbCr,  // three, turned into R, G, B by the library
  kTIFFJPEGRGB,    // three, stored as R, G, B
  kTIFFJPEGYCbCrAsStored,  // three, Y, Cb, Cr as decoded, chroma repeated (not interpolated)
};
struct TIFFJPEGCHUNK {
  const BYTE* pbTables;  // nullptr when there are none
  DWORD cbTables;
  DWORD cWidth;    // pixels of a row: the stream's width
  DWORD cRows;     // rows decoded, the first cRows of the stream
  DWORD cRowsMax;  // the most rows the stream may have (a whole tile or strip)
  WORD cComponents;
  TIFFJPEGCOLOR colorSpace;
};
// Decodes the first cRows rows of the chunk's stream into pbOut, cWidth x
// cComponents bytes each. A stream of other sizes, precision, components,
// or coding is refused with AVIERR_BADFORMAT; one that ends before the last
// row wanted with AVIERR_FILEREAD. A build without the JPEG library refuses
// every chunk.
HRESULT DecodeTIFFJPEG(const TIFFJPEGCHUNK& chunk, const BYTE* pbIn, DWORD cbIn, BYTE* pbOut);

// Zstandard (Compression 50000): one frame per chunk, cbOut bytes of it
// decoded. LZMA (Compression 34925): one .xz stream per chunk, likewise.
// Data ending before cbOut bytes gives AVIERR_FILEREAD, damaged data
// AVIERR_BADFORMAT. A build without the library refuses every chunk.
HRESULT DecodeTIFFZstd(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut);
HRESULT DecodeTIFFLZMA(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut);
// WebP (Compression 50001): the chunk one WebP image cWidth wide and cRows
// to cRowsMax high, its first cRows rows decoded into pbOut as R, G, B (and
// A when cSamples is 4).
HRESULT DecodeTIFFWebP(const BYTE* pbIn, DWORD cbIn, DWORD cWidth, DWORD cRows, DWORD cRowsMax, WORD cSamples,
                       BYTE* pbOut);

// SGILog (Compression 34676): cRows rows of cWidth pixels, LogLuv (fColour:
// R, G, B out) or LogL (grey out), 8 bits a sample.
HRESULT DecodeTIFFSGILog(const BYTE* pbIn, DWORD cbIn, DWORD cWidth, DWORD cRows, bool fColour, BYTE* pbOut);
// SGILog24 (Compression 34677): cRows rows of cWidth LogLuv pixels of 3
// bytes each (10 bits of log luminance, a 14-bit chromaticity index), R, G,
// B out, 8 bits a sample.
HRESULT DecodeTIFFSGILog24(const BYTE* pbIn, DWORD cbIn, DWORD cWidth, DWORD cRows, BYTE* pbOut);
// SGILog24's chromaticity cells (tiffuvcells.cpp): the centre (u', v') of
// cell dwIndex; false for an index at or beyond kTIFFUVCells, which names
// no cell.
constexpr DWORD kTIFFUVCells = 16289;
bool TIFFUVCell(DWORD dwIndex, double* pu, double* pv);
