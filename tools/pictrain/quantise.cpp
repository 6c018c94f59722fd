// The palette: the palette maker's (libimagequant in pictrain), or else
// median cut over a histogram of 6 bits per channel, each box's colour the
// mean of the true colours that fell in it. Then every pixel to its exactly
// nearest entry, every entry put to use, and the dithering.
#include "quantise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "diffusion.h"
#include "nearestcolour.h"

namespace {

constexpr int kcBits = 6;
constexpr int kcCells = 1 << (3 * kcBits);
constexpr std::size_t kcColoursMax = 256;

int CellOf(int r, int g, int b) { return ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2); }

struct Cell {
  std::uint32_t c = 0;  // pixels that fell here
  std::uint64_t rgqwSum[3] = {};  // their red, green and blue sums
};

struct Box {
  std::vector<int> rgiCell;  // the non-empty cells it holds
  std::uint64_t cPixels = 0;
  int rgiMin[3] = {63, 63, 63};
  int rgiMax[3] = {0, 0, 0};
};

int Channel(int iCell, int iAxis) { return (iCell >> (kcBits * (2 - iAxis))) & 63; }

void Measure(const std::vector<Cell>& rgcell, Box* pbox) {
  pbox->cPixels = 0;
  for (int i = 0; i < 3; i++) pbox->rgiMin[i] = 63, pbox->rgiMax[i] = 0;
  for (const int iCell : pbox->rgiCell) {
    pbox->cPixels += rgcell[static_cast<std::size_t>(iCell)].c;
    for (int i = 0; i < 3; i++) {
      pbox->rgiMin[i] = std::min(pbox->rgiMin[i], Channel(iCell, i));
      pbox->rgiMax[i] = std::max(pbox->rgiMax[i], Channel(iCell, i));
    }
  }
}

// Green counts most and blue least to the eye; the longest side, so
// weighted, is cut at its median pixel.
int LongestAxis(const Box& box, int* pcchSide) {
  constexpr int rgnWeight[3] = {3, 4, 2};
  int iAxis = 0, nBest = -1;
  for (int i = 0; i < 3; i++) {
    const int n = (box.rgiMax[i] - box.rgiMin[i]) * rgnWeight[i];
    if (n > nBest) nBest = n, iAxis = i;
  }
  *pcchSide = box.rgiMax[iAxis] - box.rgiMin[iAxis];
  return iAxis;
}

std::vector<RGBQUAD> MedianCut(const std::vector<Cell>& rgcell) {
  std::vector<Box> rgbox(1);
  for (int i = 0; i < kcCells; i++)
    if (rgcell[static_cast<std::size_t>(i)].c != 0) rgbox[0].rgiCell.push_back(i);
  Measure(rgcell, &rgbox[0]);
  while (rgbox.size() < kcColoursMax) {
    // The box with the most pixels times the longest side goes next.
    std::size_t iBest = rgbox.size();
    std::uint64_t qwBest = 0;
    for (std::size_t i = 0; i < rgbox.size(); i++) {
      int cchSide;
      LongestAxis(rgbox[i], &cchSide);
      const std::uint64_t qw = rgbox[i].cPixels * static_cast<std::uint64_t>(cchSide);
      if (rgbox[i].rgiCell.size() > 1 && qw > qwBest) qwBest = qw, iBest = i;
    }
    if (iBest == rgbox.size()) break;
    int cchSide;
    const int iAxis = LongestAxis(rgbox[iBest], &cchSide);
    std::vector<int>& rgi = rgbox[iBest].rgiCell;
    std::sort(rgi.begin(), rgi.end(), [iAxis](int a, int b) {
      return Channel(a, iAxis) != Channel(b, iAxis) ? Channel(a, iAxis) < Channel(b, iAxis) : a < b;
    });
    std::uint64_t cHalf = 0;
    std::size_t iSplit = 0;
    while (iSplit + 1 < rgi.size() && (cHalf += rgcell[static_cast<std::size_t>(rgi[iSplit])].c) * 2 < rgbox[iBest].cPixels)
      iSplit++;
    Box boxHigh;
    boxHigh.rgiCell.assign(rgi.begin() + static_cast<std::ptrdiff_t>(iSplit) + 1, rgi.end());
    rgi.resize(iSplit + 1);
    Measure(rgcell, &rgbox[iBest]);
    Measure(rgcell, &boxHigh);
    rgbox.push_back(std::move(boxHigh));
  }
  std::vector<RGBQUAD> rgrgb;
  for (const Box& box : rgbox) {
    std::uint64_t rgqw[3] = {};
    for (const int iCell : box.rgiCell)
      for (int i = 0; i < 3; i++) rgqw[i] += rgcell[static_cast<std::size_t>(iCell)].rgqwSum[i];
    const std::uint64_t c = std::max<std::uint64_t>(box.cPixels, 1);
    RGBQUAD rgb{};
    rgb.rgbRed = static_cast<BYTE>((rgqw[0] + c / 2) / c);
    rgb.rgbGreen = static_cast<BYTE>((rgqw[1] + c / 2) / c);
    rgb.rgbBlue = static_cast<BYTE>((rgqw[2] + c / 2) / c);
    rgrgb.push_back(rgb);
  }
  return rgrgb;
}

