// libavcodec as a peer: its BMP, PCX, GIF and TIFF decoders and encoders on
// one thread, fed a packet that holds the whole file (as its image2 demuxer
// does) and giving a packet that holds the whole file.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

#include "peers.h"

namespace {

// A kind without a case gives AV_CODEC_ID_NONE, for which no codec is found, so the Add functions
// leave their list as it was.
AVCodecID CodecFor(FileKind kind) {
  switch (kind) {
    case kKindBMP: return AV_CODEC_ID_BMP;
    case kKindPCX: return AV_CODEC_ID_PCX;
    case kKindGIF: return AV_CODEC_ID_GIF;
    case kKindTIFF: return AV_CODEC_ID_TIFF;
  }
  return AV_CODEC_ID_NONE;
}

// The free callback for the packet's buffer. It does nothing because the bytes belong to the
// MemoryFile.
void NoFree(void*, std::uint8_t*) {}

class AvDecoder : public PeerDecoder {
 public:
  // The libav free functions accept a pointer to null, so this also cleans up after an Init that
  // stopped halfway.
  ~AvDecoder() override {
    av_frame_free(&m_pframe);
    av_packet_free(&m_ppacket);
    avcodec_free_context(&m_pctx);
  }
  bool Init(AVCodecID id) {
    const AVCodec* pcodec = avcodec_find_decoder(id);
    if (pcodec == nullptr) return false;
    m_pctx = avcodec_alloc_context3(pcodec);
    m_ppacket = av_packet_alloc();
    m_pframe = av_frame_alloc();
    if (m_pctx == nullptr || m_ppacket == nullptr || m_pframe == nullptr) return false;
    // Must be set before avcodec_open2. A single thread also avoids the delay of frame threading,
    // where a packet's picture may come out only after later packets.
    m_pctx->thread_count = 1;
    return avcodec_open2(m_pctx, pcodec, nullptr) >= 0;
  }
  const char* Name() const override { return "libavcodec"; }
  bool Decode(const MemoryFile& file) override {
    av_frame_unref(m_pframe);
    // The packet refers to the file's bytes; nothing is copied.
    m_ppacket->buf = av_buffer_create(const_cast<std::uint8_t*>(file.bytes.data()), static_cast<int>(file.bytes.size()),
                                      NoFree, nullptr, AV_BUFFER_FLAG_READONLY);
    if (m_ppacket->buf == nullptr) return false;
    m_ppacket->data = m_ppacket->buf->data;
    m_ppacket->size = static_cast<int>(file.cb);
    m_ppacket->flags = AV_PKT_FLAG_KEY;
    int r = avcodec_send_packet(m_pctx, m_ppacket);
    // Drops our reference whether or not the send worked. One that the decoder keeps still points
    // at file.bytes.
    av_packet_unref(m_ppacket);
    if (r < 0) return false;
    // A decoder that wants more input also answers with a negative code, so one packet must yield
    // one picture for this to succeed.
    return avcodec_receive_frame(m_pctx, m_pframe) >= 0;
  }
  bool Pixels(RgbImage* pimg) override {
    // Reads the frame left by the last Decode. Without one the format is AV_PIX_FMT_NONE, and the
    // switch returns false.
    const AVFrame* f = m_pframe;
    pimg->cx = f->width;
    pimg->cy = f->height;
    pimg->rgb.resize(3 * static_cast<std::size_t>(f->width) * static_cast<std::size_t>(f->height));
    // Where red, green and blue are in a pixel of the frame's format.
    int cb, ir, ig, ib;
    switch (f->format) {
      case AV_PIX_FMT_PAL8: cb = 1, ir = ig = ib = 0; break;
      case AV_PIX_FMT_RGB24: cb = 3, ir = 0, ig = 1, ib = 2; break;
      case AV_PIX_FMT_BGR24: cb = 3, ir = 2, ig = 1, ib = 0; break;
      case AV_PIX_FMT_RGBA: case AV_PIX_FMT_RGB0: cb = 4, ir = 0, ig = 1, ib = 2; break;
      case AV_PIX_FMT_BGRA: case AV_PIX_FMT_BGR0: cb = 4, ir = 2, ig = 1, ib = 0; break;
      case AV_PIX_FMT_ARGB: case AV_PIX_FMT_0RGB: cb = 4, ir = 1, ig = 2, ib = 3; break;
      case AV_PIX_FMT_ABGR: case AV_PIX_FMT_0BGR: cb = 4, ir = 3, ig = 2, ib = 1; break;
      default: return false;
    }
    for (int y = 0; y < f->height; y++) {
      // Rows lie linesize bytes apart, which may exceed the width in bytes or be negative, hence
      // the signed arithmetic. The output rows are packed.
      const std::uint8_t* pb = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
      std::uint8_t* po = pimg->rgb.data() + 3 * static_cast<std::size_t>(y) * static_cast<std::size_t>(f->width);
      for (int x = 0; x < f->width; x++, po += 3) {
        if (f->format == AV_PIX_FMT_PAL8) {
          std::uint32_t c;
          // data[1] holds 256 colours of 4 bytes, each a native-endian 0xAARRGGBB value: index 5
          // is read from bytes 20 to 23. Loading it as an integer makes the shifts right on either
          // byte order.
          std::memcpy(&c, f->data[1] + 4 * pb[x], 4);
          po[0] = static_cast<std::uint8_t>(c >> 16);
          po[1] = static_cast<std::uint8_t>(c >> 8);
          po[2] = static_cast<std::uint8_t>(c);
        } else {
          // For BGR24 and x = 2, p is 6 bytes into the row, and red comes from byte 8.
          const std::uint8_t* p = pb + x * cb;
          po[0] = p[ir];
          po[1] = p[ig];
          po[2] = p[ib];
        }
      }
    }
    return true;
  }

