// The error diffusion: a pixel's three channels at once, several rows at
// once.
//
// Each pixel waits on the one before it in its row: its colour is the
// source's plus the error carried right, and the error it passes on is
// known only once its nearest entry is. A pixel's error from the row above
// is ready as soon as the row above has passed the pixel above right (its
// error below left is the last to arrive), so several rows run together,
// each a few pixels behind the one above (a wavefront): their chains are
// independent, and the core overlaps them. Every pixel still sees exactly
// the errors it saw in the plain order, row after row, so the indices are
// those of one row at a time.
//
// The channels go together in four 16-bit lanes (red, green, blue and a
// spare). Every value fits: an error is within +-255, what a pixel is
// handed is at most 16 of them (9 from above, 7 from the left), 4,080, and
// seven times that, 28,560, is still below 32,768.
//
// What a pixel passes down is added up in registers as the row goes (the
// pixel below left of this one is complete once this pixel has added to
// it) and written once, into the slot its row has just read: one row of
// error slots serves the whole wavefront, each slot read by a row before
// that row writes it for the row below.
#include "diffusion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using Lanes = std::int16_t __attribute__((vector_size(8)));  // red, green, blue, spare

constexpr int kErrorLimit = 48;
// How far each row runs behind the one above: one pixel is what the
// errors need; two leave the core room to overlap the chains.
constexpr int kLead = 2;
static_assert(kcDiffusionRows >= 1 && kcDiffusionRows <= 4);

Lanes Splat(int n) {
  const auto i = static_cast<std::int16_t>(n);
  return Lanes{i, i, i, i};
}
Lanes Min(Lanes a, Lanes b) { return a < b ? a : b; }
Lanes Max(Lanes a, Lanes b) { return a > b ? a : b; }

// The palette's own colours, in a table small enough to stay in the
// cache: the test for an exact colour, made for every pixel.
class ExactColours {
 public:
  explicit ExactColours(const std::vector<RGBQUAD>& rgrgb) {
    for (std::size_t i = rgrgb.size(); i-- > 0;) {  // the lowest index wins, as in the search
      const std::uint32_t dw = Key(rgrgb[i].rgbRed, rgrgb[i].rgbGreen, rgrgb[i].rgbBlue);
      std::uint32_t iSlot = SlotOf(dw);
      while (m_rgdw[iSlot] != 0 && m_rgdw[iSlot] != dw) iSlot = (iSlot + 1) % kcSlots;
      m_rgdw[iSlot] = dw;
      m_rgb[iSlot] = static_cast<BYTE>(i);
    }
  }
  // The entry of exactly this colour, or -1.
  int Find(std::uint32_t r, std::uint32_t g, std::uint32_t b) const {
    const std::uint32_t dw = Key(r, g, b);
    for (std::uint32_t iSlot = SlotOf(dw); m_rgdw[iSlot] != 0; iSlot = (iSlot + 1) % kcSlots)
      if (m_rgdw[iSlot] == dw) return m_rgb[iSlot];
    return -1;
  }

 private:
  static constexpr std::uint32_t kcSlots = 1024;  // 256 entries at most: a probe is short
  // The top bit set tells a colour from an empty slot.
  static std::uint32_t Key(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return 0x1000000u | r << 16 | g << 8 | b; }
  static std::uint32_t SlotOf(std::uint32_t dw) { return (dw * 2654435761u) >> 22; }
  std::uint32_t m_rgdw[kcSlots] = {};
  BYTE m_rgb[kcSlots] = {};
};

// What every row's step reads.
struct Pass {
  NearestColour* pnearest;
  const Lanes* pvPalette;  // the entries' red, green, blue (256, the unused ones black)
  Lanes* pvBelow;          // the error slots: pixel x's is slot x + 1, slot 0 a margin
};

// One row. Its pixels come first through Prepare: each pixel's red, green
// and blue, and in the spare lane the entry of exactly its colour or -1.
// The test for an exact colour branches on the colour, at random in a
// photograph; kept out of the chain's loop, its mispredictions do not throw
// away the work of the other rows in flight.
struct Row {
  const Lanes* pvIn;
  BYTE* pbOut;
  Lanes vRight = Splat(0);      // seven times the error carried right (the chain)
  Lanes vBelowLeft = Splat(0);  // what the pixel below left of the next has been given
  Lanes vBelow = Splat(0);      // what the pixel below the next has been given
};

void Prepare(const ExactColours& exact, const BYTE* pbRow, int cx, int cbPixel, Lanes* pvOut) {
  for (int x = 0; x < cx; x++, pbRow += cbPixel) {
    const int iExact = exact.Find(pbRow[2], pbRow[1], pbRow[0]);
    pvOut[x] = Lanes{pbRow[2], pbRow[1], pbRow[0], static_cast<std::int16_t>(iExact)};
  }
}

