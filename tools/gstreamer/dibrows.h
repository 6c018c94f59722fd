// Rows between the module's frames (DIBs: bottom row first unless the
// height is negative, rows padded to 4 bytes, 8-bit frames through a colour
// table) and GStreamer's video frames (top row first, rows a stride apart).
#pragma once

#include <cstddef>

#include "pictrain/pictrain.h"

// Every colour of the table is a grey (red = green = blue).
bool PaletteIsGrey(const RGBQUAD* rgrgb, unsigned cColours);
// The table is the 256 greys in order: an index is its own grey level.
bool PaletteIsIdentityGrey(const RGBQUAD* rgrgb, unsigned cColours);

// Copies cy rows of cbRow bytes, the last source row first.
void CopyRowsFlipped(const BYTE* pbFrom, std::size_t cbStrideFrom, BYTE* pbTo, std::size_t cbStrideTo,
                     std::size_t cbRow, int cy);

// cy rows of cx colour indices to grey bytes (fGrey: the table's red) or to
// blue-green-red pixels, the last source row first. An index past the
// table is black.
void ExpandIndicesFlipped(const BYTE* pbFrom, std::size_t cbStrideFrom, const RGBQUAD* rgrgb, unsigned cColours,
                          bool fGrey, BYTE* pbTo, std::size_t cbStrideTo, int cx, int cy);
