// One frame as the stream hands it out: its format and its bits.
#pragma once

#include <vector>

#include "pictrain/pictrain.h"

struct FrameData {
  std::vector<BYTE> rgbFormat;
  std::vector<BYTE> rgbBits;
  BITMAPINFOHEADER bih{};
};
