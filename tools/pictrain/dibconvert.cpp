// Frame conversions, on packed DIBs: a BITMAPINFOHEADER, then (for bit
// fields with a 40-byte header) three masks, then the colour table; the
// bits bottom row first unless the height is negative.
#include "dibconvert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "quantise.h"

namespace {

struct Dib {
  BITMAPINFOHEADER bih{};
  std::vector<RGBQUAD> rgrgb;
  std::vector<BYTE> rgbBits;
  int cx() const { return static_cast<int>(bih.biWidth); }
  int cy() const { return static_cast<int>(bih.biHeight < 0 ? -bih.biHeight : bih.biHeight); }
};

std::size_t Stride(int cx, int cBits) { return ((static_cast<std::size_t>(cx) * static_cast<std::size_t>(cBits) + 31) / 32) * 4; }

// A new uncompressed frame of the same size at cBits.
Dib NewDib(const Dib& dibFrom, int cBits) {
  Dib dib;
  dib.bih = dibFrom.bih;
  dib.bih.biSize = sizeof(BITMAPINFOHEADER);
  dib.bih.biBitCount = static_cast<WORD>(cBits);
  dib.bih.biCompression = BI_RGB;
  dib.bih.biSizeImage = static_cast<DWORD>(Stride(dib.cx(), cBits) * static_cast<std::size_t>(dib.cy()));
  dib.bih.biClrUsed = 0;
  dib.bih.biClrImportant = 0;
  dib.rgbBits.assign(dib.bih.biSizeImage, 0);
  return dib;
}

std::size_t PaletteOffset(const BITMAPINFOHEADER& bih) {
  return bih.biSize + (bih.biSize == sizeof(BITMAPINFOHEADER) && bih.biCompression == BI_BITFIELDS ? 12 : 0);
}

Dib DibOf(const FrameData& fd) {
  Dib dib;
  dib.bih = fd.bih;
  const std::size_t ib = PaletteOffset(fd.bih);
  for (std::size_t i = ib; i + 4 <= fd.rgbFormat.size(); i += 4) {
    RGBQUAD rgb;
    std::memcpy(&rgb, fd.rgbFormat.data() + i, 4);
    dib.rgrgb.push_back(rgb);
  }
  dib.rgbBits = fd.rgbBits;
  return dib;
}

void StoreDib(const Dib& dib, FrameData* pfd) {
  BITMAPINFOHEADER bih = dib.bih;
  bih.biClrUsed = static_cast<DWORD>(dib.rgrgb.size());
  pfd->bih = bih;
  pfd->rgbFormat.resize(sizeof(bih) + 4 * dib.rgrgb.size());
  std::memcpy(pfd->rgbFormat.data(), &bih, sizeof(bih));
  if (!dib.rgrgb.empty()) std::memcpy(pfd->rgbFormat.data() + sizeof(bih), dib.rgrgb.data(), 4 * dib.rgrgb.size());
  pfd->rgbBits = dib.rgbBits;
}

// Run-length bits (RLE8, or RLE4 with fNibbles) to 8 bits per pixel:
// pairs of count and colour; an escape 0 then 0 ends the line, 1 ends the
// bitmap, 2 moves by the next two bytes, 3 and more copies that many
// pixels (padded to a 16-bit boundary). Pixels never set stay colour 0;
// pixels past the frame's edges are dropped.
Dib DecodeRle(const Dib& dibIn, bool fNibbles) {
  Dib dib = NewDib(dibIn, 8);
  dib.rgrgb = dibIn.rgrgb;
  const int cx = dib.cx(), cy = dib.cy();
  const std::size_t cbStride = Stride(cx, 8);
  const std::vector<BYTE>& rgb = dibIn.rgbBits;
  auto put = [&](int x, int y, unsigned uIndex) {
    if (x >= 0 && x < cx && y >= 0 && y < cy) dib.rgbBits[static_cast<std::size_t>(y) * cbStride + static_cast<std::size_t>(x)] = static_cast<BYTE>(uIndex);
  };
  int x = 0, y = 0;
  for (std::size_t ib = 0; ib + 1 < rgb.size() && y < cy;) {
    const unsigned cRun = rgb[ib], uValue = rgb[ib + 1];
    ib += 2;
    if (cRun != 0) {
      for (unsigned i = 0; i < cRun; i++, x++)
        put(x, y, fNibbles ? (i % 2 == 0 ? uValue >> 4 : uValue & 15) : uValue);
    } else if (uValue == 0) {
      x = 0, y++;
    } else if (uValue == 1) {
      break;
    } else if (uValue == 2) {
      if (ib + 1 >= rgb.size()) break;
      x += rgb[ib], y += rgb[ib + 1];
      ib += 2;
    } else {
      const std::size_t cbData = fNibbles ? (uValue + 1) / 2 : uValue;
      for (unsigned i = 0; i < uValue && ib + (fNibbles ? i / 2 : i) < rgb.size(); i++, x++) {
        const unsigned b = rgb[ib + (fNibbles ? i / 2 : i)];
        put(x, y, fNibbles ? (i % 2 == 0 ? b >> 4 : b & 15) : b);
      }
      ib += (cbData + 1) & ~std::size_t{1};
    }
  }
  return dib;
}

// One channel out of a pixel: the mask's bits scaled to 0 to 255.
struct Field {
  std::uint32_t dwMask = 0;
  int iShift = 0;
  std::uint32_t dwMax = 0;
  explicit Field(std::uint32_t dw) : dwMask(dw) {
    if (dw == 0) return;
    while (((dw >> iShift) & 1) == 0) iShift++;
    dwMax = dw >> iShift;
  }
  BYTE Of(std::uint32_t dwPixel) const {
    if (dwMax == 0) return 0;
    const std::uint64_t v = (dwPixel & dwMask) >> iShift;
    return static_cast<BYTE>(v * 255 / dwMax);
  }
};

// Bit-field (or 16-bit uncompressed, 5 bits a channel) pixels to 24 bits,
// or to 32 with the alpha channel when a mask names one.
Dib DecodeFields(const Dib& dibIn, const FrameData& fd) {
  std::uint32_t rgdw[4] = {0x7C00, 0x03E0, 0x001F, 0};
  if (dibIn.bih.biBitCount == 32) rgdw[0] = 0xFF0000, rgdw[1] = 0xFF00, rgdw[2] = 0xFF;
  if (dibIn.bih.biCompression == BI_BITFIELDS)
    for (std::size_t i = 0; i < 4 && 40 + 4 * i + 4 <= fd.rgbFormat.size() && (i < 3 || dibIn.bih.biSize >= 56); i++)
      std::memcpy(&rgdw[i], fd.rgbFormat.data() + 40 + 4 * i, 4);
  const Field rgfield[4] = {Field(rgdw[0]), Field(rgdw[1]), Field(rgdw[2]), Field(rgdw[3])};
  const int cBitsOut = rgdw[3] != 0 ? 32 : 24;
  Dib dib = NewDib(dibIn, cBitsOut);
  const int cx = dib.cx(), cy = dib.cy(), cbIn = dibIn.bih.biBitCount / 8, cbOut = cBitsOut / 8;
  const std::size_t cbStrideIn = Stride(cx, dibIn.bih.biBitCount), cbStrideOut = Stride(cx, cBitsOut);
  for (int y = 0; y < cy; y++) {
    if ((static_cast<std::size_t>(y) + 1) * cbStrideIn > dibIn.rgbBits.size()) break;
    for (int x = 0; x < cx; x++) {
      const BYTE* p = dibIn.rgbBits.data() + static_cast<std::size_t>(y) * cbStrideIn + static_cast<std::size_t>(x * cbIn);
      std::uint32_t dw = 0;
      for (int i = 0; i < cbIn; i++) dw |= std::uint32_t{p[i]} << (8 * i);
      BYTE* pOut = dib.rgbBits.data() + static_cast<std::size_t>(y) * cbStrideOut + static_cast<std::size_t>(x * cbOut);
      pOut[0] = rgfield[2].Of(dw), pOut[1] = rgfield[1].Of(dw), pOut[2] = rgfield[0].Of(dw);
      if (cbOut == 4) pOut[3] = rgfield[3].Of(dw);
    }
  }
  return dib;
}

// Palette frames of 1 to 8 bits to 8 bits, or to 24 with fTrue.
Dib FromPalette(const Dib& dibIn, bool fTrue) {
  Dib dib = NewDib(dibIn, fTrue ? 24 : 8);
  if (!fTrue) dib.rgrgb = dibIn.rgrgb;
  const int cBits = dibIn.bih.biBitCount, cx = dib.cx(), cy = dib.cy();
  const std::size_t cbStrideIn = Stride(cx, cBits), cbStrideOut = Stride(cx, fTrue ? 24 : 8);
  for (int y = 0; y < cy; y++)
    for (int x = 0; x < cx && (static_cast<std::size_t>(y) + 1) * cbStrideIn <= dibIn.rgbBits.size(); x++) {
      const std::size_t ibBit = static_cast<std::size_t>(x) * static_cast<std::size_t>(cBits);
      const BYTE b = dibIn.rgbBits[static_cast<std::size_t>(y) * cbStrideIn + ibBit / 8];
      const unsigned uIndex = (b >> (8 - cBits - ibBit % 8)) & ((1u << cBits) - 1);
      BYTE* pOut = dib.rgbBits.data() + static_cast<std::size_t>(y) * cbStrideOut;
      if (!fTrue) {
        pOut[x] = static_cast<BYTE>(uIndex);
        continue;
      }
      const RGBQUAD rgb = uIndex < dibIn.rgrgb.size() ? dibIn.rgrgb[uIndex] : RGBQUAD{};
      pOut[3 * x] = rgb.rgbBlue, pOut[3 * x + 1] = rgb.rgbGreen, pOut[3 * x + 2] = rgb.rgbRed;
    }
  return dib;
}

// 32-bit pixels to 24, the fourth byte dropped.
Dib To24(const Dib& dibIn) {
  Dib dib = NewDib(dibIn, 24);
  const int cx = dib.cx(), cy = dib.cy();
  const std::size_t cbStrideIn = Stride(cx, 32), cbStrideOut = Stride(cx, 24);
  for (int y = 0; y < cy && (static_cast<std::size_t>(y) + 1) * cbStrideIn <= dibIn.rgbBits.size(); y++)
    for (int x = 0; x < cx; x++)
      std::memcpy(&dib.rgbBits[static_cast<std::size_t>(y) * cbStrideOut + 3 * static_cast<std::size_t>(x)],
                  &dibIn.rgbBits[static_cast<std::size_t>(y) * cbStrideIn + 4 * static_cast<std::size_t>(x)], 3);
  return dib;
}

Dib To8(const Dib& dibIn, Dither dither) {
  Dib dib = NewDib(dibIn, 8);
  const int cBits = dibIn.bih.biBitCount;
  QuantiseTo8(dibIn.rgbBits.data(), dib.cx(), dib.cy(), Stride(dib.cx(), cBits), cBits / 8, dibIn.bih.biHeight > 0,
              dither, &dib.rgrgb, &dib.rgbBits, Stride(dib.cx(), 8));
  return dib;
}

}  // namespace

