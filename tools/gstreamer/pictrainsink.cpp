// pictrainsink: each buffer becomes the next frame of a sequence written
// through the module, from the frame named by location on. The name's
// extension chooses the writer, as the module says (it is asked, not
// second-guessed); the sink offers only the raw formats that writer takes
// as they are, and, for GIF's 256 colours, 24-bit frames through the
// colour reduction the pictrain tool uses. The caps' rate is the
// rate the stream is created with.
#include <cstring>
#include <string>
#include <vector>

#include "../pictrain/dibconvert.h"
#include "../pictrain/naming.h"
#include "../pictrain/reasons.h"
#include "dibrows.h"
#include "loader.h"

// GLib defines TRUE and FALSE as macros; the module's header declares them
// as constants, so it comes first.
#include <gst/video/video.h>

#include "location.h"
#include "pictrainsink.h"

GST_DEBUG_CATEGORY_STATIC(pictrainsink_debug);
#define GST_CAT_DEFAULT pictrainsink_debug

namespace {

enum { PROP_0, PROP_LOCATION };

constexpr GstVideoFormat g_rgformat[] = {GST_VIDEO_FORMAT_BGR, GST_VIDEO_FORMAT_BGRA, GST_VIDEO_FORMAT_GRAY8};

int BitsOf(GstVideoFormat format) {
  return format == GST_VIDEO_FORMAT_BGRA ? 32 : format == GST_VIDEO_FORMAT_BGR ? 24 : 8;
}

// A DIB of cx by cy pixels at the depth of format (GRAY8 through a table
// of the 256 greys), without its bits.
void MakeFormat(GstVideoFormat format, int cx, int cy, FrameData* pfd) {
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = cx;
  bih.biHeight = cy;
  bih.biPlanes = 1;
  bih.biBitCount = static_cast<WORD>(BitsOf(format));
  bih.biCompression = BI_RGB;
  const std::size_t cbStride = ((static_cast<std::size_t>(cx) * bih.biBitCount + 31) / 32) * 4;
  bih.biSizeImage = static_cast<DWORD>(cbStride * static_cast<std::size_t>(cy));
  bih.biClrUsed = format == GST_VIDEO_FORMAT_GRAY8 ? 256 : 0;
  pfd->bih = bih;
  pfd->rgbFormat.resize(sizeof(bih) + 4 * bih.biClrUsed);
  std::memcpy(pfd->rgbFormat.data(), &bih, sizeof(bih));
  for (unsigned i = 0; i < bih.biClrUsed; i++) {
    const RGBQUAD rgb = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    std::memcpy(pfd->rgbFormat.data() + sizeof(bih) + 4 * i, &rgb, 4);
  }
}

// What the writer strLocation gets takes, asked of the module: false with
// *pstrWhy (the module's reason, naming the extensions its writers take)
// when the name gets none or the module cannot be loaded.
bool AskWriter(const std::string& strLocation, WriterRules* prules, std::string* pstrWhy) {
  Module* pmodule = SharedModule(pstrWhy);
  if (pmodule == nullptr) return false;
  ComRef<IAVIFile> file;
  HRESULT hr = pmodule->CreateFile(&file);
  if (SUCCEEDED(hr)) hr = AskWriterRules(file.Get(), strLocation, prules, pstrWhy);
  if (SUCCEEDED(hr)) return true;
  if (pstrWhy->empty()) *pstrWhy = DescribeResult(hr);
  return false;
}

// Whether the writer of rules takes frames of format: as they are, or
// (24 bits to a writer of 8-bit frames) through the colour reduction. The
// answer is the host's conversion over the module's rules, asked of a
// one-pixel frame. False with *pstrWhy otherwise.
bool WriterTakes(const WriterRules& rules, GstVideoFormat format, std::string* pstrWhy) {
  FrameData fd;
  MakeFormat(format, 1, 1, &fd);
  fd.rgbBits.assign(fd.bih.biSizeImage, 0);
  const int cBits = fd.bih.biBitCount;
  std::string strWhy;
  if (!ConvertForFormat(rules, Dither::kNone, &fd, &strWhy)) {
    *pstrWhy = strWhy;
    return false;
  }
  const int cBitsOut = fd.bih.biBitCount;
  if (cBitsOut == cBits || (cBits == 24 && cBitsOut == 8)) return true;
  *pstrWhy = std::string(gst_video_format_to_string(format)) + " (" + std::to_string(cBits) + "-bit) frames are not held by " +
             rules.strName + " files, which hold " + std::to_string(cBitsOut) + "-bit frames; " +
             (cBits == 32 ? "the alpha channel would be lost (put videoconvert before the sink to drop it)"
                          : "put videoconvert before the sink");
  return false;
}

// The sequence being written; used by the streaming thread, start and stop.
struct SinkState {
  Module* pmodule = nullptr;
  std::string strLocation;
  WriterRules writer;  // what the location's writer takes, as the module says
  FrameNaming naming;
  ComRef<IAVIFile> file;
  ComRef<IAVIStream> stream;
  GstVideoInfo vi{};
  bool fHaveInfo = false;
  std::uint32_t cWritten = 0;
  FrameData fd;                    // the frame being written
  std::vector<BYTE> rgbFormatSet;  // the format last given to SetFormat
};

}  // namespace