 private:
  AVCodecContext* m_pctx = nullptr;
  AVPacket* m_ppacket = nullptr;
  AVFrame* m_pframe = nullptr;
};

class AvEncoder : public PeerEncoder {
 public:
  explicit AvEncoder(FileKind kind) : m_kind(kind) {}
  ~AvEncoder() override {
    avcodec_free_context(&m_pctx);
    av_frame_free(&m_pframe);
    av_packet_free(&m_ppacket);
  }
  const char* Name() const override { return "libavcodec"; }
  bool Encode(const SourceImage& src, std::vector<std::uint8_t>* pout) override {
    // The frame is cached by the address of src: pixels changed inside the same object are not
    // copied again.
    if (m_psrc != &src && !Prepare(src)) return false;
    // The GIF encoder keeps the last frame to write differences from it: a
    // new context for every picture makes each a whole image.
    if ((m_pctx == nullptr || m_kind == kKindGIF) && !OpenContext()) return false;
    // The packet is kept until the next picture, for Data and Size.
    av_packet_unref(m_ppacket);
    // The encoder is never flushed, so one that holds a frame back would make the receive below
    // fail.
    if (avcodec_send_frame(m_pctx, m_pframe) < 0) return false;
    if (avcodec_receive_packet(m_pctx, m_ppacket) < 0) return false;
    if (pout != nullptr) pout->assign(m_ppacket->data, m_ppacket->data + m_ppacket->size);
    return true;
  }
  // Needs an earlier Encode, since the packet is allocated in Prepare. The pointer holds until the
  // next Encode, which unreferences the packet.
  const std::uint8_t* Data() const override { return m_ppacket->data; }
  std::size_t Size() const override { return static_cast<std::size_t>(m_ppacket->size); }

