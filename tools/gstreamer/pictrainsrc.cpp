// pictrainsrc: opens the sequence a frame's name belongs to through the
// module and pushes one buffer per frame, timed by the stream's rate. On a
// worker one frame ahead (readahead.h) the module decodes each frame once
// into its own cache (ReadFormat); a frame whose pixels are the pushed
// format's (24 and 32 bits, and 8-bit frames of the 256 greys in order) is
// then copied by the module straight into the buffer to push, top row
// first (ReadFrameTopDown): one decode and one copy. Other frames are
// copied out as they are (Read), made uncompressed where the module passes
// on a file's own coding, and the streaming thread looks their colours up
// into the buffer. Pushed buffers come from pools, so that their memory is
// not faulted in afresh for every frame.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../pictrain/dibconvert.h"
#include "../pictrain/naming.h"
#include "../pictrain/reasons.h"
#include "dibrows.h"
#include "loader.h"
#include "readahead.h"

// GLib defines TRUE and FALSE as macros; the module's header declares them
// as constants, so it comes first.
#include <gst/video/video.h>

#include "location.h"
#include "pictrainsrc.h"

GST_DEBUG_CATEGORY_STATIC(pictrainsrc_debug);
#define GST_CAT_DEFAULT pictrainsrc_debug

namespace {

enum { PROP_0, PROP_LOCATION, PROP_SKIP_BAD_FRAMES };

// How a frame's bits become the buffer's pixels.
enum class Fill {
  kRows,     // the DIB's rows are the buffer's rows, upside down
  kIndices,  // colour indices through the table, to grey or to BGR
};

// One frame's output: its video layout and how to fill it.
struct FrameLayout {
  GstVideoFormat format = GST_VIDEO_FORMAT_UNKNOWN;
  int cx = 0;
  int cy = 0;
  bool fTopDown = false;
  Fill fill = Fill::kRows;
  std::size_t cbStrideDib = 0;
};

// Buffers of one video layout for the worker to read frames into: made for
// the first frame of a layout, made again when the layout changes.
struct WorkerPool {
  GstBufferPool* ppool = nullptr;
  GstVideoInfo vi{};
};

// The open sequence; used by the streaming thread, and by start and stop.
struct SrcState {
  Module* pmodule = nullptr;
  ComRef<IAVIFile> file;
  ComRef<IAVIStream> stream;
  ComRef<IPictrainSequence> seq;      // the same object's own face, for the top-down read
  WorkerPool poolWorker;              // the worker's alone while the read-ahead runs
  FrameNaming naming;
  std::unique_ptr<ReadAhead> pahead;  // the only caller of the stream while it exists
  GstCaps* pcapsCurrent = nullptr;    // under the object lock: caps queries read it
  GstBufferPool* ppool = nullptr;     // buffers of the current caps, used again once downstream lets them go
  bool fGapTold = false;              // the end of the sequence at a gap has been told
};

}  // namespace

struct _GstPictrainSrc {
  GstPushSrc parent;
  // Properties, under the object lock.
  gchar* szLocation;
  gboolean fSkipBadFrames;
  // The sequence's extent and the next frame to push, under the object
  // lock (queries read them from other threads). cFrames is 0 when closed.
  gint64 cFrames;
  guint dwRate;
  guint dwScale;
  gint64 lNext;
  SrcState* pstate;
};

#define gst_pictrain_src_parent_class parent_class
G_DEFINE_TYPE(GstPictrainSrc, gst_pictrain_src, GST_TYPE_PUSH_SRC)

static GstStaticPadTemplate g_srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ BGR, BGRA, GRAY8 }")));

// --- Time and frames ---------------------------------------------------------

// Frame n starts at n * dwScale / dwRate seconds, rounded down to a
// nanosecond; a time belongs to the last frame starting at or before it.
static GstClockTime FrameTime(const GstPictrainSrc* psrc, gint64 n) {
  return gst_util_uint64_scale(static_cast<guint64>(n), static_cast<guint64>(psrc->dwScale) * GST_SECOND,
                               psrc->dwRate);
}

static gint64 FrameAt(const GstPictrainSrc* psrc, GstClockTime t) {
  // The largest n with FrameTime(n) <= t: n * S / R < t + 1, so n is
  // ceil((t + 1) * R / S) - 1 (S = dwScale seconds in nanoseconds).
  const guint64 n = gst_util_uint64_scale_ceil(t + 1, psrc->dwRate, static_cast<guint64>(psrc->dwScale) * GST_SECOND);
  return n == 0 ? 0 : static_cast<gint64>(n - 1);
}

static std::string FrameName(const GstPictrainSrc* psrc, gint64 n) {
  const FrameNaming& naming = psrc->pstate->naming;
  return MakeFrameName(naming, naming.dwFirst + static_cast<std::uint32_t>(n));
}

