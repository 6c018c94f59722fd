// The nearest-colour search: blocks' and cells' candidates by the min-max
// bound.
#include "nearestcolour.h"

#include <algorithm>
#include <cstring>

namespace {

// Four entries' channels at once, in floats: SSE2 has every step of the
// bounds for them (for 32-bit ints it lacks the multiply, the min and the
// max). Every value met is a whole number below 2^24 (a squared distance
// is at most 3 x 255^2), so each sum and comparison is exact.
using Floats = float __attribute__((vector_size(16)));
using Mask = std::int32_t __attribute__((vector_size(16)));

Floats Splat(float f) { return Floats{f, f, f, f}; }
Floats Max(Floats a, Floats b) { return a > b ? a : b; }
Floats Min(Floats a, Floats b) { return a < b ? a : b; }
Floats Load(const float* pf) {
  Floats v;
  std::memcpy(&v, pf, sizeof(v));
  return v;
}

// The squared distance along one channel from value n to the nearest and
// the farthest value of [lo, hi] (without branches: which side a value
// falls is as good as random).
Floats NearAlong(Floats n, Floats lo, Floats hi) {
  const Floats v = Max(lo - n, Splat(0)) + Max(n - hi, Splat(0));
  return v * v;
}
Floats FarAlong(Floats n, Floats lo, Floats hi) {
  const Floats v = Max(n - lo, hi - n);
  return v * v;
}

}  // namespace

// Two passes over the channels kept apart, four entries a step: the bound
// (the smallest farthest distance), then the test.
std::size_t NearestColour::Candidates(const BYTE* pbIn, std::size_t cIn, const Box& box, BYTE* pbOut) const {
  // Rounded up to whole steps with copies of the first entry: they leave
  // the bound as it is, and what they pass is not kept.
  const std::size_t cSteps = (cIn + 3) / 4;
  float rgfR[256], rgfG[256], rgfB[256];
  for (std::size_t i = 0; i < cSteps * 4; i++) {
    const BYTE b = pbIn[i < cIn ? i : 0];
    rgfR[i] = m_rgfRed[b], rgfG[i] = m_rgfGreen[b], rgfB[i] = m_rgfBlue[b];
  }
  Floats rgvLo[3], rgvHi[3];
  for (int i = 0; i < 3; i++) rgvLo[i] = Splat(static_cast<float>(box.rgnLo[i])), rgvHi[i] = Splat(static_cast<float>(box.rgnHi[i]));
  Floats vBound = Splat(3 * 255 * 255 + 1);
  for (std::size_t i = 0; i < cSteps * 4; i += 4)
    vBound = Min(vBound, FarAlong(Load(&rgfR[i]), rgvLo[0], rgvHi[0]) + FarAlong(Load(&rgfG[i]), rgvLo[1], rgvHi[1]) +
                             FarAlong(Load(&rgfB[i]), rgvLo[2], rgvHi[2]));
  const Floats vBoundAll = Splat(std::min(std::min(vBound[0], vBound[1]), std::min(vBound[2], vBound[3])));
  std::size_t cOut = 0;
  for (std::size_t i = 0; i < cSteps * 4; i += 4) {
    const Mask vPass = NearAlong(Load(&rgfR[i]), rgvLo[0], rgvHi[0]) + NearAlong(Load(&rgfG[i]), rgvLo[1], rgvHi[1]) +
                           NearAlong(Load(&rgfB[i]), rgvLo[2], rgvHi[2]) <=
                       vBoundAll;
    for (std::size_t j = 0; j < 4 && i + j < cIn; j++) {
      pbOut[cOut] = pbIn[i + j];
      cOut += vPass[j] != 0 ? 1 : 0;
    }
  }
  return cOut;
}

// The answer table is left unset (no page of it is touched until a cell
// of that page is met); the pages a large allocation gets are the
// system's zeroed ones, made on first touch.
NearestColour::NearestColour()
    : m_rgqwFilled(kcCells / 64, 0), m_pbAnswer(new BYTE[kcCells * 64]), m_rgiBlockFirst(kcBlocks, -1), m_rgcBlock(kcBlocks, 0) {}

