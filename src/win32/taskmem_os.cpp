// TaskMemAlloc over the platform's CoTaskMemAlloc. This file includes the
// platform's header and none of ours.
#include <objbase.h>

#include "win32/taskmem.h"

void* TaskMemAlloc(std::size_t cb) { return CoTaskMemAlloc(cb); }
