// The sidecar parser over arbitrary bytes: a result of AVIERR_OK or
// AVIERR_BADFORMAT, a reason only with the refusal, and a file that parses
// either way keeps to its own ranges.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sequence/sidecar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kcbSidecarMax + 1) return 0;
  SIDECAR sc;
  char szReason[kcchSidecarLine];
  const HRESULT hr =
      ParseSidecar(reinterpret_cast<const char*>(data), static_cast<DWORD>(size), &sc, szReason, sizeof(szReason));
  if (hr != AVIERR_OK && hr != AVIERR_BADFORMAT) std::abort();
  if ((hr == AVIERR_OK) != (szReason[0] == '\0')) std::abort();
  if (std::memchr(szReason, '\0', sizeof(szReason)) == nullptr) std::abort();
  if (hr == AVIERR_OK && (sc.dwGaps > SIDECAR_GAPS_BLANK || (sc.dwRate == 0) != (sc.dwScale == 0))) std::abort();
  if (hr == AVIERR_OK && sc.fFirst && sc.fLast && sc.dwFirst > sc.dwLast) std::abort();
  return 0;
}