 private:
  // A reference-counted frame holding the picture, made once, so that the
  // encoder takes a reference and copies nothing.
  bool Prepare(const SourceImage& src) {
    av_frame_free(&m_pframe);
    // The old context was opened for the previous size and pixel format. Freeing it sets m_pctx to
    // null, which makes Encode open a new one.
    avcodec_free_context(&m_pctx);
    // Set again only once the frame is complete, so a failure on the way makes the next Encode
    // prepare afresh.
    m_psrc = nullptr;
    if (m_ppacket == nullptr) m_ppacket = av_packet_alloc();
    m_pframe = av_frame_alloc();
    if (m_pframe == nullptr || m_ppacket == nullptr) return false;
    if (src.cBits == 8) m_fmt = AV_PIX_FMT_PAL8;
    else m_fmt = m_kind == kKindBMP ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGB24;
    m_pframe->format = m_fmt;
    m_pframe->width = src.cx;
    m_pframe->height = src.cy;
    // Format, width and height must be set first, as they decide the size of the buffer.
    if (av_frame_get_buffer(m_pframe, 0) < 0) return false;
    // Source rows are packed: 5 pixels take 15 bytes at 24 bits and 5 at 8 bits. The frame's rows
    // may be padded, so each is copied separately.
    const std::size_t cbRow = static_cast<std::size_t>(src.cx) * (src.cBits / 8);
    for (int y = 0; y < src.cy; y++) {
      std::uint8_t* po = m_pframe->data[0] + static_cast<std::ptrdiff_t>(y) * m_pframe->linesize[0];
      const std::uint8_t* pi = src.pixels.data() + static_cast<std::size_t>(y) * cbRow;
      if (m_fmt == AV_PIX_FMT_BGR24) {
        for (int x = 0; x < src.cx; x++) {
          po[3 * x] = pi[3 * x + 2];
          po[3 * x + 1] = pi[3 * x + 1];
          po[3 * x + 2] = pi[3 * x];
        }
      } else {
        std::memcpy(po, pi, cbRow);
      }
    }
    // 256 entries of 4 bytes; both sides hold 0xAARRGGBB integers, so no conversion is needed.
    if (m_fmt == AV_PIX_FMT_PAL8) std::memcpy(m_pframe->data[1], src.palette.data(), 1024);
    m_psrc = &src;
    return true;
  }
  bool OpenContext() {
    avcodec_free_context(&m_pctx);
    const AVCodec* pcodec = avcodec_find_encoder(CodecFor(m_kind));
    if (pcodec == nullptr) return false;
    m_pctx = avcodec_alloc_context3(pcodec);
    if (m_pctx == nullptr) return false;
    m_pctx->width = m_pframe->width;
    m_pctx->height = m_pframe->height;
    m_pctx->pix_fmt = m_fmt;
    // libavcodec wants a time base before it opens a video encoder.
    m_pctx->time_base = AVRational{1, 15};
    m_pctx->thread_count = 1;
    AVDictionary* popts = nullptr;
    // Raw leaves the TIFF strips uncompressed.
    if (m_kind == kKindTIFF) av_dict_set(&popts, "compression_algo", "raw", 0);
    if (m_kind == kKindGIF) {
      // Zero clears the flags that are on by default, which crop a frame or make pixels
      // transparent by comparing it with the one before.
      av_dict_set(&popts, "gifflags", "0", 0);
      av_dict_set(&popts, "gifimage", "1", 0);
    }
    const int r = avcodec_open2(m_pctx, pcodec, &popts);
    // avcodec_open2 leaves the options it did not use in popts, so it is freed on success and on
    // failure.
    av_dict_free(&popts);
    return r >= 0;
  }

  FileKind m_kind;
  // Only compared as an address, never read through.
  const SourceImage* m_psrc = nullptr;
  AVPixelFormat m_fmt = AV_PIX_FMT_NONE;
  AVCodecContext* m_pctx = nullptr;
  AVFrame* m_pframe = nullptr;
  AVPacket* m_ppacket = nullptr;
};

}  // namespace

void AddLibavDecoders(FileKind kind, Decoders* pv) {
  auto p = std::make_unique<AvDecoder>();
  // A decoder that cannot be opened is dropped here, and its destructor frees what Init had
  // allocated.
  if (p->Init(CodecFor(kind))) pv->push_back(std::move(p));
}

void AddLibavEncoders(FileKind kind, Encoders* pv) {
  // Only the encoder's presence is tested. Opening waits for the first Encode, because size and
  // pixel format come from the picture.
  if (avcodec_find_encoder(CodecFor(kind)) != nullptr) pv->push_back(std::make_unique<AvEncoder>(kind));
}
