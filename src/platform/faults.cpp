// Call counters and the fault switch. Plain variables: the handler has no
// threads of its own and the tests drive it from one thread.
#include "platform/faults.h"

namespace {
long g_rgcCalls[SVC_COUNT];
long g_rgnFailAt[SVC_COUNT];
}  // namespace

long g_cLiveBlocks;
long g_cOpenFiles;
long g_cLiveObjects;
long g_cFileOpens;

void PlatformFailNth(PLATFORMSERVICE svc, long n) { g_rgnFailAt[svc] = n > 0 ? g_rgcCalls[svc] + n : 0; }

void PlatformResetFaults() {
  for (int i = 0; i < SVC_COUNT; i++) {
    g_rgcCalls[i] = 0;
    g_rgnFailAt[i] = 0;
  }
}

long PlatformCallCount(PLATFORMSERVICE svc) { return g_rgcCalls[svc]; }

bool PlatformShouldFail(PLATFORMSERVICE svc) {
  g_rgcCalls[svc]++;
  return g_rgnFailAt[svc] != 0 && g_rgcCalls[svc] == g_rgnFailAt[svc];
}

long PlatformLiveBlocks() { return g_cLiveBlocks; }
long PlatformOpenFiles() { return g_cOpenFiles; }
long PlatformLiveObjects() { return g_cLiveObjects; }
long PlatformFileOpens() { return g_cFileOpens; }
