// PCX reader. A PCX file is a 128-byte header, the scan lines, run-length
// encoded (or, with encoding 0, stored as they are; top line first, all
// planes of a line encoded as one unit) and, in
// 256-colour files of version 5, a palette block of 0x0C and 768 colour bytes
// at the very end. Numbers are 16-bit little-endian; Xmin and Ymin are signed.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codecs/pcx/pcx.h"
#include "codecs/pcx/pcxformat.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

constexpr DWORD kInfoHeaderSize = sizeof(BITMAPINFOHEADER);

// The two-colour table of monochrome files, as RGBQUADs: black, white.
constexpr BYTE kMonoColors[2 * 4] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00};

// The sixteen-colour default palette (the standard EGA colours), as red,
// green, blue triplets.
constexpr BYTE kDefaultPalette[kPCXHeaderPaletteColors * 3] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0x00, 0xAA, 0xAA,  // 0-3
    0xAA, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0xAA, 0x55, 0x00, 0xAA, 0xAA, 0xAA,  // 4-7
    0x55, 0x55, 0x55, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0x55, 0xFF, 0xFF,  // 8-11
    0xFF, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF,  // 12-15
};

// The header fields the reader uses, and what follows from them.
struct PCXLAYOUT {
  std::int8_t chVersion;  // signed: versions 128 to 255 count as negative
  bool fStored;           // encoding 0: lines stored as they are, not run-length encoded
  BYTE bBitsPerPixel;     // per plane: 1, 2, 4 or 8 (with the planes, one of nine layouts)
  BYTE bPlanes;           // 1 to 4
  LONG lBytesPerLine;     // per plane, 1 to 65535
  LONG lWidth;            // Xmax - Xmin + 1: 1 to 98304
  LONG lHeight;           // Ymax - Ymin + 1: 1 to 98304
  WORD wBitCount;         // of the DIB: 1, 2, 4, 8, 24 or 32
  DWORD cColors;          // of its colour table: 2 to 256, 0 above 8 bits
  LONG cbLine;            // decoded bytes of one scan line, all planes: up to 4 x 65535
};

std::int16_t GetS16(const BYTE* pb) { return static_cast<std::int16_t>(GetU16(pb)); }

