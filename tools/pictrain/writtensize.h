// The room a frame takes once written, at least and at most, from its size
// and the depth it is written at, by what each of the module's writers does
// (pictrain checks the free space before the first write with these).
#pragma once

#include <cstdint>

#include "pictrain/pictrain.h"

struct SizeBounds {
  std::uint64_t cbLeast = 0;
  std::uint64_t cbMost = 0;
};

// fccFormat: the writer's PICTRAIN_FORMAT_*; cBits the depth written (for
// GIF, 8). An unknown format gives 0 and 0 (nothing is known).
SizeBounds WrittenSize(DWORD fccFormat, std::uint64_t cx, std::uint64_t cy, int cBits);
