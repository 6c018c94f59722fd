// Accounting and fault injection for tests. Every platform service that can
// fail counts its calls; a test arms one service so that its N-th call from
// now fails, then checks the result code and that nothing was left behind.
//
// Calls are counted and faults armed per thread: a test that arms a fault
// on its thread sees only its own calls fail, whatever other threads do at
// the same time. The live counts (blocks, files, objects) are the
// process's, kept with atomic operations.
#pragma once

#include <atomic>

#include "platform/types.h"

enum PLATFORMSERVICE {
  SVC_ALLOC,  // GlobalAlloc, GlobalReAlloc and the heap objects of the server
  SVC_OPEN,   // mmioOpen, by name or over memory
  SVC_READ,   // mmioRead
  SVC_WRITE,  // mmioWrite
  SVC_SEEK,   // mmioSeek
  SVC_FLUSH,  // mmioFlush, and the flush inside mmioClose of a file opened for writing
  SVC_MOVE,   // MoveFileEx
  SVC_THREAD, // StartWorker
  SVC_COUNT
};

// Arms svc so that its n-th call from now on this thread (1 = the next one)
// fails; 0 disarms.
void PlatformFailNth(PLATFORMSERVICE svc, long n);
// Arms svc in every worker this thread starts from now on (StartWorker):
// each worker's n-th call of svc (1 = its first) fails; 0 disarms. A worker
// counts its calls apart from the thread that started it, as every thread
// does, so that a walk of the starting thread's calls is never shifted by
// what a worker does.
void PlatformFailNthInWorkers(PLATFORMSERVICE svc, long n);
// Disarms every service (in workers too), sets every call count of this
// thread to 0 and puts back the system's random source.
void PlatformResetFaults();
// Calls of svc on this thread since the last reset.
long PlatformCallCount(PLATFORMSERVICE svc);

// Where GetRandomBytes takes its bytes on this thread, so that a test knows
// the names chosen from them in advance; null puts back the system's
// source (as PlatformResetFaults does).
using PLATFORMRANDOM = void (*)(BYTE* pb, DWORD cb);
void PlatformSetRandomSource(PLATFORMRANDOM pfnRandom);

// The system calls the buffered file services made on this thread since
// the last reset: what their buffering costs, and which files were put on
// the disk (OSCALL_SYNC, mmioFlush with MMIO_COMMIT), for tests to pin.
enum OSCALL { OSCALL_READ, OSCALL_WRITE, OSCALL_SEEK, OSCALL_SYNC, OSCALL_COUNT };
long PlatformOsCallCount(OSCALL call);

// The thread's counts and armed calls. Initial-exec TLS where the loader
// offers it: one load in front of every one-byte read, not a call; the few
// bytes fit the room the loader keeps for libraries opened later.
struct PLATFORMFAULTS {
  long rgcCalls[SVC_COUNT];
  long rgnFailAt[SVC_COUNT];
  long rgcOsCalls[OSCALL_COUNT];
  long rgnWorkerFailAt[SVC_COUNT];  // what the workers this thread starts are armed with
  PLATFORMRANDOM pfnRandom;
};
#if defined(__ELF__)
#define PLATFORM_TLS_MODEL __attribute__((tls_model("initial-exec")))
#else
#define PLATFORM_TLS_MODEL
#endif
extern constinit thread_local PLATFORMFAULTS t_PlatformFaults PLATFORM_TLS_MODEL;

// True when this call of svc is to fail; counts the call. For the services;
// inline, as it stands in front of every one-byte read.
inline bool PlatformShouldFail(PLATFORMSERVICE svc) {
  PLATFORMFAULTS& faults = t_PlatformFaults;
  const long n = ++faults.rgcCalls[svc];
  return faults.rgnFailAt[svc] != 0 && n == faults.rgnFailAt[svc];
}

// Live global blocks, open file handles and heap objects.
long PlatformLiveBlocks();
long PlatformOpenFiles();
long PlatformLiveObjects();
// Opens by name since the process started (memory files not counted).
long PlatformFileOpens();

// The services' own counts behind the four above.
extern std::atomic<long> g_cLiveBlocks;
extern std::atomic<long> g_cOpenFiles;
extern std::atomic<long> g_cLiveObjects;
extern std::atomic<long> g_cFileOpens;
