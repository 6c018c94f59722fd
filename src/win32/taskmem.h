// The task allocator of the 32-bit platform, through which an object hands a
// caller memory that the caller frees (IPersistFile::GetCurFile). A seam of
// plain types: taskmem_os.cpp, the only file here that sees <objbase.h>,
// implements it.
#pragma once

#include <cstddef>

// Null when there is no memory.
void* TaskMemAlloc(std::size_t cb);
