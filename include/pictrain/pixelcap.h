// The decompression-bomb cap: the most pixels (width x height) a frame may
// have before anything is allocated for it. A small file can declare a huge
// frame (a run-length frame that ends at once, an LZW or Deflate stream of
// one repeated code): every reader refuses such a frame at its header, and
// the host refuses a conversion whose output would pass the cap. The rule
// lives here alone, in a small library of its own with no other calls, so
// that the frame core (every reader, the Win32 build) and the host link the
// same rule rather than two copies.
#pragma once

#include <cstddef>
#include <cstdint>

// 600 M pixels. Real frames need far less than the largest a file can
// declare: an 8K video frame (7680 x 4320) is 33 M pixels, a scanned A0
// page at 600 dpi (19,866 x 28,087) 558 M, the largest sheet anyone scans
// at a resolution that still means something, and a 24-bit frame of 600 M
// pixels (1.8 GB) is close to the 2 GiB a frame's image size can hold at
// all. Pillow's 179 M (MAX_IMAGE_PIXELS x 2) would refuse the A0 scan; the
// cap here admits it and still refuses what only a bomb declares (a 2 GiB
// GIF frame, an 83 M-row bilevel TIFF). PICTRAIN_MAX_PIXELS changes it.
constexpr std::uint64_t kcMaxPixelsDefault = 600'000'000;
constexpr char kszMaxPixelsVariable[] = "PICTRAIN_MAX_PIXELS";

// The cap in force: PICTRAIN_MAX_PIXELS from the environment when it holds
// a whole number from 1 up (read at every call, so that a host may set it
// before it opens frames), else kcMaxPixelsDefault.
std::uint64_t MaxFramePixels();

// True when a frame of cx x cy pixels (as unsigned: a negative height is
// passed as its size) is within the cap.
bool FramePixelsWithinCap(std::uint64_t cx, std::uint64_t cy);

// The reason for a refusal, in szReason (cut to cchReason, always ended):
// the frame's size, the cap, and how to raise it.
void FormatPixelCapReason(std::uint64_t cx, std::uint64_t cy, char* szReason, std::size_t cchReason);
