// The ordered worker pool.
#include "jobs.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

unsigned CoreCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned c = std::thread::hardware_concurrency();
  return c != 0 ? c : 1;
}

std::size_t RunInOrder(std::size_t c, unsigned cThreads, const std::function<void(std::size_t, unsigned)>& pfnWork,
                       const std::function<bool(std::size_t)>& pfnDone, const std::function<bool()>& pfnStop) {
  if (cThreads <= 1 || c <= 1) {
    for (std::size_t i = 0; i < c; i++) {
      if (pfnStop()) return i;
      pfnWork(i, 0);
      if (!pfnDone(i)) return i + 1;
    }
    return c;
  }
  if (cThreads > c) cThreads = static_cast<unsigned>(c);

  std::mutex mutex;
  std::condition_variable cvDone;
  std::vector<char> rgfDone(c, 0);
  std::atomic<std::size_t> iNext{0};
  std::atomic<bool> fHalt{false};
  // A worker runs ahead of the reporting thread by at most this many frames,
  // so that a stop leaves little work under way.
  const std::size_t cAhead = static_cast<std::size_t>(cThreads) * 4;
  std::size_t iReported = 0;  // guarded by mutex
  std::condition_variable cvRoom;

  auto worker = [&](unsigned iThread) {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex);
        cvRoom.wait(lock, [&] { return fHalt.load() || iNext.load() < iReported + cAhead; });
        if (fHalt.load()) return;
        i = iNext.fetch_add(1);
        if (i >= c) return;
      }
      pfnWork(i, iThread);
      {
        std::lock_guard<std::mutex> lock(mutex);
        rgfDone[i] = 1;
      }
      cvDone.notify_all();
    }
  };
  std::vector<std::thread> rgthread;
  for (unsigned iThread = 0; iThread < cThreads; iThread++) rgthread.emplace_back(worker, iThread);

  std::size_t cReported = 0;
  while (cReported < c) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Woken at least every 10 ms to ask pfnStop: a signal handler cannot
      // wake a condition variable, and a stop should not wait long.
      cvDone.wait_for(lock, std::chrono::milliseconds(10), [&] { return rgfDone[cReported] != 0; });
      if (rgfDone[cReported] == 0) {
        lock.unlock();
        if (pfnStop()) break;
        continue;
      }
    }
    const bool fGoOn = pfnDone(cReported);
    cReported++;
    {
      std::lock_guard<std::mutex> lock(mutex);
      iReported = cReported;
    }
    cvRoom.notify_all();
    if (!fGoOn || pfnStop()) break;
  }
  fHalt = true;
  cvRoom.notify_all();
  for (std::thread& thread : rgthread) thread.join();
  return cReported;
}