// Pixel x of a row: its index written, its error passed on. A pixel whose
// colour the palette holds takes that entry, drops what it was handed and
// passes nothing on.
inline void Step(const Pass& pass, Row* prow, int x) {
  Row& row = *prow;
  const Lanes vIn = row.pvIn[x];
  if (vIn[3] >= 0) {  // rare in a photograph, in long runs in flat areas: either way well foretold
    row.pbOut[x] = static_cast<BYTE>(vIn[3]);
    row.vRight = Splat(0);
    pass.pvBelow[x] = row.vBelowLeft;
    row.vBelowLeft = row.vBelow;
    row.vBelow = Splat(0);
    return;
  }
  Lanes v = (pass.pvBelow[x + 1] + row.vRight) * 7;
  v = (v + ((v >> 15) & 127)) >> 7;  // divided by 128, rounded toward zero
  v = Min(Max(vIn + Min(Max(v, Splat(-kErrorLimit)), Splat(kErrorLimit)), Splat(0)), Splat(255));
  const int iColour = pass.pnearest->Find(v[0], v[1], v[2]);
  row.pbOut[x] = static_cast<BYTE>(iColour);
  const Lanes vErr = (v - pass.pvPalette[iColour]) & Lanes{-1, -1, -1, 0};
  row.vRight = vErr * 7;
  pass.pvBelow[x] = row.vBelowLeft + vErr * 3;  // the pixel below left is complete
  row.vBelowLeft = row.vBelow + vErr * 5;
  row.vBelow = vErr;
}

// After a row's last pixel: the pixel below it is complete.
inline void Finish(const Pass& pass, const Row& row, int cx) { pass.pvBelow[cx] = row.vBelowLeft; }

// K rows together, row j kLead * j pixels behind row 0; within a step the
// upper rows go first. The steps where some row is off its ends are apart
// from the rest, which need no test.
template <int K>
void RunRows(const Pass& passIn, const Row* rgrowIn, int cx) {
  const Pass pass = passIn;  // a copy of its own, which the stores of indices cannot touch
  Row rgrow[K];
  for (int j = 0; j < K; j++) rgrow[j] = rgrowIn[j];
  auto stepEdge = [&](int t) {
    for (int j = 0; j < K; j++) {
      const int x = t - kLead * j;
      if (x >= 0 && x < cx) Step(pass, &rgrow[j], x);
      if (x == cx) Finish(pass, rgrow[j], cx);
    }
  };
  const int tEnd = cx + kLead * (K - 1) + 1;
  const int tAllFrom = kLead * (K - 1), tAllTo = cx;  // steps where every row is inside
  int t = 0;
  for (; t < std::min(tAllFrom, tEnd); t++) stepEdge(t);
  for (; t < tAllTo; t++)
#pragma GCC unroll 4
    for (int j = 0; j < K; j++) Step(pass, &rgrow[j], t - kLead * j);
  for (; t < tEnd; t++) stepEdge(t);
}

}  // namespace

bool DiffuseErrors(NearestColour* pnearest, const BYTE* pbPixels, int cx, int cy, std::size_t cbStrideIn, int cbPixel,
                   bool fBottomUp, const std::vector<RGBQUAD>& rgrgb, BYTE* pbIndices, std::size_t cbStrideOut,
                   bool (*pfnStop)(), int cRowsAtOnce) {
  cRowsAtOnce = std::clamp(cRowsAtOnce, 1, kcDiffusionRows);
  pnearest->Use(rgrgb);
  const ExactColours exact(rgrgb);
  Lanes rgvPalette[256];
  for (std::size_t i = 0; i < 256; i++) {
    const RGBQUAD rgb = i < rgrgb.size() ? rgrgb[i] : RGBQUAD{};
    rgvPalette[i] = Lanes{rgb.rgbRed, rgb.rgbGreen, rgb.rgbBlue, 0};
  }
  const std::size_t cxSlots = static_cast<std::size_t>(cx) + 1;
  std::vector<Lanes> rgvBelow(cxSlots, Splat(0));
  std::vector<Lanes> rgvIn(static_cast<std::size_t>(cRowsAtOnce) * static_cast<std::size_t>(cx));
  const Pass pass{pnearest, rgvPalette, rgvBelow.data()};
  for (int yPicture = 0; yPicture < cy;) {
    if (pfnStop != nullptr && pfnStop()) return false;
    // The last rows that do not make a whole group go one at a time.
    const int cRows = cy - yPicture >= cRowsAtOnce ? cRowsAtOnce : 1;
    Row rgrow[kcDiffusionRows];
    for (int j = 0; j < cRows; j++) {
      const int y = fBottomUp ? cy - 1 - (yPicture + j) : yPicture + j;
      Lanes* pvIn = rgvIn.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(cx);
      Prepare(exact, pbPixels + static_cast<std::size_t>(y) * cbStrideIn, cx, cbPixel, pvIn);
      rgrow[j].pvIn = pvIn;
      rgrow[j].pbOut = pbIndices + static_cast<std::size_t>(y) * cbStrideOut;
    }
    switch (cRows) {
      case 1: RunRows<1>(pass, rgrow, cx); break;
      case 2: RunRows<2>(pass, rgrow, cx); break;
      case 3: RunRows<3>(pass, rgrow, cx); break;
      default: RunRows<4>(pass, rgrow, cx); break;
    }
    yPicture += cRows;
  }
  return true;
}