bool WriteConverted(const FrameWrite& write, const std::string& strFormat, Dither dither, FrameData* pfd,
                    HRESULT* phr, std::string* pstrWhy) {
  const BITMAPINFOHEADER bih = pfd->bih;
  const DWORD dwCompression = bih.biCompression;
  const int cBits = bih.biBitCount;
  if (bih.biWidth <= 0 || bih.biHeight == 0) {
    *pstrWhy = "the frame has no pixels";
    return false;
  }
  // An uncompressed frame is offered as it is first; a compressed one only
  // once decoded.
  if (dwCompression == BI_RGB) {
    *phr = write(*pfd);
    if (*phr != AVIERR_BADFORMAT) return true;
  }
  // The module's answer for dib: true when it took it (or failed
  // otherwise). The frame as it came is not offered twice.
  bool fChanged = false;
  auto takes = [&](const Dib& dibOffer) {
    if (!fChanged) return false;  // the frame as it came, refused already
    StoreDib(dibOffer, pfd);
    *phr = write(*pfd);
    return *phr != AVIERR_BADFORMAT;
  };

  Dib dib = DibOf(*pfd);
  if (cBits <= 8 && dib.rgrgb.empty()) {
    *pstrWhy = "the frame came without its colour table";
    return false;
  }
  if (dwCompression == BI_RLE8 && cBits == 8 && bih.biHeight > 0) {
    dib = DecodeRle(dib, false), fChanged = true;
  } else if (dwCompression == BI_RLE4 && cBits == 4 && bih.biHeight > 0) {
    dib = DecodeRle(dib, true), fChanged = true;
  } else if ((dwCompression == BI_BITFIELDS && (cBits == 16 || cBits == 32)) || (dwCompression == BI_RGB && cBits == 16)) {
    dib = DecodeFields(dib, *pfd), fChanged = true;
  } else if (dwCompression != BI_RGB) {
    *pstrWhy = "a frame of " + std::to_string(cBits) + " bits with compression " + std::to_string(dwCompression) +
               " has no conversion";
    return false;
  }
  int c = dib.bih.biBitCount;
  if (c < 8) {
    if (takes(dib)) return true;
    dib = FromPalette(dib, false), c = 8, fChanged = true;
  }
  if (c == 32) {
    if (takes(dib)) return true;
    dib = To24(dib), c = 24, fChanged = true;
  }
  if (c == 24) {
    if (takes(dib)) return true;
    dib = To8(dib, dither), c = 8, fChanged = true;
  }
  if (takes(dib)) return true;
  *pstrWhy = std::to_string(c) + "-bit frames have no conversion for " + strFormat + " files";
  return false;
}
