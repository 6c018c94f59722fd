// The read-ahead worker and its hand-over.
#include "readahead.h"

// A worker thread fills slots through m_fnRead while the streaming thread takes them in order:
// Peek waits for the front slot, and Pop recycles it and wakes the worker. m_mutex guards the
// queues and counters but is released during the read itself, so a slow read blocks neither Pop
// nor a restart.
ReadAhead::ReadAhead(std::int64_t cFrames, ReadFn fnRead)
    : m_cFrames(cFrames), m_fnRead(std::move(fnRead)), m_thread([this] { Work(); }) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fStop = true;
  }
  m_cv.notify_all();
  m_thread.join();
}

FrameSlot& ReadAhead::Peek(std::int64_t n) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (n != m_nBase) {
    m_uGeneration++;
    while (!m_rgReady.empty()) {
      m_rgReady.front().pbuf.reset();
      m_rgFree.push_back(std::move(m_rgReady.front()));
      m_rgReady.pop_front();
    }
    m_nBase = m_nWant = n;
    m_cv.notify_all();
  }
  m_cv.wait(lock, [this] { return !m_rgReady.empty(); });
  return m_rgReady.front();
}

void ReadAhead::Pop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rgReady.front().pbuf.reset();  // not pushed (a failure, or left at a seek)
    m_rgFree.push_back(std::move(m_rgReady.front()));
    m_rgReady.pop_front();
    m_nBase++;
  }
  m_cv.notify_all();
}

void ReadAhead::Work() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_cv.wait(lock, [this] { return m_fStop || (m_rgReady.size() < kcAhead && m_nWant < m_cFrames); });
    if (m_fStop) return;
    // m_nWant moves on only after the read is accepted, so a restart meanwhile can set it freely.
    const std::int64_t n = m_nWant;
    const std::uint64_t uGeneration = m_uGeneration;
    FrameSlot slot;
    if (!m_rgFree.empty()) {
      slot = std::move(m_rgFree.back());
      m_rgFree.pop_back();
    }
    lock.unlock();
    slot.n = n;
    slot.hr = AVIERR_OK;
    slot.strReason.clear();
    slot.pbuf.reset();
    m_fnRead(n, &slot);
    lock.lock();
    // Peek(10) during a read of frame 5 raises the generation, so frame 5 is dropped here and
    // m_nWant stays 10.
    if (uGeneration != m_uGeneration) {
      m_rgFree.push_back(std::move(slot));
      continue;
    }
    m_rgReady.push_back(std::move(slot));
    m_nWant = n + 1;
    m_cv.notify_all();
  }
}
