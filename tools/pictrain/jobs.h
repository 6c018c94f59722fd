// Frames on every core, results in frame order: workers take frame indices
// in turn, and the calling thread hears of each frame in index order, so
// what it prints is the same for any number of threads.
#pragma once

#include <cstddef>
#include <functional>

// Calls pfnWork(i, iThread) for each i in [0, c) on cThreads threads
// (iThread in [0, cThreads), each thread's own state indexable by it), and
// pfnDone(i) on the calling thread for i = 0, 1, 2, ... once frame i is
// done. pfnDone returning false, or pfnStop returning true, hands out no
// further frames; those under way finish. Returns how many frames pfnDone
// was called for.
std::size_t RunInOrder(std::size_t c, unsigned cThreads, const std::function<void(std::size_t, unsigned)>& pfnWork,
                       const std::function<bool(std::size_t)>& pfnDone, const std::function<bool()>& pfnStop);

// The number of cores this process may run on.
unsigned CoreCount();
