// Builders for GIF test inputs: LZW code streams packed the way a decoder
// counts code widths, sub-block chains, whole files with extensions and
// local tables, and the test pictures the round trips use.
#pragma once

#include <string>
#include <vector>

#include "support/testsupport.h"

using Codes = std::vector<unsigned>;

// Packs codes from the lowest bit up, the width of each code following the
// decoder's rule: code size + 1 bits after a clear code, one more bit when the
// next entry reaches 2^width (up to 12 bits). Every data code adds an entry.
// The number of bits packed goes to *pcBits.
Bytes PackCodes(unsigned codeSize, const Codes& codes, size_t* pcBits = nullptr);
// Cuts data into sub-blocks of cbBlock bytes (the last shorter), each behind
// its count byte, and adds the block terminator when fTerminator.
Bytes SubBlocks(const Bytes& data, size_t cbBlock = 255, bool fTerminator = true);
// The code size byte followed by the packed codes in sub-blocks.
Bytes ImageData(unsigned codeSize, const Codes& codes, size_t cbBlock = 255);
// The data of a chain of sub-blocks (no code size byte); the sizes of the
// sub-blocks in *psizes. Stops at a count byte 0 or the end.
// Decodes sub-blocks (with the code size byte 8 put in front and a
// terminator after) as a 256-colour image into *pdib, already sized to the
// rows (stride: width rounded up to 4), as DecodeGIFImage writes it.
HRESULT DecodeBlocksIntoDIB(const Bytes& blocks, int width, int height, bool fInterlaced, Bytes* pdib);
Bytes JoinSubBlocks(const Bytes& blocks, std::vector<size_t>* psizes = nullptr);

// A colour table of n entries, entry i = (i, 255 - i, i * 7) in bytes.
Bytes TestTriplets(size_t n);

// A whole GIF file, one image; fields as in the file.
struct GifLayout {
  std::string version = "89a";
  unsigned screenW = 0, screenH = 0;  // 0: the image's size
  int globalSize = 1;                 // size field of the screen: 2^(n+1) colours
  bool globalTable = true;
  Bytes beforeImage;  // extensions or stray bytes between table and image
  unsigned left = 0, top = 0, width = 1, height = 1;
  bool interlaced = false;
  int localSize = -1;         // -1: no local table
  Bytes imageData;            // code size byte and sub-blocks
  Bytes afterImage = {0x3B};  // what follows the image data
};
Bytes BuildGif(const GifLayout& layout);
// An extension block: introducer, label and its data in sub-blocks.
Bytes Extension(BYTE label, const Bytes& data);

// Root codes only, one per pixel, with a clear code often enough that the
// codes stay at code size + 1 bits: every decoder reads it the same.
Codes RootCodes(unsigned codeSize, const Bytes& pixels);

// A greedy LZW coding of pixels the way other encoders may write it: with or
// without a clear code first, never another clear code (once the table is
// full it is used as it stands: a deferred clear that never comes), and the
// end code last when fEndCode.
struct LzwStyle {
  bool fLeadingClear = true;
  bool fEndCode = true;
};
Codes LzwCodes(unsigned codeSize, const Bytes& pixels, const LzwStyle& style);

// The rows of an interlaced image (top row first) in the order they are
// stored, GIF89a appendix E: rows 0, 8, ..., 4, 12, ..., 2, 6, ..., 1, 3, ...
Bytes InterlaceOrder(const Bytes& rowsTopFirst, int width, int height);

// 8-bit test pictures, top row first, width x height indices.
enum class Picture { kFlat, kNoise, kGradient, kStripes };
Bytes MakePicture(Picture picture, int width, int height, unsigned seed = 1);
// A DIB (bottom row first, rows padded to 4 bytes) from top-first indices.
Bytes ToDIB(const Bytes& indices, int width, int height);
// A 256-entry palette with some structure (a colour cube plus greys).
std::vector<RGBQUAD> TestPalette(size_t n = 256);

// The encoder's output (sub-blocks, no terminator) for a DIB, through a file
// in dir; empty on failure.
Bytes EncodeToBytes(const TempDir& dir, const Bytes& dib, int width, int height);