// Reads the layout from the header. The nine combinations of bits per pixel
// and planes that make a DIB are taken (1 bit in 1 to 4 planes, 2, 4 and 8
// bits in one plane, 8 bits in 3 or 4); any other, coordinates that run
// backwards, and a line count that cannot hold the width's pixels are
// refused, as no usable DIB comes of them. Xmax, Ymax and the bytes per line
// are unsigned (what the writer writes up to 65,535 reads back); Xmin and
// Ymin stay signed, so that files placed at negative coordinates read.
HRESULT ParseHeader(const BYTE* pbHeader, PCXLAYOUT* pl) {
  pl->chVersion = static_cast<std::int8_t>(pbHeader[kPCXVersion]);
  // Encoding 1 is run-length; 0 stores the lines as they are (as some
  // writers do). Other values were never defined: run-length, as before.
  pl->fStored = pbHeader[kPCXEncoding] == 0;
  pl->bBitsPerPixel = pbHeader[kPCXBitsPerPixel];
  pl->bPlanes = pbHeader[kPCXPlanes];
  pl->lBytesPerLine = GetU16(pbHeader + kPCXBytesPerLine);
  const LONG xMin = GetS16(pbHeader + kPCXXmin), yMin = GetS16(pbHeader + kPCXYmin);
  const LONG xMax = GetU16(pbHeader + kPCXXmax), yMax = GetU16(pbHeader + kPCXYmax);
  if (xMax < xMin || yMax < yMin)
    return FailWith(AVIERR_BADFORMAT, "PCX window %ld,%ld to %ld,%ld runs backwards", static_cast<long>(xMin),
                    static_cast<long>(yMin), static_cast<long>(xMax), static_cast<long>(yMax));
  if (pl->lBytesPerLine <= 0) return FailWith(AVIERR_BADFORMAT, "PCX bytes per line 0 is not read");
  // In 32 bits: widths past 32767 are served, not wrapped.
  pl->lWidth = xMax - xMin + 1;
  pl->lHeight = yMax - yMin + 1;

  const LONG bpl = pl->lBytesPerLine;
  LONG cbNeeded;  // bytes of one plane that hold the width's pixels
  if (pl->bBitsPerPixel == 1 && pl->bPlanes == 1) {
    pl->wBitCount = 1;
    pl->cbLine = bpl;
    cbNeeded = (pl->lWidth + 7) / 8;
  } else if (pl->bBitsPerPixel == 1 && pl->bPlanes >= 2 && pl->bPlanes <= 4) {
    // 4, 8 or 16 colours, one bit of each pixel's value in each plane.
    pl->wBitCount = 4;
    pl->cbLine = pl->bPlanes * bpl;
    cbNeeded = (pl->lWidth + 7) / 8;
  } else if (pl->bBitsPerPixel == 2 && pl->bPlanes == 1) {
    pl->wBitCount = 2;
    pl->cbLine = bpl;
    cbNeeded = (pl->lWidth + 3) / 4;
  } else if (pl->bBitsPerPixel == 4 && pl->bPlanes == 1) {
    pl->wBitCount = 4;
    pl->cbLine = bpl;
    cbNeeded = (pl->lWidth + 1) / 2;
  } else if (pl->bBitsPerPixel == 8 && pl->bPlanes == 1) {
    pl->wBitCount = 8;
    pl->cbLine = bpl;
    cbNeeded = pl->lWidth;
  } else if (pl->bBitsPerPixel == 8 && pl->bPlanes == 3) {
    pl->wBitCount = 24;
    pl->cbLine = 3 * bpl;
    cbNeeded = pl->lWidth;
  } else if (pl->bBitsPerPixel == 8 && pl->bPlanes == 4) {
    pl->wBitCount = 32;  // red, green, blue and alpha planes
    pl->cbLine = 4 * bpl;
    cbNeeded = pl->lWidth;
  } else {
    return FailWith(AVIERR_BADFORMAT, "PCX layout of %u bits per pixel x %u plane%s is not read",
                    static_cast<unsigned>(pl->bBitsPerPixel), static_cast<unsigned>(pl->bPlanes),
                    pl->bPlanes == 1 ? "" : "s");
  }
  if (bpl < cbNeeded)
    return FailWith(AVIERR_BADFORMAT, "PCX bytes per line %ld cannot hold a width of %ld pixels", static_cast<long>(bpl),
                    static_cast<long>(pl->lWidth));
  pl->cColors = pl->wBitCount > 8 ? 0 : pl->bBitsPerPixel == 1 ? DWORD{1} << pl->bPlanes : DWORD{1} << pl->wBitCount;
  return AVIERR_OK;
}

// Fills the colour table at lpColors (cColors entries, zeroed first so that
// entries no rule fills are 0, not left from an earlier frame), by the first
// rule that applies: monochrome is black and white whatever the file says; a
// 256-colour file from version 5 on takes the block at the end of the file,
// and is refused without one; version 3 means "no palette",
// the default one; versions 2, 4 and 5 on give the header palette; older
// versions get the default palette.
HRESULT ReadColorTable(HMMIO hmmio, const BYTE* pbHeader, const PCXLAYOUT& layout, LONG cbFile, BYTE* pbColors,
                       DWORD cColors) {
  std::memset(pbColors, 0, 4 * cColors);
  const UINT cHeaderColors = cColors < kPCXHeaderPaletteColors ? static_cast<UINT>(cColors) : kPCXHeaderPaletteColors;
  if (layout.wBitCount == 1) {
    std::memcpy(pbColors, kMonoColors, sizeof(kMonoColors));
    return AVIERR_OK;
  }
  if (layout.wBitCount == 8 && layout.chVersion >= 5) {
    // The 256 colours are in the block at the end: a file that ends before
    // it, or whose block lacks its marker, has lost its colours, and the
    // header's 16 would give a wrong picture.
    if (cbFile < static_cast<LONG>(kPCXHeaderSize + kPCXPaletteBlockSize))
      return FailWith(AVIERR_FILEREAD, "PCX palette missing: the file ends before its colour table");
    if (mmioSeek(hmmio, -static_cast<LONG>(kPCXPaletteBlockSize), SEEK_END) !=
        cbFile - static_cast<LONG>(kPCXPaletteBlockSize))
      return FailWith(AVIERR_FILEREAD, "PCX palette at the end of the file could not be read");
    BYTE bMarker;
    HRESULT hr = ReadExact(hmmio, &bMarker, 1);
    if (hr != AVIERR_OK) return FailWith(hr, "PCX palette at the end of the file could not be read");
    if (bMarker != kPCXPaletteMarker)
      return FailWith(AVIERR_FILEREAD, "PCX palette missing: the file ends before its colour table");
    // Straight into the table, then widened in place.
    hr = ReadExact(hmmio, pbColors, 3 * 256);
    if (hr != AVIERR_OK) return FailWith(hr, "PCX palette at the end of the file could not be read");
    RGBTripletsToQuads(pbColors, pbColors, 256);
    return AVIERR_OK;
  }
  if (layout.chVersion == 3) {
    RGBTripletsToQuads(kDefaultPalette, pbColors, cHeaderColors);
  } else if (layout.chVersion >= 2) {
    RGBTripletsToQuads(pbHeader + kPCXPalette, pbColors, cHeaderColors);
  } else {
    RGBTripletsToQuads(kDefaultPalette, pbColors, cHeaderColors);
  }
  return AVIERR_OK;
}

