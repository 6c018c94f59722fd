#include "pictrain/pixelcap.h"

#include <cstdio>
#include <cstdlib>

std::uint64_t MaxFramePixels() {
  const char* sz = std::getenv(kszMaxPixelsVariable);
  if (sz == nullptr || *sz < '0' || *sz > '9') return kcMaxPixelsDefault;
  std::uint64_t c = 0;
  for (; *sz >= '0' && *sz <= '9'; sz++) {
    if (c > (UINT64_MAX - 9) / 10) return UINT64_MAX;  // past any frame: no cap
    c = c * 10 + static_cast<std::uint64_t>(*sz - '0');
  }
  // Anything after the digits, or 0, is not a cap: the default stays.
  return *sz != '\0' || c == 0 ? kcMaxPixelsDefault : c;
}

bool FramePixelsWithinCap(std::uint64_t cx, std::uint64_t cy) {
  // Both come from 32-bit fields, so the product fits 64 bits.
  if (cx > UINT32_MAX || cy > UINT32_MAX) return false;
  return cx * cy <= MaxFramePixels();
}

void FormatPixelCapReason(std::uint64_t cx, std::uint64_t cy, char* szReason, std::size_t cchReason) {
  if (cchReason == 0) return;
  std::snprintf(szReason, cchReason,
                "a frame of %llu x %llu pixels is more than the %llu pixels allowed (a guard against "
                "decompression bombs); set %s (pictrain: --max-pixels) to allow more",
                static_cast<unsigned long long>(cx), static_cast<unsigned long long>(cy),
                static_cast<unsigned long long>(MaxFramePixels()), kszMaxPixelsVariable);
}