// The answers depend on the entries alone: the same entries again (the
// dithered pass after the refinement's last step) keep what was found.
void NearestColour::Use(const std::vector<RGBQUAD>& rgrgb) {
  m_prgrgb = &rgrgb;
  bool fSame = m_cEntries == rgrgb.size();
  for (std::size_t i = 0; i < 256; i++) {
    const RGBQUAD rgb = i < rgrgb.size() ? rgrgb[i] : RGBQUAD{};
    fSame = fSame && m_rgnRed[i] == rgb.rgbRed && m_rgnGreen[i] == rgb.rgbGreen && m_rgnBlue[i] == rgb.rgbBlue;
    m_rgnRed[i] = rgb.rgbRed, m_rgnGreen[i] = rgb.rgbGreen, m_rgnBlue[i] = rgb.rgbBlue;
    m_rgfRed[i] = rgb.rgbRed, m_rgfGreen[i] = rgb.rgbGreen, m_rgfBlue[i] = rgb.rgbBlue;
  }
  if (fSame) return;
  m_cEntries = rgrgb.size();
  std::fill(m_rgqwFilled.begin(), m_rgqwFilled.end(), 0);
  std::fill(m_rgiBlockFirst.begin(), m_rgiBlockFirst.end(), -1);
  m_rgbBlockCandidate.clear();
}

void NearestColour::FindBlockCandidates(std::size_t iBlock) {
  BYTE rgbAll[256];
  // An empty palette is searched as one black entry: index 0.
  const std::size_t cAll = std::clamp<std::size_t>(m_prgrgb->size(), 1, 256);
  for (std::size_t i = 0; i < cAll; i++) rgbAll[i] = static_cast<BYTE>(i);
  const int rgnBlock[3] = {static_cast<int>(iBlock >> 8), static_cast<int>(iBlock >> 4 & 15), static_cast<int>(iBlock & 15)};
  Box box;
  for (int i = 0; i < 3; i++) box.rgnLo[i] = rgnBlock[i] * 16, box.rgnHi[i] = rgnBlock[i] * 16 + 15;
  BYTE rgbOut[256];
  const std::size_t c = Candidates(rgbAll, cAll, box, rgbOut);
  m_rgiBlockFirst[iBlock] = static_cast<std::int32_t>(m_rgbBlockCandidate.size());
  m_rgcBlock[iBlock] = static_cast<std::uint16_t>(c);
  m_rgbBlockCandidate.insert(m_rgbBlockCandidate.end(), rgbOut, rgbOut + c);
}

void NearestColour::FillCell(std::uint32_t iCell) {
  const int rgnCell[3] = {static_cast<int>(iCell >> 12), static_cast<int>(iCell >> 6 & 63), static_cast<int>(iCell & 63)};
  const std::size_t iBlock = static_cast<std::size_t>((rgnCell[0] >> 2) << 8 | (rgnCell[1] >> 2) << 4 | (rgnCell[2] >> 2));
  if (m_rgiBlockFirst[iBlock] < 0) FindBlockCandidates(iBlock);
  Box box;
  for (int i = 0; i < 3; i++) box.rgnLo[i] = rgnCell[i] * 4, box.rgnHi[i] = rgnCell[i] * 4 + 3;
  BYTE rgbCandidate[256];
  // At least one: the entry with the smallest farthest distance passes.
  const std::size_t cCandidates =
      Candidates(&m_rgbBlockCandidate[static_cast<std::size_t>(m_rgiBlockFirst[iBlock])], m_rgcBlock[iBlock], box, rgbCandidate);
  m_rgqwFilled[iCell >> 6] |= std::uint64_t{1} << (iCell & 63);
  BYTE* pbAnswer = &m_pbAnswer[std::size_t{iCell} << 6];
  std::memset(pbAnswer, rgbCandidate[0], 64);
  if (cCandidates == 1) return;  // one entry serves the whole cell
  // The 64 colours against each further candidate in turn, by the
  // channels' squared distances added up: the loop over blue is four lanes
  // wide.
  int rgnBest[64];
  for (std::size_t iCandidate = 0; iCandidate < cCandidates; iCandidate++) {
    const BYTE bIndex = rgbCandidate[iCandidate];
    int rgnR[4], rgnG[4], rgnB[4];
    for (int i = 0; i < 4; i++) {
      rgnR[i] = Square(box.rgnLo[0] + i - m_rgnRed[bIndex]);
      rgnG[i] = Square(box.rgnLo[1] + i - m_rgnGreen[bIndex]);
      rgnB[i] = Square(box.rgnLo[2] + i - m_rgnBlue[bIndex]);
    }
    for (int ir = 0; ir < 4; ir++)
      for (int ig = 0; ig < 4; ig++) {
        const int nRG = rgnR[ir] + rgnG[ig];
        int* pnBest = &rgnBest[ir << 4 | ig << 2];
        BYTE* pb = &pbAnswer[ir << 4 | ig << 2];
        for (int ib = 0; ib < 4; ib++) {
          const int n = nRG + rgnB[ib];
          const bool fCloser = iCandidate == 0 || n < pnBest[ib];  // strictly: the lower index keeps a tie
          pnBest[ib] = fCloser ? n : pnBest[ib];
          pb[ib] = fCloser ? bIndex : pb[ib];
        }
      }
  }
}
