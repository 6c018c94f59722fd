// The system's threads, as the platform's worker service uses them: start
// one, wait for it to end. One implementation per system beside this header
// (posix/osthread.cpp; the Win32 build offers none yet, win32/osthread.cpp).
#pragma once

#include <cstdint>

// What a thread runs, and the argument it is given: held by the caller
// from the start until the thread has been joined.
using OSTHREADPROC = void (*)(void* pv);
struct OSTHREADSTART {
  OSTHREADPROC pfn;
  void* pv;
};
// A thread of the system, while it runs or until it is joined.
using OSTHREAD = std::uintptr_t;

// Starts pstart->pfn(pstart->pv) on a new thread; false when the system
// gives none (then nothing runs).
bool OsStartThread(OSTHREADSTART* pstart, OSTHREAD* pthread);
// Waits for the thread to end and releases what the system held for it.
void OsJoinThread(OSTHREAD thread);
