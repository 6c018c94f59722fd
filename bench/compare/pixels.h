// Pictures as the benchmark compares them: every decoder's output, ours and
// the peers', is turned into top-down 8-bit RGB before it is compared, and
// the writers are fed from one picture in the layouts each one takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
  int cx = 0, cy = 0;
  std::vector<std::uint8_t> rgb;  // cy rows of cx pixels, red, green, blue
};

// A picture with a palette (8 bits) or without (24 bits), top-down, rows
// packed without padding; what the peers' encoders are given.
struct SourceImage {
  int cx = 0, cy = 0;
  int cBits = 0;                         // 8 or 24
  std::vector<std::uint8_t> pixels;      // indexes, or red, green, blue
  std::vector<std::uint32_t> palette;    // 256 entries 0xAARRGGBB (alpha 0xFF)
};

// A packed DIB (header, colour table, bottom-up bits padded to 4 bytes) of
// 8 or 24 bits as RGB; false if it is neither.
bool DibToRgb(const std::vector<std::uint8_t>& format, const std::vector<std::uint8_t>& bits, RgbImage* pimg);
// The same DIB as a source for the peers' encoders.
bool DibToSource(const std::vector<std::uint8_t>& format, const std::vector<std::uint8_t>& bits, SourceImage* psrc);
RgbImage SourceToRgb(const SourceImage& src);

// "same", or where the first difference is.
std::string ComparePixels(const RgbImage& ours, const RgbImage& theirs);
