// Palettes from libimagequant, for the pictrain program only (its licence,
// GPL-3, then covers pictrain; the module and the other hosts do not link
// it): one frame's palette, and one palette for a whole sequence from the
// colours of every frame.
#pragma once

#include <condition_variable>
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
// that serves them all. libimagequant's histogram depends on the order its
// images come in, so frames are counted in frame order whatever thread
// reads them: frame i's Add (or Pass) waits until frames 0 to i - 1 have
// had theirs. Every frame from 0 up to the last one counted must have one
// of the two, or the frames after it wait for ever.
class LiqSequencePalette {
 public:
  LiqSequencePalette();
  ~LiqSequencePalette();
  LiqSequencePalette(const LiqSequencePalette&) = delete;
  LiqSequencePalette& operator=(const LiqSequencePalette&) = delete;
  // Adds frame iFrame's pixels (as QuantiseTo8 takes them), in its turn.
  // False when libimagequant refuses them or has no memory.
  bool Add(std::size_t iFrame, const BYTE* pbPixels, int cx, int cy, std::size_t cbStride, int cbPixel);
  // Frame iFrame adds nothing (it could not be read): the turn goes on.
  void Pass(std::size_t iFrame);
  // The palette for everything added; false when none can be made.
  bool Palette(std::vector<RGBQUAD>* prgrgb);

 private:
  struct State;
  std::unique_ptr<State> m_pstate;
  std::mutex m_mutex;
  std::condition_variable m_cvTurn;
  std::size_t m_iTurn = 0;  // the frame whose turn it is; guarded by m_mutex
};
