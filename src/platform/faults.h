// Accounting and fault injection for tests. Every platform service that can
// fail counts its calls; a test arms one service so that its N-th call from
// now fails, then checks the result code and that nothing was left behind.
#pragma once

enum PLATFORMSERVICE {
  SVC_ALLOC,  // GlobalAlloc, GlobalReAlloc and the heap objects of the server
  SVC_OPEN,   // mmioOpen, by name or over memory
  SVC_READ,   // mmioRead
  SVC_WRITE,  // mmioWrite
  SVC_SEEK,   // mmioSeek
  SVC_FLUSH,  // mmioFlush, and the flush inside mmioClose of a file opened for writing
  SVC_MOVE,   // MoveFileEx
  SVC_COUNT
};

// Arms svc so that its n-th call from now (1 = the next one) fails; 0 disarms.
void PlatformFailNth(PLATFORMSERVICE svc, long n);
// Disarms every service and sets every call count to 0.
void PlatformResetFaults();
// Calls of svc since the last reset.
long PlatformCallCount(PLATFORMSERVICE svc);
// True when this call of svc is to fail; counts the call. For the services;
// inline, as it stands in front of every one-byte read.
extern long g_rgcPlatformCalls[SVC_COUNT];
extern long g_rgnPlatformFailAt[SVC_COUNT];
inline bool PlatformShouldFail(PLATFORMSERVICE svc) {
  const long n = ++g_rgcPlatformCalls[svc];
  return g_rgnPlatformFailAt[svc] != 0 && n == g_rgnPlatformFailAt[svc];
}

// Live global blocks, open file handles and heap objects.
long PlatformLiveBlocks();
long PlatformOpenFiles();
long PlatformLiveObjects();
// Opens by name since the process started (memory files not counted).
long PlatformFileOpens();