// Copies the 1-bit planes (two to four) of a decoded line side by side into pbPlanes,
// then packs them over pbLine as 4-bit pixels, two to a byte with the even
// pixel high; plane 0 gives each value's lowest bit.
void MergePlanes(BYTE* pbLine, BYTE* pbPlanes, const PCXLAYOUT& layout, DWORD cbStride) {
  const LONG cbPlane = (layout.lWidth + 7) / 8;  // 4 x cbPlane == cbStride
  std::memset(pbPlanes, 0, cbStride);
  for (LONG p = 0; p < layout.bPlanes; p++)
    std::memcpy(pbPlanes + p * cbPlane, pbLine + p * layout.lBytesPerLine, cbPlane);
  std::memset(pbLine, 0, cbStride);
  for (LONG x = 0; x < layout.lWidth; x++) {
    const BYTE bMask = static_cast<BYTE>(0x80 >> (x % 8));
    BYTE bValue = 0;
    for (LONG p = 0; p < layout.bPlanes; p++)
      if (pbPlanes[p * cbPlane + x / 8] & bMask) bValue = static_cast<BYTE>(bValue | 1 << p);
    pbLine[x / 2] = static_cast<BYTE>(pbLine[x / 2] | (x % 2 == 0 ? bValue << 4 : bValue));
  }
}

// Interleaves the red, green and blue planes of a decoded line into a DIB
// row of blue, green, red pixels; the row's padding is never written.
void InterleavePlanes(const BYTE* pbLine, BYTE* pbRow, const PCXLAYOUT& layout) {
  const BYTE* pbRed = pbLine;
  const BYTE* pbGreen = pbLine + layout.lBytesPerLine;
  const BYTE* pbBlue = pbLine + 2 * layout.lBytesPerLine;
  for (LONG x = 0; x < layout.lWidth; x++) {
    pbRow[3 * x] = pbBlue[x];
    pbRow[3 * x + 1] = pbGreen[x];
    pbRow[3 * x + 2] = pbRed[x];
  }
}

// The same with a fourth, alpha, plane: pixels of blue, green, red, alpha.
void InterleavePlanesWithAlpha(const BYTE* pbLine, BYTE* pbRow, const PCXLAYOUT& layout) {
  const BYTE* pbRed = pbLine;
  const BYTE* pbGreen = pbLine + layout.lBytesPerLine;
  const BYTE* pbBlue = pbLine + 2 * layout.lBytesPerLine;
  const BYTE* pbAlpha = pbLine + 3 * layout.lBytesPerLine;
  for (LONG x = 0; x < layout.lWidth; x++) {
    pbRow[4 * x] = pbBlue[x];
    pbRow[4 * x + 1] = pbGreen[x];
    pbRow[4 * x + 2] = pbRed[x];
    pbRow[4 * x + 3] = pbAlpha[x];
  }
}

