// Row copies for the source and the sink; each is one pass over the pixels.
#include "dibrows.h"

#include <cstring>

// Moves pixel rows between bottom-up DIBs and top-down video frames, and judges colour tables. The
// source uses the grey test to choose the pixel format and the identity test to choose a plain
// copy over a lookup. An empty table counts as grey. Callers must pass strides and sizes that fit
// both buffers.
bool PaletteIsGrey(const RGBQUAD* rgrgb, unsigned cColours) {
  for (unsigned i = 0; i < cColours; i++)
    if (rgrgb[i].rgbRed != rgrgb[i].rgbGreen || rgrgb[i].rgbRed != rgrgb[i].rgbBlue) return false;
  return true;
}

bool PaletteIsIdentityGrey(const RGBQUAD* rgrgb, unsigned cColours) {
  // A shorter grey ramp fails too, since indices past its end become black, not their own level.
  if (cColours != 256 || !PaletteIsGrey(rgrgb, cColours)) return false;
  for (unsigned i = 0; i < cColours; i++)
    if (rgrgb[i].rgbRed != i) return false;
  return true;
}

void CopyRowsFlipped(const BYTE* pbFrom, std::size_t cbStrideFrom, BYTE* pbTo, std::size_t cbStrideTo,
                     std::size_t cbRow, int cy) {
  // With cy = 3, target row 0 takes source row 2. Target padding is left untouched.
  for (int y = 0; y < cy; y++)
    std::memcpy(pbTo + static_cast<std::size_t>(y) * cbStrideTo,
                pbFrom + static_cast<std::size_t>(cy - 1 - y) * cbStrideFrom, cbRow);
}

void ExpandIndicesFlipped(const BYTE* pbFrom, std::size_t cbStrideFrom, const RGBQUAD* rgrgb, unsigned cColours,
                          bool fGrey, BYTE* pbTo, std::size_t cbStrideTo, int cx, int cy) {
  // One table of 256 entries, so that the inner loop needs no bounds test.
  RGBQUAD rgrgbAll[256] = {};
  std::memcpy(rgrgbAll, rgrgb, sizeof(RGBQUAD) * (cColours < 256 ? cColours : 256));
  for (int y = 0; y < cy; y++) {
    // With cy = 1 this is row 0, so FillBuffer can expand top-down frames one row at a time.
    const BYTE* pbIn = pbFrom + static_cast<std::size_t>(cy - 1 - y) * cbStrideFrom;
    BYTE* pbOut = pbTo + static_cast<std::size_t>(y) * cbStrideTo;
    if (fGrey) {
      for (int x = 0; x < cx; x++) pbOut[x] = rgrgbAll[pbIn[x]].rgbRed;
      continue;
    }
    for (int x = 0; x < cx; x++, pbOut += 3) {
      const RGBQUAD& rgb = rgrgbAll[pbIn[x]];
      pbOut[0] = rgb.rgbBlue, pbOut[1] = rgb.rgbGreen, pbOut[2] = rgb.rgbRed;
    }
  }
}