// Why frame n (or, before the stream opened, the named file) failed with
// hr: the module's own reason when it keeps one, else what the file shows.
static std::string FailureReason(GstPictrainSrc* psrc, const std::string& strName, gint64 n, HRESULT hr) {
  SrcState* pstate = psrc->pstate;
  if (pstate->file.Get() != nullptr && n >= 0) {
    ComRef<IPictrainSequence> seq;
    if (SUCCEEDED(pstate->file->QueryInterface(IID_IPictrainSequence, seq.PutVoid())) && seq.Get() != nullptr) {
      PICTRAINFRAMEINFO* pinfo = new (std::nothrow) PICTRAINFRAMEINFO{};
      if (pinfo != nullptr) {
        pinfo->cbSize = sizeof(PICTRAINFRAMEINFO);
        const HRESULT hrDescribe = seq->DescribeFrame(static_cast<LONG>(n), 0, pinfo, nullptr, nullptr);
        std::string strReason;
        if (hrDescribe != E_NOTIMPL) strReason.assign(pinfo->szReason, strnlen(pinfo->szReason, sizeof(pinfo->szReason)));
        delete pinfo;
        if (!strReason.empty()) return strReason;
      }
    }
  }
  return FrameReadReason(strName, hr, ModuleReason(pstate->file.Get()));
}

// --- Frames to caps ----------------------------------------------------------

// The colours after the header (its biSize checked by LayoutOf).
static const RGBQUAD* Colours(const FrameSlot& slot, unsigned* pcColours) {
  const auto* pbih = reinterpret_cast<const BITMAPINFOHEADER*>(slot.rgbFormat.data());
  const std::size_t ib = pbih->biSize;
  const std::size_t cb = slot.rgbFormat.size() > ib ? slot.rgbFormat.size() - ib : 0;
  const std::size_t c = cb / sizeof(RGBQUAD);
  *pcColours = static_cast<unsigned>(c < 256 ? c : 256);
  return reinterpret_cast<const RGBQUAD*>(slot.rgbFormat.data() + ib);
}

// The output of the frame in slot: BGR, BGRA, or GRAY8 for 8-bit frames
// whose colours are all grey, BGR for the other 8-bit frames. False with
// *pstrWhy for a frame of another kind or whose bits in the slot fall
// short (not looked at with fFormatOnly, or for a frame read into its
// buffer).
static bool LayoutOf(const FrameSlot& slot, FrameLayout* playout, std::string* pstrWhy, bool fFormatOnly = false) {
  const auto* pbih = reinterpret_cast<const BITMAPINFOHEADER*>(slot.rgbFormat.data());
  if (slot.rgbFormat.size() < sizeof(BITMAPINFOHEADER) || pbih->biSize < sizeof(BITMAPINFOHEADER) ||
      pbih->biSize > slot.rgbFormat.size()) {
    *pstrWhy = "the frame's format is shorter than its header";
    return false;
  }
  const LONG cy = pbih->biHeight < 0 ? -pbih->biHeight : pbih->biHeight;
  if (pbih->biWidth <= 0 || cy <= 0 || pbih->biWidth > G_MAXINT / 4) {
    *pstrWhy = "the frame has no pixels";
    return false;
  }
  playout->cx = pbih->biWidth;
  playout->cy = cy;
  playout->fTopDown = pbih->biHeight < 0;
  playout->cbStrideDib = ((static_cast<std::size_t>(pbih->biWidth) * pbih->biBitCount + 31) / 32) * 4;
  if (pbih->biCompression != BI_RGB) {
    *pstrWhy = "a frame with compression " + std::to_string(pbih->biCompression) + " is not handed out as video";
    return false;
  }
  unsigned cColours = 0;
  const RGBQUAD* rgrgb = Colours(slot, &cColours);
  if (pbih->biBitCount != 8 && pbih->biBitCount != 24 && pbih->biBitCount != 32) {
    *pstrWhy = "a frame of " + std::to_string(pbih->biBitCount) + " bits is not handed out as video";
    return false;
  }
  if (!fFormatOnly && slot.pbuf == nullptr && slot.rgbBits.size() / static_cast<std::size_t>(cy) < playout->cbStrideDib) {
    *pstrWhy = "the frame's bits are fewer than its size asks";
    return false;
  }
  switch (pbih->biBitCount) {
    case 24:
      playout->format = GST_VIDEO_FORMAT_BGR;
      return true;
    case 32:
      playout->format = GST_VIDEO_FORMAT_BGRA;
      return true;
    case 8:
      playout->format = PaletteIsGrey(rgrgb, cColours) ? GST_VIDEO_FORMAT_GRAY8 : GST_VIDEO_FORMAT_BGR;
      playout->fill = PaletteIsIdentityGrey(rgrgb, cColours) ? Fill::kRows : Fill::kIndices;
      return true;
    default:
      *pstrWhy = "a frame of " + std::to_string(pbih->biBitCount) + " bits is not handed out as video";
      return false;
  }
}