int Nearest(const std::vector<RGBQUAD>& rgrgb, int r, int g, int b) {
  int iBest = 0, nBest = INT32_MAX;
  for (std::size_t i = 0; i < rgrgb.size(); i++) {
    const int dr = r - rgrgb[i].rgbRed, dg = g - rgrgb[i].rgbGreen, db = b - rgrgb[i].rgbBlue;
    const int n = dr * dr + dg * dg + db * db;
    if (n < nBest) nBest = n, iBest = static_cast<int>(i);
  }
  return iBest;
}

// Two rounds of Lloyd's refinement over the cells: each cell goes to its
// nearest colour, and each colour becomes the mean of its cells' pixels.
// Median cut places the boxes; this moves each colour to the middle of what
// it stands for.
void Refine(const std::vector<Cell>& rgcell, std::vector<RGBQUAD>* prgrgb) {
  std::vector<int> rgiUsed;
  for (int i = 0; i < kcCells; i++)
    if (rgcell[static_cast<std::size_t>(i)].c != 0) rgiUsed.push_back(i);
  for (int iRound = 0; iRound < 2; iRound++) {
    std::vector<std::uint64_t> rgqw(prgrgb->size() * 4, 0);
    for (const int iCell : rgiUsed) {
      const Cell& cell = rgcell[static_cast<std::size_t>(iCell)];
      const int i = Nearest(*prgrgb, static_cast<int>(cell.rgqwSum[0] / cell.c), static_cast<int>(cell.rgqwSum[1] / cell.c),
                            static_cast<int>(cell.rgqwSum[2] / cell.c));
      std::uint64_t* pqw = &rgqw[static_cast<std::size_t>(i) * 4];
      pqw[0] += cell.rgqwSum[0], pqw[1] += cell.rgqwSum[1], pqw[2] += cell.rgqwSum[2], pqw[3] += cell.c;
    }
    for (std::size_t i = 0; i < prgrgb->size(); i++) {
      const std::uint64_t* pqw = &rgqw[i * 4];
      if (pqw[3] == 0) continue;  // a colour no cell chose keeps its place
      (*prgrgb)[i].rgbRed = static_cast<BYTE>((pqw[0] + pqw[3] / 2) / pqw[3]);
      (*prgrgb)[i].rgbGreen = static_cast<BYTE>((pqw[1] + pqw[3] / 2) / pqw[3]);
      (*prgrgb)[i].rgbBlue = static_cast<BYTE>((pqw[2] + pqw[3] / 2) / pqw[3]);
    }
  }
}

