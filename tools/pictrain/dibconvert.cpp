// Frame conversions, on packed DIBs: a BITMAPINFOHEADER, then (for bit
// fields with a 40-byte header) three masks, then the colour table; the
// bits bottom row first unless the height is negative.
#include "dibconvert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "pictrain/pixelcap.h"
#include "quantise.h"

namespace {

// Sizes and positions are std::size_t throughout: a frame's width and
// height are checked once, in ConvertForFormat (at least 1, within the
// pixel cap, every output row and the whole output within 2 GiB), so that
// no counter below can overflow and every index stays inside its row.
struct Dib {
  BITMAPINFOHEADER bih{};
  std::vector<RGBQUAD> rgrgb;
  std::vector<BYTE> rgbBits;
  std::size_t cx() const { return static_cast<std::size_t>(bih.biWidth); }
  std::size_t cy() const {
    return bih.biHeight < 0 ? static_cast<std::size_t>(-static_cast<std::int64_t>(bih.biHeight))
                            : static_cast<std::size_t>(bih.biHeight);
  }
};

std::size_t Stride(std::size_t cx, int cBits) { return ((cx * static_cast<std::size_t>(cBits) + 31) / 32) * 4; }

// A new uncompressed frame of the same size at cBits (zeroed: padding and
// pixels a run-length frame never sets stay 0).
Dib NewDib(const Dib& dibFrom, int cBits) {
  Dib dib;
  dib.bih = dibFrom.bih;
  dib.bih.biSize = sizeof(BITMAPINFOHEADER);
  dib.bih.biBitCount = static_cast<WORD>(cBits);
  dib.bih.biCompression = BI_RGB;
  dib.bih.biSizeImage = static_cast<DWORD>(Stride(dib.cx(), cBits) * dib.cy());
  dib.bih.biClrUsed = 0;
  dib.bih.biClrImportant = 0;
  dib.rgbBits.assign(dib.bih.biSizeImage, 0);
  return dib;
}

std::size_t PaletteOffset(const BITMAPINFOHEADER& bih) {
  return std::size_t{bih.biSize} + (bih.biSize == sizeof(BITMAPINFOHEADER) && bih.biCompression == BI_BITFIELDS ? 12 : 0);
}

// The frame and its colour table (at most 256 colours: no index of a
// palette frame reaches further).
Dib DibOf(const FrameData& fd) {
  Dib dib;
  dib.bih = fd.bih;
  const std::size_t ib = PaletteOffset(fd.bih);
  for (std::size_t i = ib; i + 4 <= fd.rgbFormat.size() && dib.rgrgb.size() < 256; i += 4) {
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
// pixels past the frame's edges are dropped. The column stops at the
// row's end (x <= cx, whatever the runs add up to) and the row at the
// frame's top, so that a write is always inside its row, and a line of
// runs past the edge costs one step per pair, not one per pixel.
Dib DecodeRle(const Dib& dibIn, bool fNibbles) {
  Dib dib = NewDib(dibIn, 8);
  dib.rgrgb = dibIn.rgrgb;
  const std::size_t cx = dib.cx(), cy = dib.cy();
  const std::size_t cbStride = Stride(cx, 8);
  const std::vector<BYTE>& rgb = dibIn.rgbBits;
  auto pixel = [fNibbles](unsigned b, std::size_t i) { return static_cast<BYTE>(fNibbles ? (i % 2 == 0 ? b >> 4 : b & 15) : b); };
  std::size_t x = 0, y = 0;  // x: 0 to cx; y: 0 to cy (cy ends the frame)
  for (std::size_t ib = 0; ib + 1 < rgb.size() && y < cy;) {
    const unsigned cRun = rgb[ib], uValue = rgb[ib + 1];
    ib += 2;
    BYTE* pbRow = dib.rgbBits.data() + y * cbStride;
    if (cRun != 0) {
      // A run: cRun pixels of one colour (RLE4: two alternating).
      const std::size_t cPut = std::min<std::size_t>(cRun, cx - x);
      for (std::size_t i = 0; i < cPut; i++) pbRow[x + i] = pixel(uValue, i);
      x = std::min(cx, x + cRun);
    } else if (uValue == 0) {
      // The end of a line.
      x = 0, y++;
    } else if (uValue == 1) {
      break;  // the end of the bitmap
    } else if (uValue == 2) {
      // A delta: right and up by the next two bytes.
      if (ib + 1 >= rgb.size()) break;
      x = std::min(cx, x + rgb[ib]);
      y += rgb[ib + 1];
      ib += 2;
    } else {
      // Absolute: uValue pixels as stored, then padding to 16 bits.
      const std::size_t cbData = fNibbles ? (uValue + 1) / 2 : uValue;
      const std::size_t cbHere = std::min(cbData, rgb.size() - ib);
      const std::size_t cAvail = fNibbles ? std::min<std::size_t>(uValue, 2 * cbHere) : cbHere;
      const std::size_t cPut = std::min(cAvail, cx - x);
      for (std::size_t i = 0; i < cPut; i++) pbRow[x + i] = pixel(rgb[ib + (fNibbles ? i / 2 : i)], i);
      x = std::min(cx, x + cAvail);
      ib += std::min((cbData + 1) & ~std::size_t{1}, rgb.size() - ib);
    }
  }
  return dib;
}

// One channel out of a pixel: the mask's bits scaled to 0 to 255.
struct Field {
  std::uint32_t dwMask = 0;
  int iShift = 0;  // 0 to 31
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
// or to 32 with the alpha channel when a mask names one. The rows are all
// there (checked by the caller).
Dib DecodeFields(const Dib& dibIn, const FrameData& fd) {
  std::uint32_t rgdw[4] = {0x7C00, 0x03E0, 0x001F, 0};
  if (dibIn.bih.biBitCount == 32) rgdw[0] = 0xFF0000, rgdw[1] = 0xFF00, rgdw[2] = 0xFF;
  if (dibIn.bih.biCompression == BI_BITFIELDS)
    for (std::size_t i = 0; i < 4 && 40 + 4 * i + 4 <= fd.rgbFormat.size() && (i < 3 || dibIn.bih.biSize >= 56); i++)
      std::memcpy(&rgdw[i], fd.rgbFormat.data() + 40 + 4 * i, 4);
  const Field rgfield[4] = {Field(rgdw[0]), Field(rgdw[1]), Field(rgdw[2]), Field(rgdw[3])};
  const int cBitsOut = rgdw[3] != 0 ? 32 : 24;
  Dib dib = NewDib(dibIn, cBitsOut);
  const std::size_t cx = dib.cx(), cy = dib.cy();
  const std::size_t cbIn = dibIn.bih.biBitCount / 8u, cbOut = static_cast<std::size_t>(cBitsOut) / 8;
  const std::size_t cbStrideIn = Stride(cx, dibIn.bih.biBitCount), cbStrideOut = Stride(cx, cBitsOut);
  for (std::size_t y = 0; y < cy; y++) {
    const BYTE* pbRow = dibIn.rgbBits.data() + y * cbStrideIn;
    BYTE* pbRowOut = dib.rgbBits.data() + y * cbStrideOut;
    for (std::size_t x = 0; x < cx; x++) {
      const BYTE* p = pbRow + x * cbIn;
      std::uint32_t dw = 0;
      for (std::size_t i = 0; i < cbIn; i++) dw |= std::uint32_t{p[i]} << (8 * i);
      BYTE* pOut = pbRowOut + x * cbOut;
      pOut[0] = rgfield[2].Of(dw), pOut[1] = rgfield[1].Of(dw), pOut[2] = rgfield[0].Of(dw);
      if (cbOut == 4) pOut[3] = rgfield[3].Of(dw);
    }
  }
  return dib;
}

// Palette frames of 1, 2, 4 or 8 bits to 8 bits, or to 24 with fTrue. The
// rows are all there (checked by the caller).
Dib FromPalette(const Dib& dibIn, bool fTrue) {
  Dib dib = NewDib(dibIn, fTrue ? 24 : 8);
  if (!fTrue) dib.rgrgb = dibIn.rgrgb;
  const std::size_t cBits = dibIn.bih.biBitCount, cx = dib.cx(), cy = dib.cy();
  const std::size_t cbStrideIn = Stride(cx, static_cast<int>(cBits)), cbStrideOut = Stride(cx, fTrue ? 24 : 8);
  for (std::size_t y = 0; y < cy; y++) {
    const BYTE* pbRow = dibIn.rgbBits.data() + y * cbStrideIn;
    BYTE* pOut = dib.rgbBits.data() + y * cbStrideOut;
    for (std::size_t x = 0; x < cx; x++) {
      const std::size_t ibBit = x * cBits;
      const unsigned uIndex = (pbRow[ibBit / 8] >> (8 - cBits - ibBit % 8)) & ((1u << cBits) - 1);
      if (!fTrue) {
        pOut[x] = static_cast<BYTE>(uIndex);
        continue;
      }
      const RGBQUAD rgb = uIndex < dibIn.rgrgb.size() ? dibIn.rgrgb[uIndex] : RGBQUAD{};
      pOut[3 * x] = rgb.rgbBlue, pOut[3 * x + 1] = rgb.rgbGreen, pOut[3 * x + 2] = rgb.rgbRed;
    }
  }
  return dib;
}

// 32-bit pixels to 24, the fourth byte dropped.
Dib To24(const Dib& dibIn) {
  Dib dib = NewDib(dibIn, 24);
  const std::size_t cx = dib.cx(), cy = dib.cy();
  const std::size_t cbStrideIn = Stride(cx, 32), cbStrideOut = Stride(cx, 24);
  for (std::size_t y = 0; y < cy; y++)
    for (std::size_t x = 0; x < cx; x++)
      std::memcpy(&dib.rgbBits[y * cbStrideOut + 3 * x], &dibIn.rgbBits[y * cbStrideIn + 4 * x], 3);
  return dib;
}

// False when the job is stopping (the quantiser's stop probe), with
// *pstrWhy saying so.
bool To8(const Dib& dibIn, Dither dither, Dib* pdib, std::string* pstrWhy) {
  Dib dib = NewDib(dibIn, 8);
  const int cBits = dibIn.bih.biBitCount;
  // Both fit an int: the width is a LONG, the height at most its size.
  if (!QuantiseTo8(dibIn.rgbBits.data(), static_cast<int>(dib.cx()), static_cast<int>(dib.cy()), Stride(dib.cx(), cBits), cBits / 8,
                   dibIn.bih.biHeight > 0, dither, &dib.rgrgb, &dib.rgbBits, Stride(dib.cx(), 8))) {
    *pstrWhy = "stopped";
    return false;
  }
  *pdib = std::move(dib);
  return true;
}


}  // namespace

bool ConvertForFormat(const WriterRules& rules, Dither dither, FrameData* pfd, std::string* pstrWhy) {
  const BITMAPINFOHEADER& bih = pfd->bih;
  const DWORD dwCompression = bih.biCompression;
  const int cBits = bih.biBitCount;
  if (bih.biWidth <= 0 || bih.biHeight == 0 || bih.biHeight == INT32_MIN) {
    *pstrWhy = "the frame has no pixels";
    return false;
  }
  const std::size_t cx = static_cast<std::size_t>(bih.biWidth);
  const std::size_t cy = bih.biHeight < 0 ? static_cast<std::size_t>(-static_cast<std::int64_t>(bih.biHeight))
                                          : static_cast<std::size_t>(bih.biHeight);
  // Uncompressed and bit-field frames hold every row (compared by division:
  // the product of a stride and a height from any header may not fit).
  auto rowsThere = [&] { return Stride(cx, cBits) <= pfd->rgbBits.size() / cy; };
  if (dwCompression == BI_RGB && rules.Takes(cBits)) {
    if (rowsThere()) return true;  // as it is
    *pstrWhy = "the frame's bits are shorter than its rows";
    return false;
  }

  // The output's size, checked before anything is allocated: the pixel cap
  // (a run-length frame of a few bytes may declare any size), then rows of
  // up to 32 bits a pixel within what a frame's size can say.
  if (!FramePixelsWithinCap(cx, cy)) {
    char szReason[320];
    FormatPixelCapReason(cx, cy, szReason, sizeof(szReason));
    *pstrWhy = szReason;
    return false;
  }
  if (static_cast<std::uint64_t>(Stride(cx, 32)) * cy > 0x7FFFFFFF) {
    *pstrWhy = "a frame of " + std::to_string(cx) + " x " + std::to_string(cy) + " pixels is too large to convert";
    return false;
  }

  Dib dib = DibOf(*pfd);
  const bool fPalette = cBits == 1 || cBits == 2 || cBits == 4 || cBits == 8;
  if (fPalette && dib.rgrgb.empty()) {
    *pstrWhy = "the frame came without its colour table";
    return false;
  }
  const bool fRle = (dwCompression == BI_RLE8 && cBits == 8) || (dwCompression == BI_RLE4 && cBits == 4);
  const bool fFields =
      (dwCompression == BI_BITFIELDS && (cBits == 16 || cBits == 32)) || (dwCompression == BI_RGB && cBits == 16);
  const bool fKnown = (dwCompression == BI_RGB && (fPalette || cBits == 16 || cBits == 24 || cBits == 32)) || fRle || fFields;
  if (!fKnown || (fRle && bih.biHeight < 0)) {
    *pstrWhy = "a frame of " + std::to_string(cBits) + " bits with compression " + std::to_string(dwCompression) +
               " has no conversion";
    return false;
  }
  if (!fRle && !rowsThere()) {
    *pstrWhy = "the frame's bits are shorter than its rows";
    return false;
  }
  if (fRle)
    dib = DecodeRle(dib, dwCompression == BI_RLE4);
  else if (fFields)
    dib = DecodeFields(dib, *pfd);
  int c = dib.bih.biBitCount;
  if (c < 8 && !rules.Takes(c)) dib = FromPalette(dib, false), c = 8;
  if (c == 32 && !rules.Takes(32)) dib = To24(dib), c = 24;
  if (c == 24 && !rules.Takes(24)) {
    if (!To8(dib, dither, &dib, pstrWhy)) return false;
    c = 8;
  }
  if (!rules.Takes(c)) {
    *pstrWhy = std::to_string(c) + "-bit frames have no conversion for " + rules.strName + " files";
    return false;
  }
  StoreDib(dib, pfd);
  return true;
}

namespace {
// The 8-bit palette frame at cBits (1 or 4), its colours those it uses, in
// the order of their old indices; false when it uses more than cBits hold.
// A pixel keeps its colour exactly.
bool PackPalette(const Dib& dibIn, int cBits, Dib* pdib) {
  const std::size_t cx = dibIn.cx(), cy = dibIn.cy();
  const std::size_t cbStrideIn = Stride(cx, 8);
  bool rgfUsed[256] = {};
  for (std::size_t y = 0; y < cy; y++)
    for (std::size_t x = 0; x < cx; x++) rgfUsed[dibIn.rgbBits[y * cbStrideIn + x]] = true;
  BYTE rgbMap[256] = {};
  std::vector<RGBQUAD> rgrgb;
  for (unsigned i = 0; i < 256; i++) {
    if (!rgfUsed[i]) continue;
    if (rgrgb.size() == (1u << cBits)) return false;
    rgbMap[i] = static_cast<BYTE>(rgrgb.size());
    rgrgb.push_back(i < dibIn.rgrgb.size() ? dibIn.rgrgb[i] : RGBQUAD{});
  }
  if (rgrgb.empty()) rgrgb.push_back(dibIn.rgrgb.empty() ? RGBQUAD{} : dibIn.rgrgb[0]);
  Dib dib = NewDib(dibIn, cBits);
  dib.rgrgb = rgrgb;
  const std::size_t cbStrideOut = Stride(cx, cBits);
  const unsigned cPerByte = 8u / static_cast<unsigned>(cBits);
  for (std::size_t y = 0; y < cy; y++) {
    const BYTE* pbIn = dibIn.rgbBits.data() + y * cbStrideIn;
    BYTE* pbOut = dib.rgbBits.data() + y * cbStrideOut;
    for (std::size_t x = 0; x < cx; x++) {
      const unsigned uShift = 8u - static_cast<unsigned>(cBits) * (static_cast<unsigned>(x % cPerByte) + 1);
      pbOut[x / cPerByte] = static_cast<BYTE>(pbOut[x / cPerByte] | (rgbMap[pbIn[x]] << uShift));
    }
  }
  *pdib = std::move(dib);
  return true;
}
}  // namespace

bool ChangeDepth(const WriterRules& rules, int cBitsWanted, bool fForced, Dither dither, FrameData* pfd,
                 std::string* pstrWhy) {
  const int cBits = pfd->bih.biBitCount;
  if (pfd->bih.biCompression != BI_RGB) return true;
  const bool fBmp = rules.IsBitmap();
  if (cBits == cBitsWanted) {
    if (!fBmp || cBits > 8 || pfd->bih.biClrUsed == 0 || pfd->bih.biClrUsed >= (1u << cBits)) return true;
    Dib dib = DibOf(*pfd);  // the table made as long as the depth indexes (below)
    dib.rgrgb.resize(1u << cBits, RGBQUAD{});
    StoreDib(dib, pfd);
    return true;
  }
  // A file of 2 bits goes to 4, the least the writers take that holds it.
  if (!fForced && cBitsWanted == 2 && !rules.Takes(2) && rules.Takes(4)) cBitsWanted = 4;
  if (!rules.Takes(cBitsWanted)) {
    if (!fForced) return true;  // the file's own depth, where the writer does not take it
    *pstrWhy = rules.strName + " files are written at " + rules.DepthsTaken() + " bits, not " + std::to_string(cBitsWanted);
    return false;
  }
  const Dib dibIn = DibOf(*pfd);
  if (Stride(dibIn.cx(), cBits) > pfd->rgbBits.size() / dibIn.cy()) {
    *pstrWhy = "the frame's bits are shorter than its rows";
    return false;
  }
  Dib dib;
  if (cBitsWanted < 8 && cBits == 8) {
    if (!PackPalette(dibIn, cBitsWanted, &dib)) {
      if (!fForced) return true;  // more colours than the file's own depth holds: kept at 8
      *pstrWhy = "the frame has more colours than " + std::to_string(cBitsWanted) + " bits hold";
      return false;
    }
  } else if (cBitsWanted < 8 && cBits < 8) {
    if (!PackPalette(FromPalette(dibIn, false), cBitsWanted, &dib)) {
      if (!fForced) return true;
      *pstrWhy = "the frame has more colours than " + std::to_string(cBitsWanted) + " bits hold";
      return false;
    }
  } else if (cBitsWanted == 8 && cBits < 8) {
    dib = FromPalette(dibIn, false);
  } else if (cBitsWanted == 8 && (cBits == 24 || cBits == 32)) {
    if (!To8(cBits == 32 ? To24(dibIn) : dibIn, dither, &dib, pstrWhy)) return false;
  } else if (cBitsWanted == 24 && cBits <= 8) {
    dib = FromPalette(dibIn, true);
  } else if (cBitsWanted == 24 && cBits == 32) {
    dib = To24(dibIn);
  } else {
    if (!fForced) return true;
    *pstrWhy = "a frame of " + std::to_string(cBits) + " bits is not changed to " + std::to_string(cBitsWanted);
    return false;
  }
  // A table as long as the depth indexes: readers that take a short grey
  // table for a grey ramp (Pillow reads a 2-entry black and white table of
  // a 4-bit file as 16 greys) then read the colours as given.
  if (fBmp && cBitsWanted <= 8 && dib.rgrgb.size() < (1u << cBitsWanted)) dib.rgrgb.resize(1u << cBitsWanted, RGBQUAD{});
  StoreDib(dib, pfd);
  return true;
}

bool ToTrueColour(FrameData* pfd, std::string* pstrWhy) {
  // Uncompressed first, then palette frames widened and 32 bits cut to 24.
  const WriterRules rules = UncompressedRules();
  if (!ConvertForFormat(rules, Dither::kNone, pfd, pstrWhy)) return false;
  return pfd->bih.biBitCount == 24 || ChangeDepth(rules, 24, true, Dither::kNone, pfd, pstrWhy);
}

bool MapToPalette(const std::vector<RGBQUAD>& rgrgb, Dither dither, FrameData* pfd, std::string* pstrWhy) {
  if (!ToTrueColour(pfd, pstrWhy)) return false;
  const Dib dibIn = DibOf(*pfd);
  Dib dib = NewDib(dibIn, 8);
  if (!QuantiseTo8(dibIn.rgbBits.data(), static_cast<int>(dib.cx()), static_cast<int>(dib.cy()), Stride(dib.cx(), 24), 3,
                   dibIn.bih.biHeight > 0, dither, &dib.rgrgb, &dib.rgbBits, Stride(dib.cx(), 8), &rgrgb)) {
    *pstrWhy = "stopped";
    return false;
  }
  StoreDib(dib, pfd);
  return true;
}