static GstCaps* CapsOf(const GstPictrainSrc* psrc, const FrameLayout& layout) {
  GstVideoInfo vi;
  gst_video_info_set_format(&vi, layout.format, static_cast<guint>(layout.cx), static_cast<guint>(layout.cy));
  guint uDivisor = gst_util_greatest_common_divisor(static_cast<gint>(psrc->dwRate), static_cast<gint>(psrc->dwScale));
  if (uDivisor == 0) uDivisor = 1;
  vi.fps_n = static_cast<gint>(psrc->dwRate / uDivisor);
  vi.fps_d = static_cast<gint>(psrc->dwScale / uDivisor);
  // The files' greys are sRGB greys, as their colours are sRGB colours: so
  // said, a sequence whose depth changes keeps one transfer and one set of
  // primaries, and what is made from it downstream (an encoder's YUV)
  // keeps one colorimetry, which muxers require.
  if (layout.format == GST_VIDEO_FORMAT_GRAY8) {
    vi.colorimetry.transfer = GST_VIDEO_TRANSFER_SRGB;
    vi.colorimetry.primaries = GST_VIDEO_COLOR_PRIMARIES_BT709;
  }
  return gst_video_info_to_caps(&vi);
}

// --- Reading a frame ---------------------------------------------------------

// The frame in slot into the mapped buffer pbOut (rows cbStrideOut apart,
// top row first), in one pass.
static void FillBuffer(const FrameSlot& slot, const FrameLayout& layout, BYTE* pbOut, std::size_t cbStrideOut) {
  const BYTE* pbFrom = slot.rgbBits.data();
  const std::size_t cbStrideFrom = layout.cbStrideDib;
  const std::size_t cbRow = cbStrideFrom < cbStrideOut ? cbStrideFrom : cbStrideOut;
  const bool fGrey = layout.format == GST_VIDEO_FORMAT_GRAY8;
  unsigned cColours = 0;
  const RGBQUAD* rgrgb = Colours(slot, &cColours);
  if (layout.fTopDown) {
    // Rows already in order: each one on its own, not turned over.
    for (int y = 0; y < layout.cy; y++) {
      const BYTE* pbRow = pbFrom + static_cast<std::size_t>(y) * cbStrideFrom;
      BYTE* pbTo = pbOut + static_cast<std::size_t>(y) * cbStrideOut;
      if (layout.fill == Fill::kIndices)
        ExpandIndicesFlipped(pbRow, cbStrideFrom, rgrgb, cColours, fGrey, pbTo, cbStrideOut, layout.cx, 1);
      else
        std::memcpy(pbTo, pbRow, cbRow);
    }
    return;
  }
  if (layout.fill == Fill::kIndices)
    ExpandIndicesFlipped(pbFrom, cbStrideFrom, rgrgb, cColours, fGrey, pbOut, cbStrideOut, layout.cx, layout.cy);
  else
    CopyRowsFlipped(pbFrom, cbStrideFrom, pbOut, cbStrideOut, cbRow, layout.cy);
}

// Stops and drops a pool; buffers still downstream go when they come back.
static void DropPool(GstBufferPool** pppool) {
  if (*pppool == nullptr) return;
  gst_buffer_pool_set_active(*pppool, FALSE);
  gst_object_unref(*pppool);
  *pppool = nullptr;
}

static void ReleasePool(SrcState* pstate) { DropPool(&pstate->ppool); }

// A pool of buffers of pcaps (vi), active, or null when it cannot be had
// (plain buffers are used then).
static GstBufferPool* NewPool(GstCaps* pcaps, const GstVideoInfo& vi) {
  GstBufferPool* ppool = gst_video_buffer_pool_new();
  GstStructure* pconfig = gst_buffer_pool_get_config(ppool);
  gst_buffer_pool_config_set_params(pconfig, pcaps, static_cast<guint>(GST_VIDEO_INFO_SIZE(&vi)), 0, 0);
  if (!gst_buffer_pool_set_config(ppool, pconfig) || !gst_buffer_pool_set_active(ppool, TRUE)) DropPool(&ppool);
  return ppool;
}

// A buffer for a frame of layout from the worker's pool, made anew when the
// layout changes; *pvi gets its video layout. Null without memory.
static GstBuffer* WorkerBuffer(WorkerPool* ppool, const FrameLayout& layout, GstVideoInfo* pvi) {
  gst_video_info_set_format(pvi, layout.format, static_cast<guint>(layout.cx), static_cast<guint>(layout.cy));
  if (ppool->ppool == nullptr || !gst_video_info_is_equal(pvi, &ppool->vi)) {
    DropPool(&ppool->ppool);
    GstCaps* pcaps = gst_video_info_to_caps(pvi);
    ppool->ppool = NewPool(pcaps, *pvi);
    gst_caps_unref(pcaps);
    ppool->vi = *pvi;
  }
  GstBuffer* pbuf = nullptr;
  if (ppool->ppool == nullptr || gst_buffer_pool_acquire_buffer(ppool->ppool, &pbuf, nullptr) != GST_FLOW_OK)
    pbuf = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(pvi), nullptr);
  return pbuf;
}