// The frame's own colours when there are 256 or fewer, in ascending order;
// false when there are more.
bool ExactColours(const BYTE* pb, int cx, int cy, std::size_t cbStride, int cbPixel, std::vector<RGBQUAD>* prgrgb,
                  std::unordered_map<std::uint32_t, BYTE>* pmap) {
  std::vector<std::uint32_t> rgdw;
  for (int y = 0; y < cy; y++) {
    const BYTE* pbRow = pb + static_cast<std::size_t>(y) * cbStride;
    for (int x = 0; x < cx; x++) {
      const BYTE* p = pbRow + static_cast<std::size_t>(x) * static_cast<std::size_t>(cbPixel);
      const std::uint32_t dw = std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
      if (pmap->emplace(dw, 0).second) {
        if (pmap->size() > kcColoursMax) return false;
        rgdw.push_back(dw);
      }
    }
  }
  std::sort(rgdw.begin(), rgdw.end());
  for (std::size_t i = 0; i < rgdw.size(); i++) {
    (*pmap)[rgdw[i]] = static_cast<BYTE>(i);
    RGBQUAD rgb{};
    rgb.rgbRed = static_cast<BYTE>(rgdw[i] >> 16);
    rgb.rgbGreen = static_cast<BYTE>(rgdw[i] >> 8);
    rgb.rgbBlue = static_cast<BYTE>(rgdw[i]);
    prgrgb->push_back(rgb);
  }
  return true;
}

}  // namespace

namespace {

PaletteMaker g_pfnPaletteMaker = nullptr;
StopProbe g_pfnStop = nullptr;

bool Stopping() { return g_pfnStop != nullptr && g_pfnStop(); }

// A pixel's red, green and blue.
struct Pixels {
  const BYTE* pb;
  int cx, cy;
  std::size_t cbStride;
  int cbPixel;
  const BYTE* At(int x, int y) const {
    return pb + static_cast<std::size_t>(y) * cbStride + static_cast<std::size_t>(x) * static_cast<std::size_t>(cbPixel);
  }
};

// What the pixels mapped to each entry add up to.
struct EntryStats {
  std::uint64_t c = 0;       // pixels
  std::uint64_t cExact = 0;  // of them, those of exactly the entry's colour
  std::uint64_t rgqwSum[3] = {};
};

// Every pixel to its nearest colour, with each entry's statistics; false
// when stopped part way.
bool RemapPlain(NearestColour* pnearest, const Pixels& px, const std::vector<RGBQUAD>& rgrgb, std::vector<BYTE>* prgbIndices,
                std::size_t cbStrideOut, std::vector<EntryStats>* prgstats) {
  NearestColour& nearest = *pnearest;
  nearest.Use(rgrgb);
  prgstats->assign(rgrgb.size(), EntryStats{});
  for (int y = 0; y < px.cy; y++) {
    if (Stopping()) return false;
    BYTE* pbOut = prgbIndices->data() + static_cast<std::size_t>(y) * cbStrideOut;
    for (int x = 0; x < px.cx; x++) {
      const BYTE* p = px.At(x, y);
      const int i = nearest.Find(p[2], p[1], p[0]);
      const bool fExact = nearest.Holds(i, p[2], p[1], p[0]);
      pbOut[x] = static_cast<BYTE>(i);
      EntryStats& stats = (*prgstats)[static_cast<std::size_t>(i)];
      stats.c++;
      stats.cExact += fExact ? 1 : 0;
      stats.rgqwSum[0] += p[2], stats.rgqwSum[1] += p[1], stats.rgqwSum[2] += p[0];
    }
  }
  return true;
}

// A step of Lloyd's refinement: each entry moves to the mean of its pixels,
// except one that most of its pixels match exactly (a flat area's colour
// stays exact, so that the dithering leaves the area alone). Returns
// whether an entry moved.
bool MoveToMeans(const std::vector<EntryStats>& rgstats, std::vector<RGBQUAD>* prgrgb) {
  bool fMoved = false;
  for (std::size_t i = 0; i < prgrgb->size(); i++) {
    const EntryStats& stats = rgstats[i];
    if (stats.c == 0 || stats.cExact * 2 >= stats.c) continue;
    RGBQUAD rgb = (*prgrgb)[i];
    rgb.rgbRed = static_cast<BYTE>((stats.rgqwSum[0] + stats.c / 2) / stats.c);
    rgb.rgbGreen = static_cast<BYTE>((stats.rgqwSum[1] + stats.c / 2) / stats.c);
    rgb.rgbBlue = static_cast<BYTE>((stats.rgqwSum[2] + stats.c / 2) / stats.c);
    if (std::memcmp(&rgb, &(*prgrgb)[i], sizeof(rgb)) != 0) fMoved = true;
    (*prgrgb)[i] = rgb;
  }
  return fMoved;
}

// Entries no pixel maps to are given to the colours that are worst served:
// the frame is cut into cells of 5 bits a channel, each cell's squared
// error summed, and each unused entry takes the worst pixel's own colour
// of one of the worst cells (a colour the frame has and the palette lacks,
// so at least that pixel maps to it). Returns whether anything changed.
bool FillUnused(const Pixels& px, const std::vector<BYTE>& rgbIndices, std::size_t cbStrideOut,
                const std::vector<EntryStats>& rgstats, std::vector<RGBQUAD>* prgrgb) {
  std::vector<std::size_t> rgiUnused;
  for (std::size_t i = 0; i < rgstats.size(); i++)
    if (rgstats[i].c == 0) rgiUnused.push_back(i);
  if (rgiUnused.empty()) return false;
  struct Worst {
    std::uint64_t qwError = 0;
    int nWorst = 0;
    std::uint32_t dwColour = 0;
  };
  std::vector<Worst> rgcell(1u << 15);
  for (int y = 0; y < px.cy; y++) {
    const BYTE* pbIndex = rgbIndices.data() + static_cast<std::size_t>(y) * cbStrideOut;
    for (int x = 0; x < px.cx; x++) {
      const BYTE* p = px.At(x, y);
      const RGBQUAD& rgb = (*prgrgb)[pbIndex[x]];
      const int dr = p[2] - rgb.rgbRed, dg = p[1] - rgb.rgbGreen, db = p[0] - rgb.rgbBlue;
      const int n = dr * dr + dg * dg + db * db;
      if (n == 0) continue;
      Worst& cell = rgcell[static_cast<std::size_t>((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3))];
      cell.qwError += static_cast<std::uint64_t>(n);
      if (n > cell.nWorst) cell.nWorst = n, cell.dwColour = std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }
  }
  std::vector<std::size_t> rgiCell;
  for (std::size_t i = 0; i < rgcell.size(); i++)
    if (rgcell[i].qwError != 0) rgiCell.push_back(i);
  const std::size_t c = std::min(rgiCell.size(), rgiUnused.size());
  if (c == 0) return false;
  std::partial_sort(rgiCell.begin(), rgiCell.begin() + static_cast<std::ptrdiff_t>(c), rgiCell.end(),
                    [&](std::size_t a, std::size_t b) { return rgcell[a].qwError > rgcell[b].qwError; });
  for (std::size_t i = 0; i < c; i++) {
    const std::uint32_t dw = rgcell[rgiCell[i]].dwColour;
    RGBQUAD& rgb = (*prgrgb)[rgiUnused[i]];
    rgb.rgbRed = static_cast<BYTE>(dw >> 16), rgb.rgbGreen = static_cast<BYTE>(dw >> 8), rgb.rgbBlue = static_cast<BYTE>(dw);
  }
  return true;
}

}  // namespace

