// The system's threads over POSIX threads.
#include "platform/osthread.h"

#include <pthread.h>

#include <cstring>

// Starts and joins POSIX threads, carrying each pthread_t as raw bytes inside an OSTHREAD, which
// must therefore be large enough.
static_assert(sizeof(pthread_t) <= sizeof(OSTHREAD));

namespace {
void* ThreadEntry(void* pv) {
  const OSTHREADSTART* pstart = static_cast<const OSTHREADSTART*>(pv);
  pstart->pfn(pstart->pv);
  return nullptr;
}
}  // namespace

bool OsStartThread(OSTHREADSTART* pstart, OSTHREAD* pthread) {
  pthread_t tid;
  if (pthread_create(&tid, nullptr, ThreadEntry, pstart) != 0) return false;
  *pthread = 0;
  // Where pthread_t is narrower, the remaining bytes stay zero.
  std::memcpy(pthread, &tid, sizeof(tid));
  return true;
}

void OsJoinThread(OSTHREAD thread) {
  pthread_t tid;
  std::memcpy(&tid, &thread, sizeof(tid));
  // Join each thread once only: afterwards its id is no longer valid.
  pthread_join(tid, nullptr);
}
