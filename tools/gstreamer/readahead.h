// Frames read through the module one step ahead of the element that
// pushes them: a worker thread reads frame n + 1 (the module decodes it and
// copies it out, into the buffer to be pushed where it can) while the
// streaming thread pushes frame n. Only the worker calls the handler
// object once it runs, so the object is never used from two threads at
// once. How a frame is read is the element's (a ReadFn); this class keeps
// the order, the restarts after a seek and the hand-over.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pictrain/pictrain.h"

// GLib defines TRUE and FALSE as macros; the module's header declares them
// as constants, so it comes first.
#include <gst/gst.h>

// Drops a reference on a buffer.
struct BufferUnref {
  void operator()(GstBuffer* pbuf) const { gst_buffer_unref(pbuf); }
};

// One frame as the stream handed it out, or its failure.
struct FrameSlot {
  std::int64_t n = -1;
  HRESULT hr = AVIERR_OK;
  std::string strReason;       // for a failure: why, in plain words
  std::vector<BYTE> rgbFormat;  // its BITMAPINFOHEADER and colours
  std::vector<BYTE> rgbBits;    // its bits as Read hands them, when not in pbuf
  std::unique_ptr<GstBuffer, BufferUnref> pbuf;  // the buffer to push, when the frame was read straight into it
};

class ReadAhead {
 public:
  // fnRead reads frame n into the slot (its n set; its buffers those of an
  // earlier frame, to be reused), setting hr and, for a failure, the
  // reason; it runs on the worker.
  using ReadFn = std::function<void(std::int64_t n, FrameSlot* pslot)>;
  ReadAhead(std::int64_t cFrames, ReadFn fnRead);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();  // stops and joins the worker

  // Frame n (0 <= n < cFrames), waiting for it; a frame that is not the
  // one expected next (after a seek) starts the reading again from n. The
  // slot stays valid until Pop; its buffer may be taken (pbuf.release()).
  FrameSlot& Peek(std::int64_t n);
  // Done with the frame Peek gave.
  void Pop();

 private:
  void Work();

  static constexpr std::size_t kcAhead = 2;  // frames read ahead, each a whole frame in memory
  const std::int64_t m_cFrames;
  ReadFn m_fnRead;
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
