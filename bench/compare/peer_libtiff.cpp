// libtiff as a peer: a TIFF in memory opened through client procedures (the
// file mapped, so strips are read in place), every strip or tile decoded
// into one picture; and a picture written to memory uncompressed in one
// strip, as our writer does.
#include <tiffio.h>

#include <cstring>

#include "peers.h"

namespace {

// A file in memory that libtiff reads from or writes to. Written bytes go
// into a buffer that grows and is kept from one picture to the next.
struct TiffMemory {
  // The two pointers select the direction. With pbRead null, MemRead gives 0 bytes and MemMap
  // declines; with pbufWrite null, MemWrite fails.
  const std::uint8_t* pbRead = nullptr;
  std::vector<std::uint8_t>* pbufWrite = nullptr;
  // The length of the file, which for writing may be less than the size of the buffer behind it.
  toff_t cb = 0;
  toff_t pos = 0;
};

tsize_t MemRead(thandle_t h, tdata_t pv, tsize_t cb) {
  auto* pm = static_cast<TiffMemory*>(h);
  // Stopping at the end also keeps the unsigned subtraction below from wrapping.
  if (pm->pbRead == nullptr || pm->pos >= pm->cb) return 0;
  const toff_t n = std::min<toff_t>(static_cast<toff_t>(cb), pm->cb - pm->pos);
  std::memcpy(pv, pm->pbRead + pm->pos, n);
  pm->pos += n;
  return static_cast<tsize_t>(n);
}
tsize_t MemWrite(thandle_t h, tdata_t pv, tsize_t cb) {
  auto* pm = static_cast<TiffMemory*>(h);
  if (pm->pbufWrite == nullptr) return -1;
  const toff_t end = pm->pos + static_cast<toff_t>(cb);
  // At least doubling keeps many small writes from reallocating each time: a buffer of 100 bytes
  // becomes 200 for a write ending at 120, but 300 for one ending at 300.
  if (end > pm->pbufWrite->size()) pm->pbufWrite->resize(std::max<std::size_t>(end, 2 * pm->pbufWrite->size()));
  std::memcpy(pm->pbufWrite->data() + pm->pos, pv, static_cast<std::size_t>(cb));
  pm->pos = end;
  // A write after a backward seek replaces earlier bytes and must not shorten the file: with cb at
  // 500, 4 bytes written at 4 end at 8 and leave cb at 500.
  if (end > pm->cb) pm->cb = end;
  return cb;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* pm = static_cast<TiffMemory*>(h);
  // toff_t is unsigned, so a negative offset arrives wrapped and the addition wraps it back.
  // SEEK_SET needs no adjustment.
  if (whence == SEEK_CUR) off += pm->pos;
  else if (whence == SEEK_END) off += pm->cb;
  pm->pos = off;
  return off;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<TiffMemory*>(h)->cb; }
int MemMap(thandle_t h, tdata_t* ppv, toff_t* pcb) {
  auto* pm = static_cast<TiffMemory*>(h);
  // Returning 0 tells libtiff that mapping is unavailable, so it uses the read and seek procedures
  // instead.
  if (pm->pbRead == nullptr) return 0;
  *ppv = const_cast<std::uint8_t*>(pm->pbRead);
  *pcb = pm->cb;
  return 1;
}
void MemUnmap(thandle_t, tdata_t, toff_t) {}

// libtiff hands pm back to every procedure, so it must outlive the TIFF handle; both callers keep
// it on the stack past TIFFClose.
TIFF* OpenMemory(TiffMemory* pm, const char* szMode) {
  return TIFFClientOpen("memory", szMode, pm, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

// Decode leaves the raw samples, their layout and the palette in members, and Pixels turns them
// into RGB later, so the conversion is not part of Decode's work.
class TiffDecoder : public PeerDecoder {
 public:
  const char* Name() const override { return "libtiff"; }
  bool Decode(const MemoryFile& file) override {
    TiffMemory mem;
    mem.pbRead = file.bytes.data();
    // Uses cb, not bytes.size(), so that the padding does not count as part of the file.
    mem.cb = file.cb;
    TIFF* tif = OpenMemory(&mem, "r");
    if (tif == nullptr) return false;
    // The result is held so that the handle is closed on failure too.
    const bool f = DecodeImage(tif);
    TIFFClose(tif);
    return f;
  }
  bool Pixels(RgbImage* pimg) override {
    SourceImage src;
    src.cx = static_cast<int>(m_cx);
    src.cy = static_cast<int>(m_cy);
    src.pixels = m_image;
    if (m_spp == 3 && m_bps == 8) {
      src.cBits = 24;
    } else if (m_spp == 1 && m_bps == 8) {
      src.cBits = 8;
      src.palette.resize(256);
      for (unsigned i = 0; i < 256; i++) {
        // Colour map entries have 16 bits, of which the high byte is kept: 0xFFFF, 0x8080, 0
        // becomes 0xFF8000. The other branch repeats the index in all three channels, so 0x40
        // becomes 0x404040.
        const std::uint32_t v = m_photometric == PHOTOMETRIC_PALETTE
                                    ? (std::uint32_t{m_rgPalette[0][i]} >> 8 << 16) |
                                          (std::uint32_t{m_rgPalette[1][i]} >> 8 << 8) | (m_rgPalette[2][i] >> 8)
                                    : i * 0x010101u;
        src.palette[i] = 0xFF000000u | v;
      }
    } else {
      return false;
    }
    *pimg = SourceToRgb(src);
    return true;
  }

 private:
  bool DecodeImage(TIFF* tif) {
    uint16_t* prgRed = nullptr;
    uint16_t* prgGreen = nullptr;
    uint16_t* prgBlue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &m_cx) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &m_cy)) return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &m_spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &m_bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &m_photometric);
    if (m_photometric == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &prgRed, &prgGreen, &prgBlue)) {
      // The arrays belong to the TIFF handle, and Pixels runs after it is closed, so the entries
      // are copied.
      std::memcpy(m_rgPalette[0], prgRed, 512);
      std::memcpy(m_rgPalette[1], prgGreen, 512);
      std::memcpy(m_rgPalette[2], prgBlue, 512);
    }
    const std::size_t cbRow = static_cast<std::size_t>(m_cx) * m_spp * m_bps / 8;
    const std::size_t cbImage = cbRow * m_cy;
    if (m_image.size() != cbImage) m_image.resize(cbImage);
    if (!TIFFIsTiled(tif)) {
      std::size_t off = 0;
      for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif) && off < cbImage; s++) {
        // Strips are decoded end to end, and the size argument limits each to the room left. With
        // rows of 300 bytes, 250 rows and 100 rows a strip, the calls give 30000, 30000 and 15000
        // bytes; a total short of cbImage fails below.
        const tsize_t n = TIFFReadEncodedStrip(tif, s, m_image.data() + off, static_cast<tsize_t>(cbImage - off));
        if (n < 0) return false;
        off += static_cast<std::size_t>(n);
      }
      return off == cbImage;
    }
    uint32_t cxTile = 0, cyTile = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &cxTile);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &cyTile);
    const std::size_t cbTileRow = static_cast<std::size_t>(cxTile) * m_spp * m_bps / 8;
    m_tile.resize(static_cast<std::size_t>(TIFFTileSize(tif)));
    for (uint32_t y = 0; y < m_cy; y += cyTile)
      for (uint32_t x = 0; x < m_cx; x += cxTile) {
        if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, 0), m_tile.data(),
                                static_cast<tsize_t>(m_tile.size())) < 0)
          return false;
        // Tiles at the right edge are stored at full width, so the excess is cut. For 100 RGB
        // pixels and tiles 64 wide, a tile row has 192 bytes, but the tile at x 64 copies only 300
        // - 192 = 108. The loop below cuts the rows at the bottom edge likewise.
        const std::size_t cbCopy = std::min(cbTileRow, cbRow - static_cast<std::size_t>(x) * m_spp * m_bps / 8);
        for (uint32_t r = 0; r < cyTile && y + r < m_cy; r++)
          std::memcpy(m_image.data() + (y + r) * cbRow + static_cast<std::size_t>(x) * m_spp * m_bps / 8,
                      m_tile.data() + r * cbTileRow, cbCopy);
      }
    return true;
  }

  uint32_t m_cx = 0, m_cy = 0;
  uint16_t m_spp = 1, m_bps = 1, m_photometric = 0;
  uint16_t m_rgPalette[3][256] = {};
  std::vector<std::uint8_t> m_image, m_tile;
};