struct _GstPictrainSink {
  GstBaseSink parent;
  gchar* szLocation;  // under the object lock
  SinkState* pstate;
};

#define gst_pictrain_sink_parent_class parent_class
G_DEFINE_TYPE(GstPictrainSink, gst_pictrain_sink, GST_TYPE_BASE_SINK)

static GstStaticPadTemplate g_sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ BGR, BGRA, GRAY8 }")));

// Why the module refused: its own reason when it keeps one; for a file that
// could not be made or written, what the system says of a file made in the
// same folder; else the code.
static std::string WriteReason(SinkState* pstate, HRESULT hr) {
  // The system's words for a folder that cannot be written first, as
  // pictrain gives them; then the module's own reason.
  if (hr == AVIERR_FILEOPEN || hr == AVIERR_FILEWRITE) {
    const std::size_t ichSlash = pstate->strLocation.rfind('/');
    const std::string strFolder = ichSlash == std::string::npos ? "." : pstate->strLocation.substr(0, ichSlash + 1);
    const std::string strWhy = WriteProbeReason(strFolder, 0);
    if (!strWhy.empty()) return strFolder + ": " + strWhy + " (" + DescribeResult(hr) + ")";
  }
  const std::string strModule = ModuleReason(pstate->file.Get());
  if (!strModule.empty()) return strModule + " (" + DescribeResult(hr) + ")";
  return DescribeResult(hr);
}

// --- GObject -----------------------------------------------------------------

static void gst_pictrain_sink_set_property(GObject* pobj, guint uProp, const GValue* pvalue, GParamSpec* pspec) {
  GstPictrainSink* psink = GST_PICTRAIN_SINK(pobj);
  switch (uProp) {
    case PROP_LOCATION:
      SetLocationProperty(GST_ELEMENT(psink), "pictrainsink", &psink->szLocation, pvalue);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(pobj, uProp, pspec);
  }
}

static void gst_pictrain_sink_get_property(GObject* pobj, guint uProp, GValue* pvalue, GParamSpec* pspec) {
  GstPictrainSink* psink = GST_PICTRAIN_SINK(pobj);
  switch (uProp) {
    case PROP_LOCATION:
      GST_OBJECT_LOCK(psink);
      g_value_set_string(pvalue, psink->szLocation);
      GST_OBJECT_UNLOCK(psink);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(pobj, uProp, pspec);
  }
}

static void gst_pictrain_sink_finalize(GObject* pobj) {
  GstPictrainSink* psink = GST_PICTRAIN_SINK(pobj);
  g_free(psink->szLocation);
  delete psink->pstate;
  G_OBJECT_CLASS(parent_class)->finalize(pobj);
}

// --- GstBaseSink -------------------------------------------------------------

static gboolean gst_pictrain_sink_start(GstBaseSink* pbase) {
  GstPictrainSink* psink = GST_PICTRAIN_SINK(pbase);
  SinkState* pstate = psink->pstate;
  pstate->strLocation = LocationOf(GST_ELEMENT(psink), &psink->szLocation);
  if (pstate->strLocation.empty()) {
    GST_ELEMENT_ERROR(psink, RESOURCE, NOT_FOUND, ("No location set: the name of the first frame to write"),
                      (nullptr));
    return FALSE;
  }
  std::string strError;
  pstate->pmodule = SharedModule(&strError);
  if (pstate->pmodule == nullptr) {
    GST_ELEMENT_ERROR(psink, LIBRARY, INIT, ("%s", strError.c_str()), (nullptr));
    return FALSE;
  }
  if (!AskWriter(pstate->strLocation, &pstate->writer, &strError)) {
    GST_ELEMENT_ERROR(psink, RESOURCE, SETTINGS, ("%s: %s", pstate->strLocation.c_str(), strError.c_str()), (nullptr));
    return FALSE;
  }
  pstate->naming = ParseFrameName(pstate->strLocation);
  pstate->cWritten = 0;
  pstate->fHaveInfo = false;
  pstate->rgbFormatSet.clear();
  return TRUE;
}

