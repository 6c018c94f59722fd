// Median cut over a histogram of 6 bits per channel; each box's colour is
// the mean of the true colours that fell in it. Nearest colours are found
// once per histogram cell and kept. The choice of median cut over octree:
// it spends colours where the pixels are, which is what a photograph needs.
#include "quantise.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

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
    const int n = 2 * dr * dr + 4 * dg * dg + db * db;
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

void QuantiseTo8(const BYTE* pb, int cx, int cy, std::size_t cbStrideIn, int cbPixel, bool fBottomUp, Dither dither,
                 std::vector<RGBQUAD>* prgrgb, std::vector<BYTE>* prgbIndices, std::size_t cbStrideOut) {
  prgrgb->clear();
  prgbIndices->assign(cbStrideOut * static_cast<std::size_t>(cy), 0);
  std::unordered_map<std::uint32_t, BYTE> mapExact;
  if (ExactColours(pb, cx, cy, cbStrideIn, cbPixel, prgrgb, &mapExact)) {
    for (int y = 0; y < cy; y++)
      for (int x = 0; x < cx; x++) {
        const BYTE* p = pb + static_cast<std::size_t>(y) * cbStrideIn + static_cast<std::size_t>(x) * static_cast<std::size_t>(cbPixel);
        (*prgbIndices)[static_cast<std::size_t>(y) * cbStrideOut + static_cast<std::size_t>(x)] =
            mapExact[std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]];
      }
    return;
  }
  prgrgb->clear();
  std::vector<Cell> rgcell(kcCells);
  for (int y = 0; y < cy; y++)
    for (int x = 0; x < cx; x++) {
      const BYTE* p = pb + static_cast<std::size_t>(y) * cbStrideIn + static_cast<std::size_t>(x) * static_cast<std::size_t>(cbPixel);
      Cell& cell = rgcell[static_cast<std::size_t>(CellOf(p[2], p[1], p[0]))];
      cell.c++;
      cell.rgqwSum[0] += p[2], cell.rgqwSum[1] += p[1], cell.rgqwSum[2] += p[0];
    }
  *prgrgb = MedianCut(rgcell);
  Refine(rgcell, prgrgb);

  std::vector<std::int16_t> rgiNearest(kcCells, -1);
  auto nearest = [&](int r, int g, int b) {
    std::int16_t& i = rgiNearest[static_cast<std::size_t>(CellOf(r, g, b))];
    if (i < 0) i = static_cast<std::int16_t>(Nearest(*prgrgb, (r & ~3) | 2, (g & ~3) | 2, (b & ~3) | 2));
    return i;
  };
  // Errors carried to this row and the next, three channels a pixel, with a
  // pixel of margin on either side.
  std::vector<int> rgnThis(static_cast<std::size_t>(cx + 2) * 3, 0), rgnNext(rgnThis.size(), 0);
  for (int yPicture = 0; yPicture < cy; yPicture++) {
    const int y = fBottomUp ? cy - 1 - yPicture : yPicture;
    const BYTE* pbRow = pb + static_cast<std::size_t>(y) * cbStrideIn;
    BYTE* pbOut = prgbIndices->data() + static_cast<std::size_t>(y) * cbStrideOut;
    std::fill(rgnNext.begin(), rgnNext.end(), 0);
    for (int x = 0; x < cx; x++) {
      const BYTE* p = pbRow + static_cast<std::size_t>(x) * static_cast<std::size_t>(cbPixel);
      int rgn[3] = {p[2], p[1], p[0]};
      int* pnErr = &rgnThis[static_cast<std::size_t>(x + 1) * 3];
      if (dither == Dither::kFloydSteinberg)
        for (int i = 0; i < 3; i++) rgn[i] = std::clamp(rgn[i] + pnErr[i] / 16, 0, 255);
      const int iColour = nearest(rgn[0], rgn[1], rgn[2]);
      pbOut[x] = static_cast<BYTE>(iColour);
      if (dither != Dither::kFloydSteinberg) continue;
      const RGBQUAD& rgb = (*prgrgb)[static_cast<std::size_t>(iColour)];
      const int rgnErr[3] = {rgn[0] - rgb.rgbRed, rgn[1] - rgb.rgbGreen, rgn[2] - rgb.rgbBlue};
      int* pnNext = &rgnNext[static_cast<std::size_t>(x + 1) * 3];
      for (int i = 0; i < 3; i++) {
        pnErr[3 + i] += rgnErr[i] * 7;   // right
        pnNext[i - 3] += rgnErr[i] * 3;  // below left
        pnNext[i] += rgnErr[i] * 5;      // below
        pnNext[i + 3] += rgnErr[i] * 1;  // below right
      }
    }
    std::swap(rgnThis, rgnNext);
  }
}
