// Frames read through the module one step ahead of the element that
// pushes them: a worker thread reads frame n + 1 (the module decodes it and
// copies it out) while the streaming thread turns frame n into a buffer.
// Only the worker calls the stream once it runs, so the handler object is
// never used from two threads at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pictrain/pictrain.h"

// One frame as the stream handed it out, or its failure.
struct FrameSlot {
  std::int64_t n = -1;
  HRESULT hr = AVIERR_OK;
  std::string strReason;       // for a failure: why, in plain words
  std::vector<BYTE> rgbFormat;  // its BITMAPINFOHEADER and colours
  std::vector<BYTE> rgbBits;
};

class ReadAhead {
 public:
  // fnReason tells why frame n failed with hr; it runs on the worker.
  using ReasonFn = std::function<std::string(std::int64_t n, HRESULT hr)>;
  ReadAhead(IAVIStream* pstream, std::int64_t cFrames, ReasonFn fnReason);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();  // stops and joins the worker

  // Frame n (0 <= n < cFrames), waiting for it; a frame that is not the
  // one expected next (after a seek) starts the reading again from n. The
  // slot stays valid until Pop.
  const FrameSlot& Peek(std::int64_t n);
  // Done with the frame Peek gave.
  void Pop();

 private:
  void Work();

  static constexpr std::size_t kcAhead = 2;  // frames read ahead, each a whole frame in memory
  IAVIStream* m_pstream;
  const std::int64_t m_cFrames;
  ReasonFn m_fnReason;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<FrameSlot> m_rgReady;  // frames m_nBase, m_nBase + 1, ... in order
  std::vector<FrameSlot> m_rgFree;  // spent slots, their buffers kept for the next frames
  std::int64_t m_nBase = 0;         // the frame the element wants next
  std::int64_t m_nWant = 0;         // the frame the worker reads next
  std::uint64_t m_uGeneration = 0;  // moved on by every restart; a read of an older one is dropped
  bool m_fStop = false;
  std::thread m_thread;
};
