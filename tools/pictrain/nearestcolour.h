// The exactly nearest entry of a palette (plain squared distance in RGB,
// what PSNR measures; the lowest index on a tie), fast enough to be asked
// for every pixel of a dithered frame.
//
// RGB space is cut into cells of 4 x 4 x 4 colours. When a pixel first
// falls in a cell, the answers for all 64 colours of the cell are worked
// out at once and kept. The search for a cell looks only at its
// candidates: the entries whose distance to the nearest point of the cell
// is no more than the smallest farthest-point distance of any entry (the
// min-max bound). Every colour c of the cell has its nearest entry n among
// them: for every entry e, d(c, n) <= d(c, e) <= maxdist(e, cell), and
// mindist(n, cell) <= d(c, n). Entries tied with n pass the same test, and
// the candidates are searched in ascending order, so a tie goes to the
// lowest index as in a plain search of all 256. A cell's candidates are
// taken from those of the block of 16 x 16 x 16 colours around it (found
// the same way, from the whole palette): the block's list holds every cell
// colour's nearest entry, which is all the argument needs.
//
// The answers sit in one table of a byte for every colour, cell by cell,
// found from the colour alone: in error diffusion each pixel's colour
// waits on the answer for the one before, and a lookup that first had to
// load where its cell's answers are would double that wait. Only the
// pages of cells met are ever touched (a few megabytes of the 16); a
// bitmap says which cells are filled, a branch that is nearly always
// taken and so costs the chain nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pictrain/pictrain.h"

class NearestColour {
 public:
  NearestColour();
  // Searches rgrgb (at most 256 entries; it must stay as it is until the
  // next Use) from now on. What was worked out for other entries goes,
  // but not the memory: a frame's passes of refinement each have a palette
  // of their own, and the pages of the answer table are made once. What
  // was worked out for the same entries stays.
  void Use(const std::vector<RGBQUAD>& rgrgb);

  // The index of the entry nearest to (r, g, b), each 0 to 255.
  int Find(int r, int g, int b) {
    const std::uint32_t iCell = static_cast<std::uint32_t>((r >> 2) << 12 | (g >> 2) << 6 | (b >> 2));
    if ((m_rgqwFilled[iCell >> 6] >> (iCell & 63) & 1) == 0) FillCell(iCell);
    return m_pbAnswer[std::size_t{iCell} << 6 | static_cast<std::size_t>((r & 3) << 4 | (g & 3) << 2 | (b & 3))];
  }
  // True when entry i is exactly (r, g, b).
  bool Holds(int i, int r, int g, int b) const {
    if (static_cast<std::size_t>(i) >= m_prgrgb->size()) return false;
    const RGBQUAD& rgb = (*m_prgrgb)[static_cast<std::size_t>(i)];
    return rgb.rgbRed == r && rgb.rgbGreen == g && rgb.rgbBlue == b;
  }

 private:
  static constexpr int kcCellsPerSide = 64;   // cells of 4 values a channel
  static constexpr int kcBlocksPerSide = 16;  // blocks of 16 values a channel
  static constexpr std::size_t kcCells = std::size_t{kcCellsPerSide} * kcCellsPerSide * kcCellsPerSide;
  static constexpr std::size_t kcBlocks = std::size_t{kcBlocksPerSide} * kcBlocksPerSide * kcBlocksPerSide;
  static int Square(int n) { return n * n; }

  // A box of colours, each channel from rgnLo to rgnHi inclusive.
  struct Box {
    int rgnLo[3];
    int rgnHi[3];
  };
  // Of the cIn entries listed at pbIn (ascending), those that can be
  // nearest to some colour of box, kept in order at pbOut; returns how many.
  std::size_t Candidates(const BYTE* pbIn, std::size_t cIn, const Box& box, BYTE* pbOut) const;
  // Works out the answers for the 64 colours of cell iCell.
  void FillCell(std::uint32_t iCell);
  // Lists block iBlock's candidates at m_rgbBlockCandidate.
  void FindBlockCandidates(std::size_t iBlock);

  const std::vector<RGBQUAD>* m_prgrgb = nullptr;
  std::size_t m_cEntries = SIZE_MAX;  // the size of the palette the answers are for; none at first
  int m_rgnRed[256] = {}, m_rgnGreen[256] = {}, m_rgnBlue[256] = {};  // the entries' channels, apart
  float m_rgfRed[256] = {}, m_rgfGreen[256] = {}, m_rgfBlue[256] = {};  // the same, for the bounds
  std::vector<std::uint64_t> m_rgqwFilled;  // a bit a cell: its answers are there
  std::unique_ptr<BYTE[]> m_pbAnswer;       // a byte a colour, by cell then (r & 3, g & 3, b & 3); unset until filled
  std::vector<std::int32_t> m_rgiBlockFirst;  // per block: where its candidates start, -1 before it is met
  std::vector<std::uint16_t> m_rgcBlock;      // per block: how many candidates it has (1 to 256)
  std::vector<BYTE> m_rgbBlockCandidate;      // every met block's candidates, ascending
};
