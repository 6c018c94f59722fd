// The platform's lock over a POSIX mutex, ready before any constructor runs.
#include "platform/oslock.h"

#include <pthread.h>

namespace {
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
}  // namespace

void OsAcquireLock() { pthread_mutex_lock(&g_mutex); }
void OsReleaseLock() { pthread_mutex_unlock(&g_mutex); }
