// Global blocks as one heap allocation each: a small header, then the bytes.
// The handle is the header. Live blocks are kept in a list, so that a handle
// or an address is only believed when it names a live block: GlobalHandle
// finds the block whose bytes start at the address (there are a few blocks
// alive at a time, so the walk is short). One lock guards the list and the
// blocks' headers: objects on different threads allocate at the same time.
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>

#include "platform/faults.h"
#include "platform/oslock.h"

struct alignas(16) GLOBALBLOCK {
  GLOBALBLOCK* pPrev;
  GLOBALBLOCK* pNext;
  DWORD cbSize;
  DWORD cLock;
};

namespace {
GLOBALBLOCK* g_pFirstBlock;  // guarded by the platform's lock, as is every block's header

BYTE* BlockBytes(HGLOBAL h) { return reinterpret_cast<BYTE*>(h) + sizeof(GLOBALBLOCK); }

bool IsBlock(HGLOBAL h) {
  for (GLOBALBLOCK* p = g_pFirstBlock; p != nullptr; p = p->pNext)
    if (p == h) return true;
  return false;
}

void Link(HGLOBAL h) {
  h->pPrev = nullptr;
  h->pNext = g_pFirstBlock;
  if (g_pFirstBlock != nullptr) g_pFirstBlock->pPrev = h;
  g_pFirstBlock = h;
}

void Unlink(HGLOBAL h) {
  if (h->pPrev != nullptr) h->pPrev->pNext = h->pNext;
  else g_pFirstBlock = h->pNext;
  if (h->pNext != nullptr) h->pNext->pPrev = h->pPrev;
}
}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes) {
  if (PlatformShouldFail(SVC_ALLOC)) return nullptr;
  // A zero-byte block still gets an address of its own.
  void* pv = std::malloc(sizeof(GLOBALBLOCK) + (dwBytes ? dwBytes : 1));
  if (pv == nullptr) return nullptr;
  HGLOBAL h = static_cast<HGLOBAL>(pv);
  h->cbSize = dwBytes;
  h->cLock = 0;
  if (uFlags & GMEM_ZEROINIT) std::memset(BlockBytes(h), 0, dwBytes);
  {
    OsLockGuard lock;
    Link(h);
  }
  g_cLiveBlocks++;
  return h;
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT uFlags) {
  DWORD cbOld;
  {
    OsLockGuard lock;
    if (!IsBlock(hMem)) return nullptr;
    if (PlatformShouldFail(SVC_ALLOC)) return nullptr;
    cbOld = hMem->cbSize;
    Unlink(hMem);
  }
  // Out of the list, the block is this caller's alone: the copy runs
  // without the lock.
  void* pv = std::realloc(hMem, sizeof(GLOBALBLOCK) + (dwBytes ? dwBytes : 1));
  HGLOBAL h = pv != nullptr ? static_cast<HGLOBAL>(pv) : hMem;
  if (pv != nullptr) {
    h->cbSize = dwBytes;
    h->cLock = 0;
    if ((uFlags & GMEM_ZEROINIT) && dwBytes > cbOld) std::memset(BlockBytes(h) + cbOld, 0, dwBytes - cbOld);
  }
  OsLockGuard lock;
  Link(h);
  return pv != nullptr ? h : nullptr;
}

LPVOID GlobalLock(HGLOBAL hMem) {
  OsLockGuard lock;
  if (!IsBlock(hMem)) return nullptr;
  hMem->cLock++;
  return BlockBytes(hMem);
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  OsLockGuard lock;
  if (!IsBlock(hMem) || hMem->cLock == 0) return FALSE;
  hMem->cLock--;
  return hMem->cLock != 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  {
    OsLockGuard lock;
    if (!IsBlock(hMem)) return hMem;
    Unlink(hMem);
  }
  std::free(hMem);
  g_cLiveBlocks--;
  return nullptr;
}

HGLOBAL GlobalHandle(LPCVOID lpMem) {
  OsLockGuard lock;
  for (GLOBALBLOCK* p = g_pFirstBlock; p != nullptr; p = p->pNext)
    if (BlockBytes(p) == lpMem) return p;
  return nullptr;
}

DWORD GlobalSize(HGLOBAL hMem) {
  OsLockGuard lock;
  return IsBlock(hMem) ? hMem->cbSize : 0;
}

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