// The encoded bytes after the header as the line decoders take them: a span
// of memory, refilled from the file as it runs out. The span is the whole
// image data when a block for it can be had (one read, and the decoding
// never waits on the file); without one, it is a window of kPCXWindowSize
// bytes on the stack, so that a reader short of memory still reads the
// frame, to the same bits and codes, in reads of a few kilobytes.
constexpr DWORD kPCXWindowSize = 4096;

struct PCXSOURCE {
  HMMIO hmmio;
  BYTE* pbWindow;     // the block or the stack window
  DWORD cbWindow;     // its size: the image data's, or kPCXWindowSize
  const BYTE* pb;     // the next byte not decoded
  const BYTE* pbEnd;  // the end of the bytes held
  LONG cbUnread;      // bytes of the file not yet read into the window

  // Keeps the bytes not decoded yet (a run's count byte at most) at the
  // window's start and reads as many more as fit after them.
  HRESULT Refill() {
    const DWORD cbKept = static_cast<DWORD>(pbEnd - pb);
    std::memmove(pbWindow, pb, cbKept);
    const LONG cbRead = std::min(static_cast<LONG>(cbWindow - cbKept), cbUnread);
    const HRESULT hr = ReadExact(hmmio, pbWindow + cbKept, cbRead);
    if (hr != AVIERR_OK) return hr;
    cbUnread -= cbRead;
    pb = pbWindow;
    pbEnd = pbWindow + cbKept + cbRead;
    return AVIERR_OK;
  }
};

// Decodes run-length data from *ppbData (up to pbEnd) into lpLine from byte
// *pi on, until the line's cbCount bytes are done or the span holds no whole
// step more (a count byte without its value stays unread); advances both.
// AVIERR_FILEREAD when a run would pass the end of the line.
HRESULT DecodePCXRuns(const BYTE** ppbData, const BYTE* pbEnd, LPBYTE lpLine, LONG cbCount, LONG* pi) {
  const BYTE* pb = *ppbData;
  LONG i = *pi;
  if constexpr (std::endian::native == std::endian::little) {
    // While 72 bytes of line and 10 bytes of data are left (bounds checked
    // once per step), eight bytes are taken at once: the literals before
    // the first count byte among them are stored together (the eight bytes
    // are stored, the later ones overwritten after), and a run is stored as
    // 64 bytes of its value, of which the bytes past its count are
    // overwritten by what follows in the line.
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    while (cbCount - i >= 72 && pbEnd - pb >= 10) {
      std::uint64_t qw;
      std::memcpy(&qw, pb, 8);
      std::memcpy(lpLine + i, &qw, 8);
      const std::uint64_t qwCounts = qw & (qw << 1) & kHighBits;  // bytes 0xC0 and above
      if (qwCounts == 0) {
        i += 8;
        pb += 8;
        continue;
      }
      const int cLiterals = std::countr_zero(qwCounts) / 8;
      i += cLiterals;
      pb += cLiterals;
      const LONG n = pb[0] & 0x3F;
      std::memset(lpLine + i, pb[1], 64);
      i += n;
      pb += 2;
    }
  }
  // The rest, one step at a time: a literal byte, or a run (the count in the
  // low six bits of a byte 0xC0 and above, then its value). A run never
  // passes the end of the scan line; 0xC0 stores nothing.
  HRESULT hr = AVIERR_OK;
  while (i < cbCount && pb != pbEnd) {
    const BYTE c = *pb;
    if (c < 0xC0) {
      lpLine[i++] = c;
      pb++;
      continue;
    }
    if (pbEnd - pb < 2) break;
    const LONG n = c & 0x3F;
    if (i + n > cbCount) {
      hr = FailWith(AVIERR_FILEREAD, "PCX run of %ld bytes passes the end of its scan line", static_cast<long>(n));
      break;
    }
    std::memset(lpLine + i, pb[1], static_cast<std::size_t>(n));
    i += n;
    pb += 2;
  }
  *ppbData = pb;
  *pi = i;
  return hr;
}