// Frames the module passes on as their files store them (BMP run-length
// and bit-field frames, 16-bit pixels) made uncompressed frames of 8, 24 or
// 32 bits by the conversions the pictrain tool uses; other frames stay as
// they are. False with *pstrWhy when there is no conversion.
static bool Uncompress(FrameSlot* pslot, std::string* pstrWhy) {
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

// Frame n into the slot, on the worker: the format first (the module
// decodes the frame into its cache); a frame that maps onto its pushed
// format row for row then goes straight from the cache into a buffer,
// turned over by the module as it copies; any other is copied out as it
// is and made uncompressed. A failure's reason is told by the module.
static void ReadSlot(GstPictrainSrc* psrc, std::int64_t n, FrameSlot* pslot) {
  SrcState* pstate = psrc->pstate;
  const LONG lPos = static_cast<LONG>(n);
  HRESULT hr = pictrain::ReadFrameFormat(pstate->stream.Get(), lPos, &pslot->rgbFormat);
  FrameLayout layout;
  std::string strWhy;
  if (SUCCEEDED(hr) && pstate->seq.Get() != nullptr) {
    if (LayoutOf(*pslot, &layout, &strWhy, true) && layout.fill == Fill::kRows) {
      GstVideoInfo vi;
      GstBuffer* pbuf = WorkerBuffer(&pstate->poolWorker, layout, &vi);
      GstMapInfo map;
      if (pbuf == nullptr || !gst_buffer_map(pbuf, &map, GST_MAP_WRITE)) {
        if (pbuf != nullptr) gst_buffer_unref(pbuf);
        pslot->hr = AVIERR_MEMORY;
        pslot->strReason = "no memory for a frame of " + std::to_string(layout.cx) + " x " + std::to_string(layout.cy);
        return;
      }
      const gsize cbMapped = map.size;
      hr = cbMapped > 0x7FFFFFFF ? AVIERR_BUFFERTOOSMALL
                                 : pstate->seq->ReadFrameTopDown(lPos, map.data, static_cast<LONG>(cbMapped),
                                                                 static_cast<LONG>(GST_VIDEO_INFO_PLANE_STRIDE(&vi, 0)));
      gst_buffer_unmap(pbuf, &map);
      if (SUCCEEDED(hr)) {
        pslot->pbuf.reset(pbuf);
        pslot->hr = hr;
        return;
      }
      // Copied out as it is instead; the read below says what fails.
      gst_buffer_unref(pbuf);
      hr = AVIERR_OK;
    }
  }
  if (SUCCEEDED(hr)) hr = pictrain::ReadFrameBits(pstate->stream.Get(), lPos, &pslot->rgbBits);
  pslot->hr = hr;
  if (FAILED(hr)) {
    pslot->strReason = FailureReason(psrc, FrameName(psrc, n), n, hr);
    return;
  }
  if (!Uncompress(pslot, &pslot->strReason)) pslot->hr = AVIERR_BADFORMAT;
}

// Sets the caps of a frame of layout when they are not the
// current ones. False when downstream refuses them.
static bool UpdateCaps(GstPictrainSrc* psrc, const FrameLayout& layout) {
  SrcState* pstate = psrc->pstate;
  GstCaps* pcaps = CapsOf(psrc, layout);
  // Only this thread changes the current caps: reading them needs no lock.
  if (pstate->pcapsCurrent != nullptr && gst_caps_is_equal(pcaps, pstate->pcapsCurrent)) {
    gst_caps_unref(pcaps);
    return true;
  }
  GST_DEBUG_OBJECT(psrc, "caps %" GST_PTR_FORMAT, pcaps);
  const gboolean fSet = gst_base_src_set_caps(GST_BASE_SRC(psrc), pcaps);
  if (!fSet) {
    gst_caps_unref(pcaps);
    return false;
  }
  GST_OBJECT_LOCK(psrc);
  gst_caps_replace(&pstate->pcapsCurrent, pcaps);
  GST_OBJECT_UNLOCK(psrc);
  // A new pool for buffers of the new caps; a failed one leaves plain buffers.
  ReleasePool(pstate);
  GstVideoInfo vi;
  if (gst_video_info_from_caps(&vi, pcaps)) pstate->ppool = NewPool(pcaps, vi);
  gst_caps_unref(pcaps);
  return true;
}

// --- GObject -----------------------------------------------------------------

static void gst_pictrain_src_set_property(GObject* pobj, guint uProp, const GValue* pvalue, GParamSpec* pspec) {
  GstPictrainSrc* psrc = GST_PICTRAIN_SRC(pobj);
  switch (uProp) {
    case PROP_LOCATION:
      SetLocationProperty(GST_ELEMENT(psrc), "pictrainsrc", &psrc->szLocation, pvalue);
      break;
    case PROP_SKIP_BAD_FRAMES:
      GST_OBJECT_LOCK(psrc);
      psrc->fSkipBadFrames = g_value_get_boolean(pvalue);
      GST_OBJECT_UNLOCK(psrc);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(pobj, uProp, pspec);
  }
}

static void gst_pictrain_src_get_property(GObject* pobj, guint uProp, GValue* pvalue, GParamSpec* pspec) {
  GstPictrainSrc* psrc = GST_PICTRAIN_SRC(pobj);
  GST_OBJECT_LOCK(psrc);
  switch (uProp) {
    case PROP_LOCATION:
      g_value_set_string(pvalue, psrc->szLocation);
      break;
    case PROP_SKIP_BAD_FRAMES:
      g_value_set_boolean(pvalue, psrc->fSkipBadFrames);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(pobj, uProp, pspec);
  }
  GST_OBJECT_UNLOCK(psrc);
}

static void gst_pictrain_src_finalize(GObject* pobj) {
  GstPictrainSrc* psrc = GST_PICTRAIN_SRC(pobj);
  g_free(psrc->szLocation);
  delete psrc->pstate;
  G_OBJECT_CLASS(parent_class)->finalize(pobj);
}

// --- GstBaseSrc --------------------------------------------------------------

static void CloseSequence(GstPictrainSrc* psrc) {
  SrcState* pstate = psrc->pstate;
  pstate->pahead.reset();
  DropPool(&pstate->poolWorker.ppool);
  pstate->seq.Reset();
  pstate->stream.Reset();
  pstate->file.Reset();
  GST_OBJECT_LOCK(psrc);
  gst_caps_replace(&pstate->pcapsCurrent, nullptr);
  GST_OBJECT_UNLOCK(psrc);
  ReleasePool(pstate);
  GST_OBJECT_LOCK(psrc);
  psrc->cFrames = 0;
  psrc->lNext = 0;
  GST_OBJECT_UNLOCK(psrc);
}

static gboolean gst_pictrain_src_start(GstBaseSrc* pbase) {
  GstPictrainSrc* psrc = GST_PICTRAIN_SRC(pbase);
  SrcState* pstate = psrc->pstate;
  const std::string strLocation = LocationOf(GST_ELEMENT(psrc), &psrc->szLocation);
  if (strLocation.empty()) {
    GST_ELEMENT_ERROR(psrc, RESOURCE, NOT_FOUND, ("No location set: the name of one frame of the sequence"), (nullptr));
    return FALSE;
  }
  std::string strError;
  pstate->pmodule = SharedModule(&strError);
  if (pstate->pmodule == nullptr) {
    GST_ELEMENT_ERROR(psrc, LIBRARY, INIT, ("%s", strError.c_str()), (nullptr));
    return FALSE;
  }
  pstate->naming = ParseFrameName(strLocation);
  pstate->fGapTold = false;
  HRESULT hr = pstate->pmodule->CreateFile(&pstate->file);
  if (SUCCEEDED(hr)) hr = pstate->file->Open(strLocation.c_str(), OF_READ);
  AVISTREAMINFO si{};
  if (SUCCEEDED(hr)) hr = pstate->file->GetStream(pstate->stream.Put(), streamtypeVIDEO, 0);
  if (SUCCEEDED(hr)) hr = pstate->stream->Info(&si, sizeof(si));
  if (FAILED(hr)) {
    const std::string strReason = FrameReadReason(strLocation, hr, ModuleReason(pstate->file.Get()));
    const bool fMissing = !FrameFileExists(strLocation);
    pstate->stream.Reset();
    pstate->file.Reset();
    if (fMissing)
      GST_ELEMENT_ERROR(psrc, RESOURCE, NOT_FOUND, ("%s: %s", strLocation.c_str(), strReason.c_str()),
                        ("%s", DescribeResult(hr).c_str()));
    else
      GST_ELEMENT_ERROR(psrc, RESOURCE, OPEN_READ, ("%s cannot be read: %s", strLocation.c_str(), strReason.c_str()),
                        ("%s", DescribeResult(hr).c_str()));
    return FALSE;
  }
  if (si.dwRate == 0 || si.dwScale == 0 || si.dwRate > G_MAXINT || si.dwScale > G_MAXINT) {
    CloseSequence(psrc);
    GST_ELEMENT_ERROR(psrc, STREAM, FORMAT, ("%s: the stream's rate %u/%u is no frame rate", strLocation.c_str(),
                                             si.dwRate, si.dwScale), (nullptr));
    return FALSE;
  }
  GST_OBJECT_LOCK(psrc);
  psrc->cFrames = si.dwLength;
  psrc->dwRate = si.dwRate;
  psrc->dwScale = si.dwScale;
  psrc->lNext = 0;
  GST_OBJECT_UNLOCK(psrc);
  // The top-down read is the module's own; a module without the face has
  // every frame copied out and turned over here.
  if (FAILED(pstate->file->QueryInterface(IID_IPictrainSequence, pstate->seq.PutVoid()))) pstate->seq.Reset();
  try {
    pstate->pahead = std::make_unique<ReadAhead>(si.dwLength, [psrc](std::int64_t n, FrameSlot* pslot) { ReadSlot(psrc, n, pslot); });
  } catch (const std::exception& e) {
    CloseSequence(psrc);
    GST_ELEMENT_ERROR(psrc, RESOURCE, FAILED, ("No reading thread: %s", e.what()), (nullptr));
    return FALSE;
  }
  GST_INFO_OBJECT(psrc, "%s: %u frames at %u/%u", strLocation.c_str(), si.dwLength, si.dwRate, si.dwScale);
  return TRUE;
}

static gboolean gst_pictrain_src_stop(GstBaseSrc* pbase) {
  CloseSequence(GST_PICTRAIN_SRC(pbase));
  return TRUE;
}

// Caps come from the frames themselves: the next frame's are set here, and
// create sets a later frame's when they change. A frame that cannot be read
// is reported by create.
static gboolean gst_pictrain_src_negotiate(GstBaseSrc* pbase) {
  GstPictrainSrc* psrc = GST_PICTRAIN_SRC(pbase);
  SrcState* pstate = psrc->pstate;
  GST_OBJECT_LOCK(psrc);
  const gint64 n = psrc->lNext, cFrames = psrc->cFrames;
  GST_OBJECT_UNLOCK(psrc);
  if (n >= cFrames || pstate->pahead == nullptr) return TRUE;
  FrameLayout layout;
  std::string strWhy;
  const FrameSlot& slot = pstate->pahead->Peek(n);
  if (FAILED(slot.hr) || !LayoutOf(slot, &layout, &strWhy)) return TRUE;
  GST_OBJECT_LOCK(psrc);
  gst_caps_replace(&pstate->pcapsCurrent, nullptr);
  GST_OBJECT_UNLOCK(psrc);
  return UpdateCaps(psrc, layout) ? TRUE : FALSE;
}

static GstCaps* gst_pictrain_src_get_caps(GstBaseSrc* pbase, GstCaps* pcapsFilter) {
  GstPictrainSrc* psrc = GST_PICTRAIN_SRC(pbase);
  GST_OBJECT_LOCK(psrc);
  GstCaps* pcaps = psrc->pstate->pcapsCurrent != nullptr ? gst_caps_ref(psrc->pstate->pcapsCurrent) : nullptr;
  GST_OBJECT_UNLOCK(psrc);
  if (pcaps == nullptr) pcaps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(pbase));
  if (pcapsFilter != nullptr) {
    GstCaps* pcapsBoth = gst_caps_intersect_full(pcapsFilter, pcaps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(pcaps);
    pcaps = pcapsBoth;
  }
  return pcaps;
}

static gboolean gst_pictrain_src_is_seekable(GstBaseSrc*) { return TRUE; }

// A seek lands on the frame showing at the segment's start; playing
// backwards is not offered.
static gboolean gst_pictrain_src_do_seek(GstBaseSrc* pbase, GstSegment* psegment) {
  GstPictrainSrc* psrc = GST_PICTRAIN_SRC(pbase);
  if (psegment->format != GST_FORMAT_TIME || psegment->rate < 0) return FALSE;
  GST_OBJECT_LOCK(psrc);
  if (psrc->dwRate != 0) {
    gint64 n = FrameAt(psrc, psegment->start);
    if (n > psrc->cFrames) n = psrc->cFrames;
    psrc->lNext = n;
  }
  GST_OBJECT_UNLOCK(psrc);
  psegment->position = psegment->start;
  psegment->time = psegment->start;
  return TRUE;
}

// Frames (GST_FORMAT_DEFAULT) to time and back; false for other formats.
static bool Convert(GstPictrainSrc* psrc, GstFormat formatFrom, gint64 vFrom, GstFormat formatTo, gint64* pvTo) {
  if (formatFrom == formatTo || vFrom == -1) {
    *pvTo = vFrom;
    return true;
  }
  if (formatFrom == GST_FORMAT_DEFAULT && formatTo == GST_FORMAT_TIME) {
    *pvTo = static_cast<gint64>(FrameTime(psrc, vFrom));
    return true;
  }
  if (formatFrom == GST_FORMAT_TIME && formatTo == GST_FORMAT_DEFAULT) {
    *pvTo = FrameAt(psrc, static_cast<GstClockTime>(vFrom));
    return true;
  }
  return false;
}

static gboolean gst_pictrain_src_query(GstBaseSrc* pbase, GstQuery* pquery) {
  GstPictrainSrc* psrc = GST_PICTRAIN_SRC(pbase);
  GST_OBJECT_LOCK(psrc);
  const bool fOpen = psrc->dwRate != 0 && psrc->pstate->stream.Get() != nullptr;
  const gint64 cFrames = psrc->cFrames, lNext = psrc->lNext;
  GST_OBJECT_UNLOCK(psrc);
  if (fOpen) {
    switch (GST_QUERY_TYPE(pquery)) {
      case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(pquery, &format, nullptr);
        gint64 v = 0;
        if (!Convert(psrc, GST_FORMAT_DEFAULT, cFrames, format, &v)) break;
        gst_query_set_duration(pquery, format, v);
        return TRUE;
      }
      case GST_QUERY_POSITION: {
        GstFormat format;
        gst_query_parse_position(pquery, &format, nullptr);
        gint64 v = 0;
        if (!Convert(psrc, GST_FORMAT_DEFAULT, lNext, format, &v)) break;
        gst_query_set_position(pquery, format, v);
        return TRUE;
      }
      case GST_QUERY_CONVERT: {
        GstFormat formatFrom, formatTo;
        gint64 vFrom = 0, vTo = 0;
        gst_query_parse_convert(pquery, &formatFrom, &vFrom, &formatTo, nullptr);
        if (!Convert(psrc, formatFrom, vFrom, formatTo, &vTo)) break;
        gst_query_set_convert(pquery, formatFrom, vFrom, formatTo, vTo);
        return TRUE;
      }
      case GST_QUERY_SEEKING: {
        GstFormat format;
        gst_query_parse_seeking(pquery, &format, nullptr, nullptr, nullptr);
        gint64 vEnd = 0;
        if (!Convert(psrc, GST_FORMAT_DEFAULT, cFrames, format, &vEnd)) break;
        gst_query_set_seeking(pquery, format, TRUE, 0, vEnd);
        return TRUE;
      }
      default:
        break;
    }
  }
  return GST_BASE_SRC_CLASS(parent_class)->query(pbase, pquery);
}

