// Colour reduction to 256 colours for formats that hold palette frames only:
// exact when the frame has 256 colours or fewer; otherwise a palette (from
// the palette maker set, or median cut), every entry put to use, and each
// pixel mapped to its exactly nearest colour, with Floyd-Steinberg
// dithering that leaves colours the palette holds untouched (or none).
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
// With prgrgbFixed, every frame is mapped to that palette (one palette
// for a whole sequence) and *prgrgb is a copy of it.
// False when the stop probe (SetQuantiseStop) asked to stop part way: the
// indices are then incomplete.
bool QuantiseTo8(const BYTE* pbPixels, int cx, int cy, std::size_t cbStrideIn, int cbPixel, bool fBottomUp,
                 Dither dither, std::vector<RGBQUAD>* prgrgb, std::vector<BYTE>* prgbIndices,
                 std::size_t cbStrideOut, const std::vector<RGBQUAD>* prgrgbFixed = nullptr);

// Where a frame's palette comes from when it has more than 256 colours: a
// routine given the pixels (as QuantiseTo8 is) that fills at most 256
// colours, or false to fall back on the median cut here. The pictrain
// program sets libimagequant's; other hosts keep the median cut (so that
// libimagequant's licence binds only the program that links it).
using PaletteMaker = bool (*)(const BYTE* pbPixels, int cx, int cy, std::size_t cbStride, int cbPixel,
                              std::vector<RGBQUAD>* prgrgb);
void SetPaletteMaker(PaletteMaker pfn);

// A routine the quantiser asks, between rows of its passes, whether the job
// is stopping (pictrain's Ctrl-C), so that a stop does not wait for a whole
// frame's quantising; none by default.
using StopProbe = bool (*)();
void SetQuantiseStop(StopProbe pfn);
