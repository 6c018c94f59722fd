// Colour reduction to 256 colours for formats that hold palette frames only:
// exact when the frame has 256 colours or fewer, otherwise median cut in RGB
// with Floyd-Steinberg dithering (or none).
#pragma once

#include <cstddef>
#include <vector>

#include "options.h"
#include "pictrain/pictrain.h"

// pbPixels: cy rows of cx pixels, cbPixel (3 or 4) bytes each in blue,
// green, red order, rows cbStrideIn apart; fBottomUp says the first row is
// the picture's bottom (dithering runs from the picture's top). Fills
// *prgrgb (at most 256 entries) and *prgbIndices (rows cbStrideOut apart,
// in the same row order).
void QuantiseTo8(const BYTE* pbPixels, int cx, int cy, std::size_t cbStrideIn, int cbPixel, bool fBottomUp,
                 Dither dither, std::vector<RGBQUAD>* prgrgb, std::vector<BYTE>* prgbIndices,
                 std::size_t cbStrideOut);
