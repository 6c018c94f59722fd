// Each format's bounds, from how its writer lays a frame out.
#include "writtensize.h"

namespace {

std::uint64_t DivUp(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

}  // namespace

SizeBounds WrittenSize(DWORD fccFormat, std::uint64_t cx, std::uint64_t cy, int cBits) {
  SizeBounds sb;
  const std::uint64_t cBitsU = static_cast<std::uint64_t>(cBits);
  if (fccFormat == PICTRAIN_FORMAT_BMP) {
    // Exact: headers, the colour table, rows padded to 4 bytes.
    sb.cbLeast = sb.cbMost = 14 + 40 + (cBits <= 8 ? 4u << cBits : 0) + DivUp(cx * cBitsU, 32) * 4 * cy;
  } else if (fccFormat == PICTRAIN_FORMAT_TIFF) {
    // Uncompressed, one strip of unpadded rows: the strip exactly, and at
    // most 4 KB of header, directory and colour map besides.
    const std::uint64_t cbStrip = DivUp(cx * cBitsU, 8) * cy;
    sb.cbLeast = cbStrip;
    sb.cbMost = cbStrip + 4096;
  } else if (fccFormat == PICTRAIN_FORMAT_PCX) {
    // Run-length, each plane line (one plane at 8 bits, three at 24) by
    // itself: a byte of 0xC0 or above standing alone takes two, so at most
    // twice the line; at best a pair of bytes for each run of 63. The
    // 128-byte header, and the 769-byte palette block of an 8-bit frame.
    const std::uint64_t cLines = cy * (cBits == 24 ? 3 : 1);
    const std::uint64_t cbFixed = 128 + (cBits == 24 ? 0 : 769);
    sb.cbLeast = cbFixed + cLines * 2 * DivUp(cx, 63);
    sb.cbMost = cbFixed + cLines * 2 * cx;
  } else if (fccFormat == PICTRAIN_FORMAT_GIF) {
    // LZW codes of at most 12 bits, one for each pixel at worst, with a
    // clear code each time the table fills (every 3,838 codes) and at the
    // start and the end; sub-blocks of at least 254 bytes behind a count.
    // At best a code stands for a string as long as the table is (4,096
    // pixels) at 9 bits. Headers, the 256-colour table and the extensions
    // take less than 2 KB.
    const std::uint64_t cPixels = cx * cy;
    const std::uint64_t cCodes = cPixels + cPixels / 3838 + 3;
    const std::uint64_t cbData = DivUp(cCodes * 12, 8);
    sb.cbMost = 2048 + cbData + DivUp(cbData, 254);
    sb.cbLeast = 13 + 768 + DivUp(DivUp(cPixels, 4096) * 9, 8);
  }
  return sb;
}