class TiffEncoder : public PeerEncoder {
 public:
  const char* Name() const override { return "libtiff"; }
  bool Encode(const SourceImage& src, std::vector<std::uint8_t>* pout) override {
    // The palette is converted again only when src is a different object, which keeps that work
    // out of repeated encodes. The test compares addresses, not contents.
    if (m_psrc != &src) Prepare(src);
    TiffMemory mem;
    mem.pbufWrite = &m_buf;
    TIFF* tif = OpenMemory(&mem, "w");
    if (tif == nullptr) return false;
    const uint16_t spp = src.cBits == 24 ? 3 : 1;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(src.cx));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(src.cy));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // As many rows per strip as the picture has makes a single strip, so the one write of strip 0
    // below covers it all.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(src.cy));
    if (spp == 3) {
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    } else {
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
      TIFFSetField(tif, TIFFTAG_COLORMAP, m_rgPalette[0], m_rgPalette[1], m_rgPalette[2]);
    }
    const bool f = TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(src.pixels.data()),
                                         static_cast<tsize_t>(src.pixels.size())) >= 0;
    // Closing writes the directory through MemWrite, so mem.cb is final, and may be read, only
    // after this call.
    TIFFClose(tif);
    m_cb = mem.cb;
    // m_buf may be longer than the file, so only the first mem.cb bytes are taken.
    if (pout != nullptr) pout->assign(m_buf.data(), m_buf.data() + mem.cb);
    return f;
  }
  const std::uint8_t* Data() const override { return m_buf.data(); }
  std::size_t Size() const override { return m_cb; }

 private:
  void Prepare(const SourceImage& src) {
    for (unsigned i = 0; i < 256 && i < src.palette.size(); i++) {
      // Multiplying by 257 repeats the byte in both halves of the 16 bits: 0xFF gives 0xFFFF and
      // 0x80 gives 0x8080. The decoder's shift by 8 gets the same byte back.
      m_rgPalette[0][i] = static_cast<uint16_t>(((src.palette[i] >> 16) & 0xFF) * 257);
      m_rgPalette[1][i] = static_cast<uint16_t>(((src.palette[i] >> 8) & 0xFF) * 257);
      m_rgPalette[2][i] = static_cast<uint16_t>((src.palette[i] & 0xFF) * 257);
    }
    m_psrc = &src;
  }
  const SourceImage* m_psrc = nullptr;
  uint16_t m_rgPalette[3][256] = {};
  // Never shrinks between encodes, so later pictures reuse its memory; m_cb tells how much of it
  // is the last file.
  std::vector<std::uint8_t> m_buf;
  std::size_t m_cb = 0;
};

}  // namespace

void AddLibtiffDecoders(FileKind kind, Decoders* pv) {
  // The handler is global to the process, so this silences libtiff's warnings for the encoder as
  // well.
  TIFFSetWarningHandler(nullptr);
  if (kind == kKindTIFF) pv->push_back(std::make_unique<TiffDecoder>());
}

void AddLibtiffEncoders(FileKind kind, Encoders* pv) {
  if (kind == kKindTIFF) pv->push_back(std::make_unique<TiffEncoder>());
}