void SetPaletteMaker(PaletteMaker pfn) { g_pfnPaletteMaker = pfn; }
void SetQuantiseStop(StopProbe pfn) { g_pfnStop = pfn; }

bool QuantiseTo8(const BYTE* pb, int cx, int cy, std::size_t cbStrideIn, int cbPixel, bool fBottomUp, Dither dither,
                 std::vector<RGBQUAD>* prgrgb, std::vector<BYTE>* prgbIndices, std::size_t cbStrideOut,
                 const std::vector<RGBQUAD>* prgrgbFixed) {
  prgrgb->clear();
  prgbIndices->assign(cbStrideOut * static_cast<std::size_t>(cy), 0);
  const Pixels px{pb, cx, cy, cbStrideIn, cbPixel};
  std::unordered_map<std::uint32_t, BYTE> mapExact;
  if (prgrgbFixed == nullptr && ExactColours(pb, cx, cy, cbStrideIn, cbPixel, prgrgb, &mapExact)) {
    for (int y = 0; y < cy; y++)
      for (int x = 0; x < cx; x++) {
        const BYTE* p = px.At(x, y);
        (*prgbIndices)[static_cast<std::size_t>(y) * cbStrideOut + static_cast<std::size_t>(x)] =
            mapExact[std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]];
      }
    return true;
  }
  prgrgb->clear();
  if (prgrgbFixed != nullptr && !prgrgbFixed->empty()) {
    *prgrgb = *prgrgbFixed;
  } else if (g_pfnPaletteMaker == nullptr || !g_pfnPaletteMaker(pb, cx, cy, cbStrideIn, cbPixel, prgrgb) ||
             prgrgb->empty()) {
    prgrgb->clear();
    std::vector<Cell> rgcell(kcCells);
    for (int y = 0; y < cy; y++)
      for (int x = 0; x < cx; x++) {
        const BYTE* p = px.At(x, y);
        Cell& cell = rgcell[static_cast<std::size_t>(CellOf(p[2], p[1], p[0]))];
        cell.c++;
        cell.rgqwSum[0] += p[2], cell.rgqwSum[1] += p[1], cell.rgqwSum[2] += p[0];
      }
    if (Stopping()) return false;
    *prgrgb = MedianCut(rgcell);
    Refine(rgcell, prgrgb);
  }
  // A frame of more than 256 colours uses every entry: those the palette
  // maker left (fewer than 256, or entries no pixel is nearest to) go to
  // the colours worst served. A fixed palette is kept as it is.
  NearestColour nearest;
  std::vector<EntryStats> rgstats;
  if (prgrgbFixed == nullptr) {
    if (prgrgb->size() < kcColoursMax) prgrgb->resize(kcColoursMax, (*prgrgb)[0]);  // duplicates until filled
    // The refinement looks at one pixel in 4 of a large frame (every other
    // one of every other row), or one in 16 of one of a million pixels or
    // more: the means come out nearly the same, for a fraction of the work,
    // and a colour it gives an unused entry is still one the frame has.
    const std::uint64_t cPixels = static_cast<std::uint64_t>(cx) * static_cast<std::uint64_t>(cy);
    const int nStep = cPixels >= 1u << 20 ? 4 : cPixels >= 1u << 18 ? 2 : 1;
    const Pixels pxSample{pb, cx / nStep, cy / nStep, cbStrideIn * static_cast<std::size_t>(nStep), cbPixel * nStep};
    const std::size_t cbStrideSample = nStep > 1 ? static_cast<std::size_t>(cx / nStep) : cbStrideOut;
    std::vector<BYTE> rgbSample;
    std::vector<BYTE>* prgbSample = prgbIndices;
    if (nStep > 1) {
      rgbSample.assign(cbStrideSample * static_cast<std::size_t>(cy / nStep), 0);
      prgbSample = &rgbSample;
    }
    if (!RemapPlain(&nearest, pxSample, *prgrgb, prgbSample, cbStrideSample, &rgstats)) return false;
    // Two steps of refinement, and entries left unused filled after each.
    for (int iRound = 0; iRound < 3; iRound++) {
      const bool fMoved = iRound < 2 && MoveToMeans(rgstats, prgrgb);
      const bool fFilled = FillUnused(pxSample, *prgbSample, cbStrideSample, rgstats, prgrgb);
      if (!fMoved && !fFilled) break;
      if (!RemapPlain(&nearest, pxSample, *prgrgb, prgbSample, cbStrideSample, &rgstats)) return false;
    }
  }
  if (dither == Dither::kFloydSteinberg)
    return DiffuseErrors(&nearest, pb, cx, cy, cbStrideIn, cbPixel, fBottomUp, *prgrgb, prgbIndices->data(), cbStrideOut, g_pfnStop);
  if (!RemapPlain(&nearest, px, *prgrgb, prgbIndices, cbStrideOut, &rgstats)) return false;
  if (prgrgbFixed == nullptr && FillUnused(px, *prgbIndices, cbStrideOut, rgstats, prgrgb))
    return RemapPlain(&nearest, px, *prgrgb, prgbIndices, cbStrideOut, &rgstats);
  return true;
}
