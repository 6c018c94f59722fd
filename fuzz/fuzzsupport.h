// What every fuzz target checks: the reader returns one of its documented
// codes, leaves no file open and no block behind, and a success holds
// cbData = biSizeImage <= cbDataBuffer and cbFormat <= cbFormatBuffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "frames/frame.h"

using FUZZREADER = HRESULT (*)(HMMIO, CFrameBuffers*);

// Runs pfnRead over the input as a memory file; aborts on a broken rule.
void FuzzReader(FUZZREADER pfnRead, const std::uint8_t* pb, std::size_t cb, std::initializer_list<HRESULT> allowed);

// Aborts with a message.
[[noreturn]] void FuzzFail(const char* szWhy);