// --- GstPushSrc --------------------------------------------------------------

// A sequence ends at the first missing number; when a later number exists,
// the frames from there on are left out, and the user is told so once.
static void WarnOfGap(GstPictrainSrc* psrc, gint64 cFrames) {
  SrcState* pstate = psrc->pstate;
  if (pstate->fGapTold || pstate->naming.cDigits == 0) return;
  pstate->fGapTold = true;
  const SequenceEnd end = FindSequenceEnd(pstate->naming, static_cast<std::uint32_t>(cFrames));
  if (end.reason != SequenceEnd::kMissing || !end.fLaterExists) return;
  GST_ELEMENT_WARNING(psrc, RESOURCE, NOT_FOUND,
                      ("%s is missing, which ends the sequence; the frames from %s on are left out",
                       end.strMissing.c_str(), end.strNextExisting.c_str()),
                      (nullptr));
}

static GstFlowReturn gst_pictrain_src_create(GstPushSrc* ppush, GstBuffer** ppbuf) {
  GstPictrainSrc* psrc = GST_PICTRAIN_SRC(ppush);
  SrcState* pstate = psrc->pstate;
  GstBaseSrc* pbase = GST_BASE_SRC(ppush);
  for (;;) {
    GST_OBJECT_LOCK(psrc);
    const gint64 n = psrc->lNext, cFrames = psrc->cFrames;
    const bool fSkip = psrc->fSkipBadFrames != FALSE;
    GST_OBJECT_UNLOCK(psrc);
    if (n >= cFrames) {
      WarnOfGap(psrc, cFrames);
      return GST_FLOW_EOS;
    }
    const GstClockTime tStart = FrameTime(psrc, n);
    if (GST_CLOCK_TIME_IS_VALID(pbase->segment.stop) && tStart >= pbase->segment.stop) return GST_FLOW_EOS;

    if (pstate->pahead == nullptr) return GST_FLOW_FLUSHING;
    FrameSlot& slot = pstate->pahead->Peek(n);
    FrameLayout layout;
    std::string strWhy;
    HRESULT hr = slot.hr;
    if (SUCCEEDED(hr) && !LayoutOf(slot, &layout, &strWhy)) hr = AVIERR_BADFORMAT;
    GstBuffer* pbuf = nullptr;
    if (SUCCEEDED(hr)) {
      if (!UpdateCaps(psrc, layout)) {
        pstate->pahead->Pop();
        return GST_FLOW_NOT_NEGOTIATED;
      }
      if (slot.pbuf != nullptr) {
        pbuf = slot.pbuf.release();  // filled by the module on the worker
      } else {
        GstVideoInfo vi;
        gst_video_info_set_format(&vi, layout.format, static_cast<guint>(layout.cx), static_cast<guint>(layout.cy));
        if (pstate->ppool == nullptr || gst_buffer_pool_acquire_buffer(pstate->ppool, &pbuf, nullptr) != GST_FLOW_OK)
          pbuf = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&vi), nullptr);
        GstMapInfo map;
        if (pbuf == nullptr || !gst_buffer_map(pbuf, &map, GST_MAP_WRITE)) {
          if (pbuf != nullptr) gst_buffer_unref(pbuf);
          pstate->pahead->Pop();
          GST_ELEMENT_ERROR(psrc, RESOURCE, FAILED, ("No memory for a frame of %d x %d", layout.cx, layout.cy),
                            (nullptr));
          return GST_FLOW_ERROR;
        }
        FillBuffer(slot, layout, map.data, static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&vi, 0)));
        gst_buffer_unmap(pbuf, &map);
      }
    }
    const std::string strReason = FAILED(hr) ? (strWhy.empty() ? slot.strReason : strWhy) : std::string();
    pstate->pahead->Pop();
    GST_OBJECT_LOCK(psrc);
    // A seek from another thread has already moved lNext on: leave it be.
    if (psrc->lNext == n) psrc->lNext = n + 1;
    GST_OBJECT_UNLOCK(psrc);
    if (FAILED(hr)) {
      const std::string strName = FrameName(psrc, n);
      if (fSkip) {
        GST_ELEMENT_WARNING(psrc, STREAM, DECODE,
                            ("%s (frame %" G_GINT64_FORMAT ") cannot be read and is left out: %s", strName.c_str(), n,
                             strReason.c_str()),
                            ("%s", DescribeResult(hr).c_str()));
        continue;
      }
      GST_ELEMENT_ERROR(psrc, STREAM, DECODE,
                        ("%s (frame %" G_GINT64_FORMAT ") cannot be read: %s", strName.c_str(), n, strReason.c_str()),
                        ("%s", DescribeResult(hr).c_str()));
      return GST_FLOW_ERROR;
    }
    GST_BUFFER_PTS(pbuf) = tStart;
    GST_BUFFER_DTS(pbuf) = tStart;
    GST_BUFFER_DURATION(pbuf) = FrameTime(psrc, n + 1) - tStart;
    GST_BUFFER_OFFSET(pbuf) = static_cast<guint64>(n);
    GST_BUFFER_OFFSET_END(pbuf) = static_cast<guint64>(n + 1);
    if (n == 0) GST_BUFFER_FLAG_SET(pbuf, GST_BUFFER_FLAG_DISCONT);
    *ppbuf = pbuf;
    return GST_FLOW_OK;
  }
}