// Releasing the stream and the object ends the sequence.
static gboolean gst_pictrain_sink_stop(GstBaseSink* pbase) {
  SinkState* pstate = GST_PICTRAIN_SINK(pbase)->pstate;
  pstate->stream.Reset();
  pstate->file.Reset();
  pstate->fd = FrameData{};
  pstate->fHaveInfo = false;
  return TRUE;
}

// The template's formats that the location's writer takes.
static GstCaps* gst_pictrain_sink_get_caps(GstBaseSink* pbase, GstCaps* pcapsFilter) {
  GstPictrainSink* psink = GST_PICTRAIN_SINK(pbase);
  const std::string strLocation = LocationOf(GST_ELEMENT(psink), &psink->szLocation);
  WriterRules rules;
  std::string strWhyNot;
  const bool fKnown = !strLocation.empty() && AskWriter(strLocation, &rules, &strWhyNot);
  GstCaps* pcaps = gst_pad_get_pad_template_caps(GST_BASE_SINK_PAD(pbase));
  if (fKnown) {
    GValue list = G_VALUE_INIT;
    gst_value_list_init(&list, 3);
    for (GstVideoFormat format : g_rgformat) {
      std::string strWhy;
      if (!WriterTakes(rules, format, &strWhy)) continue;
      GValue value = G_VALUE_INIT;
      g_value_init(&value, G_TYPE_STRING);
      g_value_set_string(&value, gst_video_format_to_string(format));
      gst_value_list_append_and_take_value(&list, &value);
    }
    pcaps = gst_caps_make_writable(pcaps);
    gst_caps_set_value(pcaps, "format", &list);
    g_value_unset(&list);
  }
  if (pcapsFilter != nullptr) {
    GstCaps* pcapsBoth = gst_caps_intersect_full(pcapsFilter, pcaps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(pcaps);
    pcaps = pcapsBoth;
  }
  return pcaps;
}

// The first caps open the sequence at their rate; later caps (a new size
// or depth) change the format of the frames that follow.
static gboolean gst_pictrain_sink_set_caps(GstBaseSink* pbase, GstCaps* pcaps) {
  GstPictrainSink* psink = GST_PICTRAIN_SINK(pbase);
  SinkState* pstate = psink->pstate;
  GstVideoInfo vi;
  if (!gst_video_info_from_caps(&vi, pcaps)) return FALSE;
  std::string strWhy;
  if (!WriterTakes(pstate->writer, GST_VIDEO_INFO_FORMAT(&vi), &strWhy)) {
    GST_ELEMENT_ERROR(psink, STREAM, FORMAT, ("%s: %s", pstate->strLocation.c_str(), strWhy.c_str()), (nullptr));
    return FALSE;
  }
  if (pstate->stream.Get() == nullptr) {
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    // A stream without a rate (variable, 0/1) is written at the rate the
    // module gives a sequence without a sidecar.
    si.dwRate = vi.fps_n > 0 && vi.fps_d > 0 ? static_cast<DWORD>(vi.fps_n) : 15;
    si.dwScale = vi.fps_n > 0 && vi.fps_d > 0 ? static_cast<DWORD>(vi.fps_d) : 1;
    HRESULT hr = pstate->pmodule->CreateFile(&pstate->file);
    if (SUCCEEDED(hr)) hr = pstate->file->Open(pstate->strLocation.c_str(), OF_CREATE | OF_WRITE);
    if (SUCCEEDED(hr)) hr = pstate->file->CreateStream(pstate->stream.Put(), &si);
    if (FAILED(hr)) {
      const std::string strReason = WriteReason(pstate, hr);
      pstate->stream.Reset();
      pstate->file.Reset();
      GST_ELEMENT_ERROR(psink, RESOURCE, OPEN_WRITE,
                        ("%s cannot be created: %s", pstate->strLocation.c_str(), strReason.c_str()), (nullptr));
      return FALSE;
    }
  }
  pstate->vi = vi;
  pstate->fHaveInfo = true;
  return TRUE;
}

static GstFlowReturn gst_pictrain_sink_render(GstBaseSink* pbase, GstBuffer* pbuf) {
  GstPictrainSink* psink = GST_PICTRAIN_SINK(pbase);
  SinkState* pstate = psink->pstate;
  if (!pstate->fHaveInfo || pstate->stream.Get() == nullptr) return GST_FLOW_NOT_NEGOTIATED;
  const std::string strName =
      MakeFrameName(pstate->naming, pstate->naming.dwFirst + pstate->cWritten);
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &pstate->vi, pbuf, GST_MAP_READ)) {
    GST_ELEMENT_ERROR(psink, STREAM, FAILED, ("%s: the buffer does not hold a frame of the caps", strName.c_str()),
                      (nullptr));
    return GST_FLOW_ERROR;
  }
  // The frame as a bottom-up DIB: one copy, the rows turned over.
  const GstVideoFormat format = GST_VIDEO_FRAME_FORMAT(&frame);
  const int cx = GST_VIDEO_FRAME_WIDTH(&frame), cy = GST_VIDEO_FRAME_HEIGHT(&frame);
  FrameData& fd = pstate->fd;
  MakeFormat(format, cx, cy, &fd);
  const std::size_t cbStrideDib = fd.bih.biSizeImage / static_cast<std::size_t>(cy);
  fd.rgbBits.resize(fd.bih.biSizeImage);
  const std::size_t cbRow = static_cast<std::size_t>(cx) * static_cast<std::size_t>(BitsOf(format) / 8);
  // The padding of each row stays zero.
  if (cbStrideDib != cbRow) std::memset(fd.rgbBits.data(), 0, fd.rgbBits.size());
  CopyRowsFlipped(static_cast<const BYTE*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                  static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)), fd.rgbBits.data(), cbStrideDib,
                  cbRow, cy);
  gst_video_frame_unmap(&frame);

  std::string strWhy;
  if (!ConvertForFormat(pstate->writer, Dither::kFloydSteinberg, &fd, &strWhy)) {
    GST_ELEMENT_ERROR(psink, STREAM, FORMAT, ("%s cannot be written: %s", strName.c_str(), strWhy.c_str()), (nullptr));
    return GST_FLOW_ERROR;
  }
  HRESULT hr = AVIERR_OK;
  if (fd.rgbFormat != pstate->rgbFormatSet) {
    hr = pstate->stream->SetFormat(static_cast<LONG>(pstate->cWritten), fd.rgbFormat.data(),
                                   static_cast<LONG>(fd.rgbFormat.size()));
    if (SUCCEEDED(hr)) pstate->rgbFormatSet = fd.rgbFormat;
  }
  LONG cSamples = 0, cb = 0;
  if (SUCCEEDED(hr))
    hr = pstate->stream->Write(-1, 1, fd.rgbBits.data(), static_cast<LONG>(fd.rgbBits.size()), AVIIF_KEYFRAME,
                               &cSamples, &cb);
  if (FAILED(hr)) {
    const std::string strReason = WriteReason(pstate, hr);
    GST_ELEMENT_ERROR(psink, RESOURCE, WRITE, ("%s cannot be written: %s", strName.c_str(), strReason.c_str()),
                      (nullptr));
    return GST_FLOW_ERROR;
  }
  pstate->cWritten++;
  return GST_FLOW_OK;
}