// Decodes exactly cbCount bytes of run-length data from the source into
// lpLine. AVIERR_FILEREAD when the data end, a read fails, or a run would
// pass the end of the line.
HRESULT DecodePCXLine(PCXSOURCE* psrc, LPBYTE lpLine, LONG cbCount) {
  LONG i = 0;
  for (;;) {
    HRESULT hr = DecodePCXRuns(&psrc->pb, psrc->pbEnd, lpLine, cbCount, &i);
    if (hr != AVIERR_OK || i == cbCount) return hr;
    if (psrc->cbUnread == 0) return FailWith(AVIERR_FILEREAD, "PCX image data ends before its last scan line");
    hr = psrc->Refill();
    if (hr != AVIERR_OK) return hr;
  }
}

// A stored (not encoded) line: its cbCount bytes as they are.
HRESULT CopyStoredLine(PCXSOURCE* psrc, LPBYTE lpLine, LONG cbCount) {
  LONG i = 0;
  for (;;) {
    const LONG cb = std::min(cbCount - i, static_cast<LONG>(psrc->pbEnd - psrc->pb));
    std::memcpy(lpLine + i, psrc->pb, static_cast<std::size_t>(cb));
    psrc->pb += cb;
    i += cb;
    if (i == cbCount) return AVIERR_OK;
    if (psrc->cbUnread == 0) return FailWith(AVIERR_FILEREAD, "PCX image data ends before its last scan line");
    const HRESULT hr = psrc->Refill();
    if (hr != AVIERR_OK) return hr;
  }
}

}  // namespace