// --- Class -------------------------------------------------------------------

static void gst_pictrain_src_class_init(GstPictrainSrcClass* pclass) {
  GObjectClass* pobjclass = G_OBJECT_CLASS(pclass);
  GstElementClass* pelemclass = GST_ELEMENT_CLASS(pclass);
  GstBaseSrcClass* pbaseclass = GST_BASE_SRC_CLASS(pclass);
  GstPushSrcClass* ppushclass = GST_PUSH_SRC_CLASS(pclass);
  GST_DEBUG_CATEGORY_INIT(pictrainsrc_debug, "pictrainsrc", 0, "numbered frame files as video");

  pobjclass->set_property = gst_pictrain_src_set_property;
  pobjclass->get_property = gst_pictrain_src_get_property;
  pobjclass->finalize = gst_pictrain_src_finalize;
  InstallLocationProperty(pobjclass, PROP_LOCATION, "Frame file",
                          "The name of one frame of the sequence (shot0001.bmp); the sequence runs on from it "
                          "through the following numbers");
  g_object_class_install_property(
      pobjclass, PROP_SKIP_BAD_FRAMES,
      g_param_spec_boolean("skip-bad-frames", "Skip bad frames",
                           "A frame that cannot be read is left out with a warning, instead of stopping with an error",
                           FALSE, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  gst_element_class_set_static_metadata(
      pelemclass, "Numbered frame files source", "Source/File/Video",
      "Reads a sequence of numbered still images (BMP/DIB, PCX, GIF, TIFF, told by content, formats and sizes "
      "mixed freely) through the PICTRAIN module as raw video at the sequence's rate; seekable in time and in "
      "frames",
      "PICTRAIN");
  gst_element_class_add_static_pad_template(pelemclass, &g_srcTemplate);

  pbaseclass->start = gst_pictrain_src_start;
  pbaseclass->stop = gst_pictrain_src_stop;
  pbaseclass->negotiate = gst_pictrain_src_negotiate;
  pbaseclass->get_caps = gst_pictrain_src_get_caps;
  pbaseclass->is_seekable = gst_pictrain_src_is_seekable;
  pbaseclass->do_seek = gst_pictrain_src_do_seek;
  pbaseclass->query = gst_pictrain_src_query;
  ppushclass->create = gst_pictrain_src_create;
}

static void gst_pictrain_src_init(GstPictrainSrc* psrc) {
  psrc->szLocation = nullptr;
  psrc->fSkipBadFrames = FALSE;
  psrc->cFrames = 0;
  psrc->dwRate = 0;
  psrc->dwScale = 1;
  psrc->lNext = 0;
  psrc->pstate = new SrcState;
  gst_base_src_set_format(GST_BASE_SRC(psrc), GST_FORMAT_TIME);
  gst_base_src_set_live(GST_BASE_SRC(psrc), FALSE);
}
