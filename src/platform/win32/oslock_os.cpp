// The platform's lock on Windows: one slim reader/writer lock, taken
// exclusively. oslock.h has plain declarations only, so this file can see
// <windows.h> beside it.
#include <windows.h>

#include "platform/oslock.h"

namespace {
SRWLOCK g_srwlock = SRWLOCK_INIT;
}

void OsAcquireLock() { AcquireSRWLockExclusive(&g_srwlock); }
void OsReleaseLock() { ReleaseSRWLockExclusive(&g_srwlock); }
