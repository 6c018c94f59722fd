// Conversions between the DIB our module hands out, the peers' layouts and RGB.
#include "pixels.h"

#include <cstring>

#include "pictrain/pictrain.h"

namespace {
// pbColors points into the format vector given to ViewDib, so a view is valid only while that
// vector lives unchanged.
struct DibView {
  BITMAPINFOHEADER bih;
  const std::uint8_t* pbColors;  // RGBQUAD entries
  unsigned cColors;
  std::size_t cbStride;
};

bool ViewDib(const std::vector<std::uint8_t>& format, const std::vector<std::uint8_t>& bits, DibView* pv) {
  if (format.size() < sizeof(BITMAPINFOHEADER)) return false;
  // The header is copied out because a byte vector need not be aligned for the structure.
  std::memcpy(&pv->bih, format.data(), sizeof(BITMAPINFOHEADER));
  const BITMAPINFOHEADER& bih = pv->bih;
  // A negative height would mean top-down rows, and DibToSource always flips, so only positive
  // heights pass.
  if (bih.biCompression != BI_RGB || (bih.biBitCount != 8 && bih.biBitCount != 24) || bih.biWidth <= 0 ||
      bih.biHeight <= 0)
    return false;
  // Rows are rounded up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, rounded to 128,
  // so 16 bytes.
  pv->cbStride = ((static_cast<std::size_t>(bih.biWidth) * bih.biBitCount + 31) & ~std::size_t{31}) / 8;
  if (bits.size() < pv->cbStride * static_cast<std::size_t>(bih.biHeight)) return false;
  // A biClrUsed of 0 stands for the full 256 colours at 8 bits.
  pv->cColors = bih.biBitCount == 8 ? (bih.biClrUsed ? bih.biClrUsed : 256) : 0;
  if (format.size() < bih.biSize + 4u * pv->cColors) return false;
  pv->pbColors = format.data() + bih.biSize;
  return true;
}
}  // namespace

bool DibToRgb(const std::vector<std::uint8_t>& format, const std::vector<std::uint8_t>& bits, RgbImage* pimg) {
  SourceImage src;
  if (!DibToSource(format, bits, &src)) return false;
  *pimg = SourceToRgb(src);
  return true;
}

bool DibToSource(const std::vector<std::uint8_t>& format, const std::vector<std::uint8_t>& bits, SourceImage* psrc) {
  DibView v;
  if (!ViewDib(format, bits, &v)) return false;
  const int cx = v.bih.biWidth, cy = v.bih.biHeight;
  psrc->cx = cx;
  psrc->cy = cy;
  psrc->cBits = v.bih.biBitCount;
  const std::size_t cbRow = static_cast<std::size_t>(cx) * (psrc->cBits / 8);
  psrc->pixels.resize(cbRow * static_cast<std::size_t>(cy));
  for (int y = 0; y < cy; y++) {
    // Output row 0 comes from the last stored row: with cy 3, y 0 reads row 2.
    const std::uint8_t* pbIn = bits.data() + static_cast<std::size_t>(cy - 1 - y) * v.cbStride;
    std::uint8_t* pbOut = psrc->pixels.data() + static_cast<std::size_t>(y) * cbRow;
    if (psrc->cBits == 8) {
      std::memcpy(pbOut, pbIn, cbRow);
    } else {
      for (int x = 0; x < cx; x++) {
        // DIB pixels are stored blue, green, red, so the outer two bytes change places.
        pbOut[3 * x] = pbIn[3 * x + 2];
        pbOut[3 * x + 1] = pbIn[3 * x + 1];
        pbOut[3 * x + 2] = pbIn[3 * x];
      }
    }
  }
  // The palette gets all 256 entries, opaque black where the table is shorter, so that any index
  // byte can be looked up in SourceToRgb.
  psrc->palette.assign(psrc->cBits == 8 ? 256 : 0, 0xFF000000u);
  for (unsigned i = 0; i < v.cColors && i < 256; i++) {
    const std::uint8_t* q = v.pbColors + 4 * i;
    // An RGBQUAD holds blue, green, red and a reserved byte, which is replaced by full alpha: 10
    // 20 30 00 in hex becomes 0xFF302010.
    psrc->palette[i] = 0xFF000000u | (std::uint32_t{q[2]} << 16) | (std::uint32_t{q[1]} << 8) | q[0];
  }
  return true;
}

RgbImage SourceToRgb(const SourceImage& src) {
  RgbImage img;
  img.cx = src.cx;
  img.cy = src.cy;
  const std::size_t n = static_cast<std::size_t>(src.cx) * static_cast<std::size_t>(src.cy);
  if (src.cBits == 24) {
    img.rgb = src.pixels;
    return img;
  }
  img.rgb.resize(3 * n);
  for (std::size_t i = 0; i < n; i++) {
    const std::uint32_t c = src.palette[src.pixels[i]];
    img.rgb[3 * i] = static_cast<std::uint8_t>(c >> 16);
    img.rgb[3 * i + 1] = static_cast<std::uint8_t>(c >> 8);
    img.rgb[3 * i + 2] = static_cast<std::uint8_t>(c);
  }
  return img;
}

std::string ComparePixels(const RgbImage& ours, const RgbImage& theirs) {
  if (ours.cx != theirs.cx || ours.cy != theirs.cy)
    return "size " + std::to_string(theirs.cx) + "x" + std::to_string(theirs.cy) + ", ours " +
           std::to_string(ours.cx) + "x" + std::to_string(ours.cy);
  if (ours.rgb.size() != theirs.rgb.size()) return "buffer sizes differ";
  for (std::size_t i = 0; i < ours.rgb.size(); i++) {
    if (ours.rgb[i] == theirs.rgb[i]) continue;
    // Three bytes make a pixel: at width 100, byte 1234 lies in pixel 411, reported as x 11, y 4.
    const std::size_t px = i / 3;
    return "first difference at x " + std::to_string(px % static_cast<std::size_t>(ours.cx)) + ", y " +
           std::to_string(px / static_cast<std::size_t>(ours.cx));
  }
  return "same";
}
