// Copying one of the object's records out to a caller.
#pragma once

#include <cstring>

#include "platform/types.h"

// Copies the first lSize bytes of a record of cbRecord bytes, at most the
// whole record; a size of 0 or less copies nothing.
inline void CopyRecordOut(void* pvDest, const void* pvRecord, std::size_t cbRecord, LONG lSize) {
  if (lSize <= 0) return;
  std::memcpy(pvDest, pvRecord, static_cast<std::size_t>(lSize) < cbRecord ? static_cast<std::size_t>(lSize) : cbRecord);
}
