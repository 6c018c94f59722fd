/*
 * Holds one message per thread; an empty first character marks the slot free, so clearing takes
 * one byte.
 */
#include "frames/reason.h"

#include <cstdarg>
#include <cstdio>

#include "platform/faults.h"

namespace {
constinit thread_local char t_szFailReason[kcchFailReason] PLATFORM_TLS_MODEL = {};
}

HRESULT FailWith(HRESULT hr, const char* szFormat, ...) {
  // Text that formats to nothing leaves the slot free.
  if (t_szFailReason[0] != '\0') return hr;
  std::va_list args;
  va_start(args, szFormat);
  std::vsnprintf(t_szFailReason, sizeof(t_szFailReason), szFormat, args);
  va_end(args);
  return hr;
}

void ClearFailReason() { t_szFailReason[0] = '\0'; }

const char* FailReason() { return t_szFailReason; }
