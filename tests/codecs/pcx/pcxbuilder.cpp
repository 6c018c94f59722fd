#include "pcxbuilder.h"

#include <algorithm>

// A PCX file: the header, the encoded lines as given, then `tail`.
Bytes MakePcx(const PcxHeader& h, const Bytes& data, const Bytes& tail) {
  Bytes file(128, 0);
  auto put16 = [&](size_t at, std::int16_t v) { PutLe16(&file, at, static_cast<std::uint16_t>(v)); };
  file[0] = 0x0A;  // manufacturer
  file[1] = h.version;
  file[2] = h.encoding;
  file[3] = h.bitsPerPixel;
  put16(4, h.xMin);
  put16(6, h.yMin);
  put16(8, h.xMax);
  put16(10, h.yMax);
  std::copy(h.palette.begin(), h.palette.end(), file.begin() + 16);
  file[65] = h.planes;
  put16(66, h.bytesPerLine);
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

// A palette block: 0x0C and 256 triplets (k, 255 - k, k ^ 0x55).
Bytes PaletteBlock(BYTE marker) {
  Bytes b{marker};
  for (int k = 0; k < 256; k++) b.insert(b.end(), {BYTE(k), BYTE(255 - k), BYTE(k ^ 0x55)});
  return b;
}

// 16 header triplets (16k, 16k + 1, 16k + 2).
Bytes HeaderPalette() {
  Bytes b;
  for (int k = 0; k < 16; k++) b.insert(b.end(), {BYTE(16 * k), BYTE(16 * k + 1), BYTE(16 * k + 2)});
  return b;
}

// n quads from red, green, blue triplets, padded with zero entries to total.
Colors QuadsOf(const Bytes& triplets, size_t n, size_t total) {
  Colors c(total, RGBQUAD{0, 0, 0, 0});
  for (size_t i = 0; i < n; i++) c[i] = RGBQUAD{triplets[3 * i + 2], triplets[3 * i + 1], triplets[3 * i], 0};
  return c;
}

PcxHeader Header(BYTE version, BYTE bpp, BYTE planes, std::int16_t w, std::int16_t h, std::int16_t bpl,
                 Bytes palette) {
  PcxHeader hd;
  hd.version = version;
  hd.bitsPerPixel = bpp;
  hd.planes = planes;
  hd.xMax = static_cast<std::int16_t>(w - 1);
  hd.yMax = static_cast<std::int16_t>(h - 1);
  hd.bytesPerLine = bpl;
  hd.palette = std::move(palette);
  return hd;
}
