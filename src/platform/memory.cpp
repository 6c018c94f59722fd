// Global blocks as one heap allocation each: a small header, then the bytes.
// The handle is the header; GlobalHandle steps back from the address to it.
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>

#include "platform/faults.h"

extern long g_cLiveBlocks;
extern long g_cLiveObjects;

struct GLOBALBLOCK {
  DWORD dwMagic;
  DWORD cbSize;
  DWORD cLock;
  DWORD dwPad;  // keeps the bytes 16-byte aligned
};

namespace {
constexpr DWORD kBlockMagic = 0x4B4C4247;  // "GBLK"

BYTE* BlockBytes(HGLOBAL h) { return reinterpret_cast<BYTE*>(h) + sizeof(GLOBALBLOCK); }

bool IsBlock(HGLOBAL h) { return h != nullptr && h->dwMagic == kBlockMagic; }
}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes) {
  if (PlatformShouldFail(SVC_ALLOC)) return nullptr;
  // A zero-byte block still gets an address of its own.
  void* pv = std::malloc(sizeof(GLOBALBLOCK) + (dwBytes ? dwBytes : 1));
  if (pv == nullptr) return nullptr;
  HGLOBAL h = static_cast<HGLOBAL>(pv);
  h->dwMagic = kBlockMagic;
  h->cbSize = dwBytes;
  h->cLock = 0;
  h->dwPad = 0;
  if (uFlags & GMEM_ZEROINIT) std::memset(BlockBytes(h), 0, dwBytes);
  g_cLiveBlocks++;
  return h;
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT uFlags) {
  if (!IsBlock(hMem)) return nullptr;
  if (PlatformShouldFail(SVC_ALLOC)) return nullptr;
  DWORD cbOld = hMem->cbSize;
  void* pv = std::realloc(hMem, sizeof(GLOBALBLOCK) + (dwBytes ? dwBytes : 1));
  if (pv == nullptr) return nullptr;
  HGLOBAL h = static_cast<HGLOBAL>(pv);
  h->cbSize = dwBytes;
  h->cLock = 0;
  if ((uFlags & GMEM_ZEROINIT) && dwBytes > cbOld) std::memset(BlockBytes(h) + cbOld, 0, dwBytes - cbOld);
  return h;
}

LPVOID GlobalLock(HGLOBAL hMem) {
  if (!IsBlock(hMem)) return nullptr;
  hMem->cLock++;
  return BlockBytes(hMem);
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  if (!IsBlock(hMem) || hMem->cLock == 0) return FALSE;
  hMem->cLock--;
  return hMem->cLock != 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (!IsBlock(hMem)) return hMem;
  hMem->dwMagic = 0;
  std::free(hMem);
  g_cLiveBlocks--;
  return nullptr;
}

HGLOBAL GlobalHandle(LPCVOID lpMem) {
  if (lpMem == nullptr) return nullptr;
  HGLOBAL h = reinterpret_cast<HGLOBAL>(const_cast<BYTE*>(static_cast<const BYTE*>(lpMem)) - sizeof(GLOBALBLOCK));
  return IsBlock(h) ? h : nullptr;
}

DWORD GlobalSize(HGLOBAL hMem) { return IsBlock(hMem) ? hMem->cbSize : 0; }

void hmemcpy(void* lpDest, const void* lpSrc, LONG cb) {
  if (cb > 0) std::memmove(lpDest, lpSrc, static_cast<std::size_t>(cb));
}

void* PlatformAllocObject(std::size_t cb) {
  if (PlatformShouldFail(SVC_ALLOC)) return nullptr;
  void* pv = std::malloc(cb);
  if (pv != nullptr) g_cLiveObjects++;
  return pv;
}

void PlatformFreeObject(void* pv) {
  if (pv == nullptr) return;
  std::free(pv);
  g_cLiveObjects--;
}
