// The read-ahead worker and its hand-over.
#include "readahead.h"

#include <cstring>

#include "pictrain/host.h"
#include "../pictrain/dibconvert.h"

namespace {

// Frame lPos's format and bits into the slot: the module decodes it on the
// first ReadFormat and serves the rest from its cache.
HRESULT ReadSlot(IAVIStream* pstream, LONG lPos, FrameSlot* pslot) {
  return pictrain::ReadFrame(pstream, lPos, &pslot->rgbFormat, &pslot->rgbBits);
}

// Frames the module passes on as their files store them (BMP run-length
// and bit-field frames, 16-bit pixels) made uncompressed frames of 8, 24 or
// 32 bits by the conversions the pictrain tool uses; other frames stay as
// they are. False with *pstrWhy when there is no conversion.
bool Uncompress(FrameSlot* pslot, std::string* pstrWhy) {
  BITMAPINFOHEADER bih;
  std::memcpy(&bih, pslot->rgbFormat.data(), sizeof(bih));
  if (bih.biCompression == BI_RGB && (bih.biBitCount == 8 || bih.biBitCount == 24 || bih.biBitCount == 32))
    return true;
  FrameData fd;
  fd.bih = bih;
  fd.rgbFormat = std::move(pslot->rgbFormat);
  fd.rgbBits = std::move(pslot->rgbBits);
  const bool fDone = ConvertForFormat(UncompressedRules(), Dither::kNone, &fd, pstrWhy);
  pslot->rgbFormat = std::move(fd.rgbFormat);
  pslot->rgbBits = std::move(fd.rgbBits);
  return fDone;
}

}  // namespace

ReadAhead::ReadAhead(IAVIStream* pstream, std::int64_t cFrames, ReasonFn fnReason)
    : m_pstream(pstream), m_cFrames(cFrames), m_fnReason(std::move(fnReason)), m_thread([this] { Work(); }) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fStop = true;
  }
  m_cv.notify_all();
  m_thread.join();
}

const FrameSlot& ReadAhead::Peek(std::int64_t n) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (n != m_nBase) {
    m_uGeneration++;
    while (!m_rgReady.empty()) {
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
    const std::int64_t n = m_nWant;
    const std::uint64_t uGeneration = m_uGeneration;
    FrameSlot slot;
    if (!m_rgFree.empty()) {
      slot = std::move(m_rgFree.back());
      m_rgFree.pop_back();
    }
    lock.unlock();
    slot.n = n;
    slot.hr = ReadSlot(m_pstream, static_cast<LONG>(n), &slot);
    slot.strReason = FAILED(slot.hr) ? m_fnReason(n, slot.hr) : std::string();
    if (SUCCEEDED(slot.hr) && !Uncompress(&slot, &slot.strReason)) slot.hr = AVIERR_BADFORMAT;
    lock.lock();
    if (uGeneration != m_uGeneration) {
      m_rgFree.push_back(std::move(slot));
      continue;
    }
    m_rgReady.push_back(std::move(slot));
    m_nWant = n + 1;
    m_cv.notify_all();
  }
}
