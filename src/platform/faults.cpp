// Call counters and the fault switch. Plain variables: the handler has no
// threads of its own and the tests drive it from one thread.
#include "platform/faults.h"

long g_rgcPlatformCalls[SVC_COUNT];
long g_rgnPlatformFailAt[SVC_COUNT];

long g_cLiveBlocks;
long g_cOpenFiles;
long g_cLiveObjects;
long g_cFileOpens;

void PlatformFailNth(PLATFORMSERVICE svc, long n) { g_rgnPlatformFailAt[svc] = n > 0 ? g_rgcPlatformCalls[svc] + n : 0; }

void PlatformResetFaults() {
  for (int i = 0; i < SVC_COUNT; i++) {
    g_rgcPlatformCalls[i] = 0;
    g_rgnPlatformFailAt[i] = 0;
  }
}

long PlatformCallCount(PLATFORMSERVICE svc) { return g_rgcPlatformCalls[svc]; }

long PlatformLiveBlocks() { return g_cLiveBlocks; }
long PlatformOpenFiles() { return g_cOpenFiles; }
long PlatformLiveObjects() { return g_cLiveObjects; }
long PlatformFileOpens() { return g_cFileOpens; }
