// The lock of the platform's process-wide state (the list of global
// blocks), from the system: a mutex here, an SRW lock or a critical section
// on Win32. One implementation per system beside this header
// (posix/oslock.cpp). Not recursive; held only for a few pointer moves.
#pragma once

void OsAcquireLock();
void OsReleaseLock();

// Holds the lock for a scope.
class OsLockGuard {
 public:
  OsLockGuard() { OsAcquireLock(); }
  ~OsLockGuard() { OsReleaseLock(); }
  OsLockGuard(const OsLockGuard&) = delete;
  OsLockGuard& operator=(const OsLockGuard&) = delete;
};
