// giflib as a peer: DGifSlurp over a GIF in memory (it also puts the rows of
// an interlaced image in order), and a picture written to memory with one
// global colour table, as our writer does.
#include <gif_lib.h>

#include <cstring>

#include "peers.h"

namespace {

// The state behind both callbacks, which giflib hands back through UserData. Reading uses pb, cb
// and pos; writing uses pbuf and pos.
struct GifMemory {
  const std::uint8_t* pb = nullptr;
  std::size_t cb = 0, pos = 0;
  std::vector<std::uint8_t>* pbuf = nullptr;
};

int MemRead(GifFileType* gif, GifByteType* pb, int cb) {
  auto* pm = static_cast<GifMemory*>(gif->UserData);
  // A request past the end is cut short: with 4 bytes left, a request for 10 copies 4 and returns
  // 4, and the next one returns 0. So pos never passes cb.
  const std::size_t n = std::min(static_cast<std::size_t>(cb), pm->cb - pm->pos);
  std::memcpy(pb, pm->pb + pm->pos, n);
  pm->pos += n;
  return static_cast<int>(n);
}

int MemWrite(GifFileType* gif, const GifByteType* pb, int cb) {
  auto* pm = static_cast<GifMemory*>(gif->UserData);
  const std::size_t end = pm->pos + static_cast<std::size_t>(cb);
  // Growth at least doubles the buffer, which keeps reallocations rare: at size 100, pos 90 and 20
  // new bytes, end is 110 and the size becomes 200. The vector is thus often longer than the
  // output, and pos is the true length.
  if (end > pm->pbuf->size()) pm->pbuf->resize(std::max(end, 2 * pm->pbuf->size()));
  std::memcpy(pm->pbuf->data() + pm->pos, pb, static_cast<std::size_t>(cb));
  pm->pos = end;
  return cb;
}

class GifDecoder : public PeerDecoder {
 public:
  const char* Name() const override { return "giflib"; }
  bool Decode(const MemoryFile& file) override {
    GifMemory mem;
    mem.pb = file.bytes.data();
    mem.cb = file.cb;
    int err = 0;
    GifFileType* gif = DGifOpen(&mem, MemRead, &err);
    if (gif == nullptr) return false;
    bool f = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
    // The first picture is kept for the pixel check, outside the measured loop.
    if (f && m_src.cx == 0) Keep(gif);
    DGifCloseFile(gif, &err);
    return f;
  }
  bool Pixels(RgbImage* pimg) override {
    if (m_src.cx == 0) return false;
    *pimg = SourceToRgb(m_src);
    return true;
  }
 private:
  void Keep(const GifFileType* gif) {
    const SavedImage& im = gif->SavedImages[0];
    // An image's own colour table takes precedence over the global one; both may be absent, which
    // the loop below allows for.
    const ColorMapObject* pmap = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    m_src.cx = im.ImageDesc.Width;
    m_src.cy = im.ImageDesc.Height;
    m_src.cBits = 8;
    m_src.pixels.assign(im.RasterBits, im.RasterBits + static_cast<std::size_t>(m_src.cx) * m_src.cy);
    // Indexes beyond the colour table stay opaque black, so each 8-bit pixel has an entry.
    m_src.palette.assign(256, 0xFF000000u);
    for (int i = 0; pmap != nullptr && i < pmap->ColorCount && i < 256; i++) {
      const GifColorType& c = pmap->Colors[i];
      // Packed as 0xAARRGGBB: red 0x12, green 0x34 and blue 0x56 give 0xFF123456.
      m_src.palette[static_cast<std::size_t>(i)] =
          0xFF000000u | (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
    }
  }
  SourceImage m_src;
};

class GifEncoder : public PeerEncoder {
 public:
  ~GifEncoder() override { GifFreeMapObject(m_pmap); }
  const char* Name() const override { return "giflib"; }
  bool Encode(const SourceImage& src, std::vector<std::uint8_t>* pout) override {
    if (src.cBits != 8) return false;
    // The colour map is cached by the address of src, so a palette changed inside the same object
    // is not noticed. The pixels are read afresh on each call.
    if (m_psrc != &src && !Prepare(src)) return false;
    GifMemory mem;
    // m_buf keeps its size between calls while pos starts again at 0, so a loop soon stops
    // allocating.
    mem.pbuf = &m_buf;
    int err = 0;
    GifFileType* gif = EGifOpen(&mem, MemWrite, &err);
    if (gif == nullptr) return false;
    // The whole picture goes out as one line of cx * cy pixels, which needs rows without padding
    // and an image that is not interlaced.
    bool f = EGifPutScreenDesc(gif, src.cx, src.cy, 8, 0, m_pmap) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, src.cx, src.cy, false, nullptr) == GIF_OK &&
             EGifPutLine(gif, const_cast<GifPixelType*>(src.pixels.data()), src.cx * src.cy) == GIF_OK;
    // The close comes first in the condition so that it runs even after a failed step, and f then
    // keeps that earlier failure. Closing also writes the end of the file, so mem.pos is final
    // only after it.
    f = EGifCloseFile(gif, &err) == GIF_OK && f;
    m_cb = mem.pos;
    if (pout != nullptr) pout->assign(m_buf.data(), m_buf.data() + mem.pos);
    return f;
  }
  const std::uint8_t* Data() const override { return m_buf.data(); }
  std::size_t Size() const override { return m_cb; }

 private:
  bool Prepare(const SourceImage& src) {
    GifColorType rg[256];
    for (int i = 0; i < 256; i++) {
      const std::uint32_t c = src.palette[static_cast<std::size_t>(i)];
      rg[i] = GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                           static_cast<GifByteType>(c)};
    }
    GifFreeMapObject(m_pmap);
    // giflib copies the colours, so the local array may go out of scope. It wants a power of two
    // as the count, which 256 is.
    m_pmap = GifMakeMapObject(256, rg);
    m_psrc = &src;
    return m_pmap != nullptr;
  }
  const SourceImage* m_psrc = nullptr;
  ColorMapObject* m_pmap = nullptr;
  std::vector<std::uint8_t> m_buf;
  std::size_t m_cb = 0;
};

}  // namespace

void AddGiflibDecoders(FileKind kind, Decoders* pv) {
  if (kind == kKindGIF) pv->push_back(std::make_unique<GifDecoder>());
}

void AddGiflibEncoders(FileKind kind, Encoders* pv) {
  if (kind == kKindGIF) pv->push_back(std::make_unique<GifEncoder>());
}
