// Global blocks as one heap allocation each: a small header, then the bytes.
// The handle is the header. Live blocks are kept in a list, so that a handle
// or an address is only believed when it names a live block: GlobalHandle
// finds the block whose bytes start at the address (there are a few blocks
// alive at a time, so the walk is short). One lock guards the list and the
// blocks' headers: objects on different threads allocate at the same time.
//
// Large blocks (a megabyte to 64 MB) are kept when freed, up to 64 MB in all,
// and handed out again to a request they fit: the C library maps a block that
// large afresh (or trims its heap after it), so that without this every page
// of a frame's working blocks could be faulted in and zeroed again for every
// frame (an HD single-strip LZW TIFF: 6,200 page faults, about half its read
// time, in some processes and not in others, as the library's thresholds
// moved with what the process had freed before).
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
  DWORD cbCapacity;  // bytes after the header: cbSize, or more for a kept block handed out again
};

namespace {
GLOBALBLOCK* g_pFirstBlock;  // guarded by the platform's lock, as is every block's header

constexpr DWORD kKeepMin = 1u << 20;   // smaller blocks are freed: the library reuses them well
constexpr DWORD kKeepAll = 64u << 20;  // capacity kept in all, at most
constexpr int kKept = 4;               // blocks kept, at most (a frame and a decoder's working blocks)
GLOBALBLOCK* g_rgpKept[kKept];         // guarded by the platform's lock; the newest first
DWORD g_cbKept;                        // their capacities' sum
bool g_fKeepNoMore;                    // set as the module is unloaded

// The kept blocks go back to the library when the module is unloaded (or the
// process ends), and later frees are not kept. No lock: nothing runs in the
// module by then (and at a process's end a thread killed holding it would
// never let it go).
struct KEPTBLOCKS {
  ~KEPTBLOCKS() {
    for (GLOBALBLOCK*& p : g_rgpKept) {
      std::free(p);
      p = nullptr;
    }
    g_cbKept = 0;
    g_fKeepNoMore = true;
  }
} g_keptBlocks;

// Takes out the kept block that fits dwBytes best, if one does wasting under
// a quarter of itself; null if none.
GLOBALBLOCK* TakeKept(DWORD dwBytes) {
  int iBest = -1;
  for (int i = 0; i < kKept; i++) {
    const GLOBALBLOCK* p = g_rgpKept[i];
    if (p != nullptr && p->cbCapacity >= dwBytes && p->cbCapacity - dwBytes <= p->cbCapacity / 4 &&
        (iBest < 0 || p->cbCapacity < g_rgpKept[iBest]->cbCapacity))
      iBest = i;
  }
  if (iBest < 0) return nullptr;
  GLOBALBLOCK* p = g_rgpKept[iBest];
  g_cbKept -= p->cbCapacity;
  for (int i = iBest; i + 1 < kKept; i++) g_rgpKept[i] = g_rgpKept[i + 1];
  g_rgpKept[kKept - 1] = nullptr;
  return p;
}

// Keeps a freed block, newest, if its size is in the kept range; the oldest
// kept blocks make room. rgpFree gets the blocks to free (the one given, when
// it is not kept), then null.
void Keep(GLOBALBLOCK* h, GLOBALBLOCK* (&rgpFree)[kKept + 1]) {
  int cFree = 0;
  if (h->cbCapacity < kKeepMin || h->cbCapacity > kKeepAll || g_fKeepNoMore) {
    rgpFree[cFree++] = h;
  } else {
    for (int i = kKept - 1; i >= 0; i--) {
      if (g_rgpKept[i] != nullptr && (i == kKept - 1 || g_cbKept + h->cbCapacity > kKeepAll)) {
        g_cbKept -= g_rgpKept[i]->cbCapacity;
        rgpFree[cFree++] = g_rgpKept[i];
        g_rgpKept[i] = nullptr;
      }
    }
    for (int i = kKept - 1; i > 0; i--) g_rgpKept[i] = g_rgpKept[i - 1];
    g_rgpKept[0] = h;
    g_cbKept += h->cbCapacity;
  }
  rgpFree[cFree] = nullptr;
}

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
  HGLOBAL h = nullptr;
  if (dwBytes >= kKeepMin) {
    OsLockGuard lock;
    h = TakeKept(dwBytes);
  }
  if (h == nullptr) {
    // A zero-byte block still gets an address of its own.
    void* pv = std::malloc(sizeof(GLOBALBLOCK) + (dwBytes ? dwBytes : 1));
    if (pv == nullptr) return nullptr;
    h = static_cast<HGLOBAL>(pv);
    h->cbCapacity = dwBytes;
  }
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
    h->cbCapacity = dwBytes;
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
  GLOBALBLOCK* rgpFree[kKept + 1];
  {
    OsLockGuard lock;
    if (!IsBlock(hMem)) return hMem;
    Unlink(hMem);
    Keep(hMem, rgpFree);
  }
  for (int i = 0; rgpFree[i] != nullptr; i++) std::free(rgpFree[i]);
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
