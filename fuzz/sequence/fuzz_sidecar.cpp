// The sidecar parser over arbitrary bytes: a reason exactly with a refusal, and a file that parses
// either way keeps to its own ranges.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pictrain/sidecar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kcbSidecarMax + 1) return 0;
  SIDECAR sc;
  char szReason[kcchSidecarLine];
  const bool fOk =
      ParseSidecar(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size), &sc, szReason, sizeof(szReason));
  if (fOk != (szReason[0] == '\0')) std::abort();
  if (std::memchr(szReason, '\0', sizeof(szReason)) == nullptr) std::abort();
  if (fOk && (sc.dwGaps > SIDECAR_GAPS_BLANK || (sc.dwRate == 0) != (sc.dwScale == 0))) std::abort();
  if (fOk && sc.fFirst && sc.fLast && sc.dwFirst > sc.dwLast) std::abort();
  return 0;
}
