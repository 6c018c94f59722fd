// libimagequant at speed 8: its palettes are the best of the quantisers
// measured here at a fraction of the time of its slower speeds (see
// bench/README.md); the pixels are mapped to the palette by quantise.cpp.
#include "liqpalette.h"

#include <dlfcn.h>
#include <libimagequant.h>

#include <cstdint>
#include <new>

namespace {

constexpr int kSpeed = 8;

bool (*g_pfnStop)() = nullptr;

// libimagequant asks this between the steps of making a palette; 0 has it
// give up (liq_image_quantize then fails), so a stop does not wait for it.
int OnProgress(float, void*) { return g_pfnStop != nullptr && g_pfnStop() ? 0 : 1; }

// libimagequant runs its loops on OpenMP threads; pictrain already runs a
// frame on each core (-j), and OpenMP's threads on top of them only spin
// against each other (a 1080p palette took 0.7 s so instead of 0.1). So
// each thread that asks for a palette asks OpenMP for one thread, through
// the OpenMP runtime libimagequant brought in (looked up, not linked: it
// is libimagequant's choice, and absent from a build without OpenMP).
void OneOpenMpThreadHere() {
  using SetThreads = void (*)(int);
  static const auto pfn = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
  if (pfn != nullptr) pfn(1);
}

liq_attr* NewAttributes() {
  liq_attr* pattr = liq_attr_create();
  if (pattr == nullptr) return nullptr;
  liq_attr_set_progress_callback(pattr, OnProgress, nullptr);
  if (liq_set_max_colors(pattr, 256) != LIQ_OK || liq_set_speed(pattr, kSpeed) != LIQ_OK ||
      liq_set_quality(pattr, 0, 100) != LIQ_OK) {
    liq_attr_destroy(pattr);
    return nullptr;
  }
  return pattr;
}

// The pixels as libimagequant takes them: RGBA, opaque, rows together;
// with nStep 2, one pixel in four (every other row, and every other pixel
// of it, the rows staggered so that a line one pixel thin either way is
// still met), *pcx and *pcy the sample's size.
bool ToRgba(const BYTE* pb, int cx, int cy, std::size_t cbStride, int cbPixel, int nStep, std::vector<std::uint8_t>* prgb,
            int* pcx, int* pcy) {
  *pcx = nStep == 1 ? cx : cx / nStep;
  *pcy = nStep == 1 ? cy : cy / nStep;
  try {
    prgb->resize(static_cast<std::size_t>(*pcx) * static_cast<std::size_t>(*pcy) * 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::size_t cbStep = static_cast<std::size_t>(cbPixel) * static_cast<std::size_t>(nStep);
  std::uint8_t* pOut = prgb->data();
  for (int y = 0; y < *pcy; y++) {
    const BYTE* p = pb + static_cast<std::size_t>(y) * static_cast<std::size_t>(nStep) * cbStride +
                    static_cast<std::size_t>(y % nStep) * static_cast<std::size_t>(cbPixel);
    for (int x = 0; x < *pcx; x++, p += cbStep, pOut += 4) pOut[0] = p[2], pOut[1] = p[1], pOut[2] = p[0], pOut[3] = 255;
  }
  return true;
}

void FromLiq(const liq_palette* ppal, std::vector<RGBQUAD>* prgrgb) {
  prgrgb->clear();
  for (unsigned i = 0; i < ppal->count && i < 256; i++) {
    RGBQUAD rgb{};
    rgb.rgbRed = ppal->entries[i].r, rgb.rgbGreen = ppal->entries[i].g, rgb.rgbBlue = ppal->entries[i].b;
    prgrgb->push_back(rgb);
  }
}

}  // namespace

void SetLiqStop(bool (*pfn)()) { g_pfnStop = pfn; }

// A frame of a quarter of a million pixels or more gives libimagequant one
// pixel in four: its histogram, most of its time, is then a quarter of the
// work, and the palettes serve the whole frame as well (the refinement
// after it, and the entries left unused filled, look at the frame; the
// PSNRs in bench/README.md).
bool LiqFramePalette(const BYTE* pb, int cx, int cy, std::size_t cbStride, int cbPixel, std::vector<RGBQUAD>* prgrgb) {
  OneOpenMpThreadHere();
  const bool fSample = static_cast<std::uint64_t>(cx) * static_cast<std::uint64_t>(cy) >= 1u << 18 && cx >= 64 && cy >= 64;
  std::vector<std::uint8_t> rgbRgba;
  int cxImage = 0, cyImage = 0;
  if (!ToRgba(pb, cx, cy, cbStride, cbPixel, fSample ? 2 : 1, &rgbRgba, &cxImage, &cyImage)) return false;
  liq_attr* pattr = NewAttributes();
  if (pattr == nullptr) return false;
  bool fOk = false;
  if (liq_image* pimage = liq_image_create_rgba(pattr, rgbRgba.data(), cxImage, cyImage, 0)) {
    liq_result* presult = nullptr;
    if (liq_image_quantize(pimage, pattr, &presult) == LIQ_OK && presult != nullptr) {
      FromLiq(liq_get_palette(presult), prgrgb);
      fOk = !prgrgb->empty();
      liq_result_destroy(presult);
    }
    liq_image_destroy(pimage);
  }
  liq_attr_destroy(pattr);
  return fOk;
}

struct LiqSequencePalette::State {
  liq_attr* pattr = nullptr;
  liq_histogram* phist = nullptr;
};

LiqSequencePalette::LiqSequencePalette() : m_pstate(new (std::nothrow) State) {
  if (m_pstate == nullptr) return;
  m_pstate->pattr = NewAttributes();
  if (m_pstate->pattr != nullptr) m_pstate->phist = liq_histogram_create(m_pstate->pattr);
}

LiqSequencePalette::~LiqSequencePalette() {
  if (m_pstate == nullptr) return;
  if (m_pstate->phist != nullptr) liq_histogram_destroy(m_pstate->phist);
  if (m_pstate->pattr != nullptr) liq_attr_destroy(m_pstate->pattr);
}

bool LiqSequencePalette::Add(std::size_t iFrame, const BYTE* pb, int cx, int cy, std::size_t cbStride, int cbPixel) {
  OneOpenMpThreadHere();
  std::vector<std::uint8_t> rgbRgba;
  int cxImage = 0, cyImage = 0;
  const bool fPixels = m_pstate != nullptr && m_pstate->phist != nullptr &&
                       ToRgba(pb, cx, cy, cbStride, cbPixel, 1, &rgbRgba, &cxImage, &cyImage);
  // The image is made and counted in its turn, under the lock: the
  // histogram is one. The turn passes on whatever happens.
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cvTurn.wait(lock, [&] { return m_iTurn == iFrame; });
  bool fOk = false;
  if (fPixels) {
    liq_image* pimage = liq_image_create_rgba(m_pstate->pattr, rgbRgba.data(), cxImage, cyImage, 0);
    if (pimage != nullptr) {
      fOk = liq_histogram_add_image(m_pstate->phist, m_pstate->pattr, pimage) == LIQ_OK;
      liq_image_destroy(pimage);
    }
  }
  m_iTurn++;
  lock.unlock();
  m_cvTurn.notify_all();
  return fOk;
}

void LiqSequencePalette::Pass(std::size_t iFrame) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cvTurn.wait(lock, [&] { return m_iTurn == iFrame; });
  m_iTurn++;
  lock.unlock();
  m_cvTurn.notify_all();
}

bool LiqSequencePalette::Palette(std::vector<RGBQUAD>* prgrgb) {
  if (m_pstate == nullptr || m_pstate->phist == nullptr) return false;
  OneOpenMpThreadHere();
  std::lock_guard<std::mutex> lock(m_mutex);
  liq_result* presult = nullptr;
  if (liq_histogram_quantize(m_pstate->phist, m_pstate->pattr, &presult) != LIQ_OK || presult == nullptr) return false;
  FromLiq(liq_get_palette(presult), prgrgb);
  liq_result_destroy(presult);
  return !prgrgb->empty();
}
