// Small PCX files built in the tests: the header fields a case sets, the
// file around its encoded lines, the palette block and the header palette,
// and the colour tables expected of them.
#pragma once

#include <cstdint>
#include <vector>

#include "support/testsupport.h"

// The header fields a case sets; every other header byte is 0.
struct PcxHeader {
  BYTE version = 5;
  BYTE encoding = 1;
  BYTE bitsPerPixel = 8;
  std::int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  BYTE planes = 1;
  std::int16_t bytesPerLine = 0;
  Bytes palette;  // up to 48 bytes of red, green, blue at offset 16
};

// A PCX file: the header, the encoded lines as given, then `tail`.
Bytes MakePcx(const PcxHeader& h, const Bytes& data, const Bytes& tail = {});
// A palette block: the marker and 256 triplets (k, 255 - k, k ^ 0x55).
Bytes PaletteBlock(BYTE marker = 0x0C);
// 16 header triplets (16k, 16k + 1, 16k + 2).
Bytes HeaderPalette();
// The header of a w x h image placed at 0, 0.
PcxHeader Header(BYTE version, BYTE bpp, BYTE planes, std::int16_t w, std::int16_t h, std::int16_t bpl,
                 Bytes palette = HeaderPalette());

using Colors = std::vector<RGBQUAD>;
// n quads from red, green, blue triplets, padded with zero entries to total.
Colors QuadsOf(const Bytes& triplets, size_t n, size_t total);
inline Bytes Repeat(BYTE v, size_t n) { return Bytes(n, v); }