// --- Class -------------------------------------------------------------------

static void gst_pictrain_sink_class_init(GstPictrainSinkClass* pclass) {
  GObjectClass* pobjclass = G_OBJECT_CLASS(pclass);
  GstElementClass* pelemclass = GST_ELEMENT_CLASS(pclass);
  GstBaseSinkClass* pbaseclass = GST_BASE_SINK_CLASS(pclass);
  GST_DEBUG_CATEGORY_INIT(pictrainsink_debug, "pictrainsink", 0, "video as numbered frame files");

  pobjclass->set_property = gst_pictrain_sink_set_property;
  pobjclass->get_property = gst_pictrain_sink_get_property;
  pobjclass->finalize = gst_pictrain_sink_finalize;
  InstallLocationProperty(pobjclass, PROP_LOCATION, "First frame file",
                          "The name of the first frame to write (out0001.tif); later frames take the following "
                          "numbers, and the extension (.bmp, .dib, .pcx, .gif, .tif, .tiff) chooses the format");

  gst_element_class_set_static_metadata(
      pelemclass, "Numbered frame files sink", "Sink/File/Video",
      "Writes raw video through the PICTRAIN module as numbered still images (BMP, PCX, GIF or TIFF by the first "
      "name's extension), each frame replacing its file only once it is written whole",
      "PICTRAIN");
  gst_element_class_add_static_pad_template(pelemclass, &g_sinkTemplate);

  pbaseclass->start = gst_pictrain_sink_start;
  pbaseclass->stop = gst_pictrain_sink_stop;
  pbaseclass->get_caps = gst_pictrain_sink_get_caps;
  pbaseclass->set_caps = gst_pictrain_sink_set_caps;
  pbaseclass->render = gst_pictrain_sink_render;
}

static void gst_pictrain_sink_init(GstPictrainSink* psink) {
  psink->szLocation = nullptr;
  psink->pstate = new SinkState;
  // Frames are written as fast as they come, not at the clock's pace.
  gst_base_sink_set_sync(GST_BASE_SINK(psink), FALSE);
}