HRESULT ReadPCX(HMMIO hmmio, CFrameBuffers* pfr) {
  // The block the image data are read into, when there is one.
  BlockGuard copy;
  FileGuard file(hmmio);
  HRESULT hr;

  SetFrameFileDesc(pfr, PICTRAIN_FORMAT_PCX, 0, 0, "PCX");
  BYTE rgbHeader[kPCXHeaderSize];
  hr = ReadExact(hmmio, rgbHeader, kPCXHeaderSize);
  if (hr != AVIERR_OK) return FailWith(hr, "PCX file is cut short inside its 128-byte header");
  SetFrameFileDesc(pfr, PICTRAIN_FORMAT_PCX, rgbHeader[kPCXEncoding],
                   static_cast<WORD>(rgbHeader[kPCXBitsPerPixel] * rgbHeader[kPCXPlanes]), "PCX");
  PCXLAYOUT layout{};
  hr = ParseHeader(rgbHeader, &layout);
  if (hr != AVIERR_OK) return hr;

  hr = CheckFramePixels(static_cast<DWORD>(layout.lWidth), static_cast<DWORD>(layout.lHeight));
  if (hr != AVIERR_OK) return hr;
  DWORD cbStride, cbImage;
  hr = DIBSizes(layout.lWidth, layout.lHeight, layout.wBitCount, &cbStride, &cbImage);
  if (hr != AVIERR_OK) return hr;
  const BITMAPINFOHEADER bi = RGBFrameHeader(layout.lWidth, layout.lHeight, layout.wBitCount, layout.cColors, cbImage);

  // The file's length bounds the image: each encoded byte gives at most 63
  // decoded ones and no run crosses a scan line, so a line needs at least
  // ceil(cbLine / 63) bytes. A file too short for that is cut short, and
  // nothing is allocated for rows it cannot hold.
  LONG cbFile;
  hr = FileLength(hmmio, &cbFile);
  if (hr != AVIERR_OK) return hr;
  if (cbFile < static_cast<LONG>(kPCXHeaderSize))
    return FailWith(AVIERR_FILEREAD, "PCX file is cut short inside its 128-byte header");
  const LONG cbBody = cbFile - static_cast<LONG>(kPCXHeaderSize);
  // Stored lines need all their bytes.
  const std::uint64_t cbLeast =
      static_cast<std::uint64_t>(layout.lHeight) *
      static_cast<std::uint64_t>(layout.fStored ? layout.cbLine : (layout.cbLine + 62) / 63);
  if (cbLeast > static_cast<std::uint64_t>(cbBody))
    return FailWith(AVIERR_FILEREAD, "PCX file is cut short: %ld lines need at least %llu bytes, the file holds %ld",
                    static_cast<long>(layout.lHeight), static_cast<unsigned long long>(cbLeast), static_cast<long>(cbBody));

  const DWORD cbFormat = kInfoHeaderSize + 4 * bi.biClrUsed;
  BYTE* pbColors;
  hr = SetFrameHeader(pfr, &bi, cbFormat, &pbColors);
  if (hr != AVIERR_OK) return hr;
  if (cbFormat > kInfoHeaderSize) {
    hr = ReadColorTable(hmmio, rgbHeader, layout, cbFile, pbColors, bi.biClrUsed);
    if (hr != AVIERR_OK) return hr;
  }

  hr = SizeFrameBits(pfr, bi.biSizeImage);
  if (hr != AVIERR_OK || FrameHeaderOnly(pfr)) return hr;

  // Each line buffer holds a whole decoded line (however large the file's
  // line count), a DIB row, and the planes of a line side by side.
  DWORD cbLineBuffer = cbStride;
  if (static_cast<DWORD>(layout.lWidth) > cbLineBuffer) cbLineBuffer = static_cast<DWORD>(layout.lWidth);
  if (static_cast<DWORD>(layout.cbLine) > cbLineBuffer) cbLineBuffer = static_cast<DWORD>(layout.cbLine);
  LPVOID lpv;
  hr = AllocBlock(GMEM_FIXED | GMEM_ZEROINIT, cbLineBuffer, &lpv);
  if (hr != AVIERR_OK) return hr;
  BlockGuard line(lpv);
  hr = AllocBlock(GMEM_FIXED | GMEM_ZEROINIT, cbLineBuffer, &lpv);
  if (hr != AVIERR_OK) return hr;
  BlockGuard row(lpv);

  // The image data: in one block when there is memory for it (not zeroed
  // first: the read fills it), else through the window.
  hr = SeekExact(hmmio, kPCXHeaderSize);
  if (hr != AVIERR_OK) return hr;
  BYTE rgbWindow[kPCXWindowSize];
  PCXSOURCE src{hmmio, rgbWindow, kPCXWindowSize, rgbWindow, rgbWindow, cbBody};
  if (AllocBlock(GMEM_FIXED, static_cast<DWORD>(cbBody), &lpv) == AVIERR_OK) {
    copy.Reset(lpv);
    src.pbWindow = copy.bytes();
    src.cbWindow = static_cast<DWORD>(cbBody);
    src.pb = src.pbEnd = src.pbWindow;
  }
  hr = src.Refill();
  if (hr != AVIERR_OK) return hr;

  // Where a decoded line is the row itself (one plane, no longer than the
  // row), it is decoded straight into its DIB row and the rest of the row
  // zeroed; planes are decoded into the line buffer and merged or
  // interleaved into the DIB row.
  BYTE* pbLine = line.bytes();
  BYTE* pbRow = row.bytes();
  BYTE* pbBits = static_cast<BYTE*>(pfr->lpData);
  const bool fDirect = layout.bPlanes == 1 && static_cast<DWORD>(layout.cbLine) <= cbStride;
  for (LONG r = 0; r < layout.lHeight; r++) {
    // The file's top line is the DIB's last row.
    BYTE* pbDest = pbBits + static_cast<std::size_t>(layout.lHeight - 1 - r) * cbStride;
    BYTE* pbDecode = fDirect ? pbDest : pbLine;
    hr = layout.fStored ? CopyStoredLine(&src, pbDecode, layout.cbLine) : DecodePCXLine(&src, pbDecode, layout.cbLine);
    if (hr != AVIERR_OK) return hr;
    if (fDirect) {
      std::memset(pbDest + layout.cbLine, 0, cbStride - static_cast<DWORD>(layout.cbLine));
    } else if (layout.wBitCount < 8 && layout.bPlanes > 1) {
      MergePlanes(pbLine, pbRow, layout, cbStride);
      std::memcpy(pbDest, pbLine, cbStride);
    } else if (layout.wBitCount == 24) {
      InterleavePlanes(pbLine, pbDest, layout);
      std::memset(pbDest + 3 * static_cast<DWORD>(layout.lWidth), 0, cbStride - 3 * static_cast<DWORD>(layout.lWidth));
    } else if (layout.wBitCount == 32) {
      InterleavePlanesWithAlpha(pbLine, pbDest, layout);
    } else {
      // One plane whose line is longer than the row: the row is its start.
      std::memcpy(pbDest, pbLine, cbStride);
    }
  }
  return AVIERR_OK;
}
