// Floyd-Steinberg error diffusion onto a fixed palette, from the
// picture's top, each row left to right. A pixel whose colour the palette
// holds exactly is written as it is, and neither takes the error carried
// to it nor passes any on: flat areas of such a colour stay flat, and the
// error of a neighbouring edge does not bleed into them. The error carried
// is damped (7/8) and limited, which keeps the noise down where the
// palette is close and stops the streaks of an error that grows along a
// row.
#pragma once

#include <cstddef>
#include <vector>

#include "nearestcolour.h"
#include "pictrain/pictrain.h"

// How many rows the pass works on at once by default (see diffusion.cpp).
constexpr int kcDiffusionRows = 4;

// pbPixels: cy rows of cx pixels, cbPixel bytes each in blue, green, red
// order, rows cbStrideIn apart; fBottomUp says the first row is the
// picture's bottom. Writes the index of every pixel at pbIndices (rows
// cbStrideOut apart, the same row order), searching rgrgb through
// *pnearest. cRowsAtOnce (1 to kcDiffusionRows) changes the order of the
// work only, never the indices. pfnStop, when given, is asked between
// rows; false when it asked to stop (the indices are then incomplete).
bool DiffuseErrors(NearestColour* pnearest, const BYTE* pbPixels, int cx, int cy, std::size_t cbStrideIn, int cbPixel,
                   bool fBottomUp, const std::vector<RGBQUAD>& rgrgb, BYTE* pbIndices, std::size_t cbStrideOut,
                   bool (*pfnStop)(), int cRowsAtOnce = kcDiffusionRows);
