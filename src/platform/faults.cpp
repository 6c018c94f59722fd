// Call counters and the fault switch of each thread, and the process's live
// counts.
#include "platform/faults.h"

constinit thread_local PLATFORMFAULTS t_PlatformFaults PLATFORM_TLS_MODEL = {};

// Process-wide and zero at start; PlatformResetFaults leaves them alone.
std::atomic<long> g_cLiveBlocks;
std::atomic<long> g_cOpenFiles;
std::atomic<long> g_cLiveObjects;
std::atomic<long> g_cFileOpens;

void PlatformFailNth(PLATFORMSERVICE svc, long n) {
  PLATFORMFAULTS& faults = t_PlatformFaults;
  // Stored as an absolute call number: after 5 calls, n = 2 gives 7, which PlatformShouldFail
  // matches once as the count passes it.
  faults.rgnFailAt[svc] = n > 0 ? faults.rgcCalls[svc] + n : 0;
}

// Kept relative, since WorkerEntry starts a worker's counts at 0.
void PlatformFailNthInWorkers(PLATFORMSERVICE svc, long n) { t_PlatformFaults.rgnWorkerFailAt[svc] = n > 0 ? n : 0; }

// Counts and targets go together: a restarted count could reach an old target again.
void PlatformResetFaults() { t_PlatformFaults = {}; }

long PlatformCallCount(PLATFORMSERVICE svc) { return t_PlatformFaults.rgcCalls[svc]; }

void PlatformSetRandomSource(PLATFORMRANDOM pfnRandom) { t_PlatformFaults.pfnRandom = pfnRandom; }

long PlatformOsCallCount(OSCALL call) { return t_PlatformFaults.rgcOsCalls[call]; }

long PlatformLiveBlocks() { return g_cLiveBlocks.load(); }
long PlatformOpenFiles() { return g_cOpenFiles.load(); }
long PlatformLiveObjects() { return g_cLiveObjects.load(); }
long PlatformFileOpens() { return g_cFileOpens.load(); }
