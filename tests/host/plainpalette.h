// What the quantiser's tests hold its fast paths to: the nearest palette
// entry by searching every one (the lowest index on a tie), and a colour
// made from its three channels.
#pragma once

#include <cstddef>
#include <vector>

#include "pictrain/pictrain.h"

inline int PlainNearest(const std::vector<RGBQUAD>& rgrgb, int r, int g, int b) {
  int iBest = 0, nBest = 1 << 30;
  for (std::size_t i = 0; i < rgrgb.size(); i++) {
    const int dr = r - rgrgb[i].rgbRed, dg = g - rgrgb[i].rgbGreen, db = b - rgrgb[i].rgbBlue;
    const int n = dr * dr + dg * dg + db * db;
    if (n < nBest) nBest = n, iBest = static_cast<int>(i);
  }
  return iBest;
}

inline RGBQUAD Rgb(int r, int g, int b) {
  RGBQUAD rgb{};
  rgb.rgbRed = static_cast<BYTE>(r), rgb.rgbGreen = static_cast<BYTE>(g), rgb.rgbBlue = static_cast<BYTE>(b);
  return rgb;
}
