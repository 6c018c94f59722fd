// Global memory of the platform: blocks asked for by size and flags, locked
// for their address and found again from that address. Sizes are 32-bit; a
// block may be far larger than 64 KB.
#pragma once

#include "platform/types.h"

struct GLOBALBLOCK;
using HGLOBAL = GLOBALBLOCK*;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes);
// Resizes the block, keeping its bytes and zero-filling any added with
// GMEM_ZEROINIT. The block may move: lock the returned handle again.
// Null when it cannot; the old block is then unchanged.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT uFlags);
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
// Null on success, as on the platform.
HGLOBAL GlobalFree(HGLOBAL hMem);
// The block whose locked address is lpMem; null for any other address.
HGLOBAL GlobalHandle(LPCVOID lpMem);
DWORD GlobalSize(HGLOBAL hMem);

// Copies cb bytes; the ranges may cross any 64 KB boundary.
void hmemcpy(void* lpDest, const void* lpSrc, LONG cb);

// Heap objects of the server (class factory, handler object). Counted and
// subject to fault injection like the global blocks.
void* PlatformAllocObject(std::size_t cb);
void PlatformFreeObject(void* pv);
