// Palettes from libimagequant, for the pictrain program only (its licence,
// GPL-3, then covers pictrain; the module and the other hosts do not link
// it): one frame's palette, and one palette for a whole sequence from the
// colours of every frame.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "pictrain/pictrain.h"

// A PaletteMaker (quantise.h): at most 256 colours for the frame's pixels.
bool LiqFramePalette(const BYTE* pbPixels, int cx, int cy, std::size_t cbStride, int cbPixel, std::vector<RGBQUAD>* prgrgb);

// A routine libimagequant is to ask whether the job is stopping; a palette
// then fails at its next step.
void SetLiqStop(bool (*pfn)());

// The colours of many frames, added from any thread, and the one palette
// that serves them all.
class LiqSequencePalette {
 public:
  LiqSequencePalette();
  ~LiqSequencePalette();
  LiqSequencePalette(const LiqSequencePalette&) = delete;
  LiqSequencePalette& operator=(const LiqSequencePalette&) = delete;
  // Adds a frame's pixels (as QuantiseTo8 takes them). False when
  // libimagequant refuses them or has no memory.
  bool Add(const BYTE* pbPixels, int cx, int cy, std::size_t cbStride, int cbPixel);
  // The palette for everything added; false when none can be made.
  bool Palette(std::vector<RGBQUAD>* prgrgb);

 private:
  struct State;
  std::unique_ptr<State> m_pstate;
  std::mutex m_mutex;
};
