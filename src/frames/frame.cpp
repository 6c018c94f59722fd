// The frame buffers, their growth, DIB sizes, the palette helpers and the
// widening of 1-, 2- and 4-bit frames to 8 bits.
#include "frames/frame.h"

#include <cstring>

#include "frames/fileio.h"
#include "pictrain/pixelcap.h"
#include "frames/reason.h"

// For a structure that owns no blocks yet: run on one that does, it would drop the pointers and
// leak both.
void InitFrameBuffers(CFrameBuffers* pfr) {
  pfr->lpFormat = nullptr;
  pfr->cbFormat = 0;
  pfr->cbFormatBuffer = 0;
  pfr->lpData = nullptr;
  pfr->cbData = 0;
  pfr->cbDataBuffer = 0;
  pfr->desc = FRAMEFILEDESC{};
  pfr->fHeaderOnly = FALSE;
}

void SetFrameFileDesc(CFrameBuffers* pfr, DWORD fccFormat, DWORD dwCompression, WORD wFileBitCount,
                      const char* szFormat) {
  FRAMEFILEDESC& desc = pfr->desc;
  desc.fccFormat = fccFormat;
  desc.dwCompression = dwCompression;
  desc.wFileBitCount = wFileBitCount;
  std::size_t cch = std::strlen(szFormat);
  // One byte is kept for the terminator, so a 40-character name is stored as its first 31
  // characters and a zero.
  if (cch >= sizeof(desc.szFormat)) cch = sizeof(desc.szFormat) - 1;
  std::memcpy(desc.szFormat, szFormat, cch);
  desc.szFormat[cch] = '\0';
}

// Leaves desc and fHeaderOnly as they are, so the description of the file outlives its buffers and
// a caller's header-only request stays in force.
void FreeFrameBuffers(CFrameBuffers* pfr) {
  FreeBlock(pfr->lpFormat);
  pfr->lpFormat = nullptr;
  pfr->cbFormat = 0;
  pfr->cbFormatBuffer = 0;
  FreeBlock(pfr->lpData);
  pfr->lpData = nullptr;
  pfr->cbData = 0;
  pfr->cbDataBuffer = 0;
}

HRESULT GrowFrameBuffer(LPVOID* plp, DWORD* pcbBuffer, DWORD cbNeeded) {
  // The allocated size is kept, not lowered: a 4000-byte block asked for 1000 bytes still counts
  // as 4000, and a later request for 3000 reuses it.
  if (cbNeeded <= *pcbBuffer && *plp != nullptr) return AVIERR_OK;
  // The old block goes before the new one is taken, so its contents do not survive growth; callers
  // fill the buffer afresh.
  FreeBlock(*plp);
  *plp = nullptr;
  *pcbBuffer = 0;
  LPVOID lpv;
  HRESULT hr = AllocBlock(GMEM_MOVEABLE, cbNeeded, &lpv);
  if (hr != AVIERR_OK) return hr;
  *plp = lpv;
  *pcbBuffer = cbNeeded;
  return AVIERR_OK;
}

HRESULT SetFrameHeader(CFrameBuffers* pfr, const BITMAPINFOHEADER* pbi, DWORD cbFormat, BYTE** ppbAfter) {
  HRESULT hr = GrowFrameBuffer(&pfr->lpFormat, &pfr->cbFormatBuffer, cbFormat);
  if (hr != AVIERR_OK) {
    // GrowFrameBuffer has already cleared the pointer and the allocated size; the used size must
    // follow, or it would describe a block that is gone.
    pfr->cbFormat = 0;
    return hr;
  }
  pfr->cbFormat = cbFormat;
  BYTE* pbFormat = static_cast<BYTE*>(pfr->lpFormat);
  // pbi must not point into the frame's own format block, which growth may have freed by now.
  // Bytes past the 40 copied here are not cleared, so the reader has to fill whatever masks or
  // colours cbFormat includes.
  std::memcpy(pbFormat, pbi, sizeof(BITMAPINFOHEADER));
  if (ppbAfter != nullptr) *ppbAfter = pbFormat + sizeof(BITMAPINFOHEADER);
  return AVIERR_OK;
}

HRESULT SizeFrameBits(CFrameBuffers* pfr, DWORD cbImage) {
  // In this mode cbData states a size while lpData may be null, so code that touches the bits has
  // to test the pointer as well.
  if (FrameHeaderOnly(pfr)) {
    pfr->cbData = cbImage;
    return AVIERR_OK;
  }
  HRESULT hr = GrowFrameBuffer(&pfr->lpData, &pfr->cbDataBuffer, cbImage);
  if (hr != AVIERR_OK) {
    pfr->cbData = 0;
    return hr;
  }
  pfr->cbData = cbImage;
  return AVIERR_OK;
}

HRESULT CopyFrameFormat(CFrameBuffers* pfr, LPCVOID lpFormat, DWORD cbFormat) {
  // Unlike GrowFrameBuffer, this gives up the block even when it is large enough. lpFormat must
  // therefore not point into the frame's own format, which is freed before the copy.
  FreeBlock(pfr->lpFormat);
  pfr->lpFormat = nullptr;
  pfr->cbFormat = 0;
  pfr->cbFormatBuffer = 0;
  LPVOID lpv;
  HRESULT hr = AllocBlock(GMEM_MOVEABLE | GMEM_DDESHARE, cbFormat, &lpv);
  if (hr != AVIERR_OK) return hr;
  pfr->lpFormat = lpv;
  pfr->cbFormat = cbFormat;
  pfr->cbFormatBuffer = cbFormat;
  hmemcpy(lpv, lpFormat, static_cast<LONG>(cbFormat));
  return AVIERR_OK;
}

HRESULT DIBSizes(LONG biWidth, LONG biHeight, WORD biBitCount, DWORD* pcbStride, DWORD* pcbImage) {
  if (biWidth <= 0 || biHeight <= 0)
    return FailWith(AVIERR_BADFORMAT, "a frame of %ld x %ld pixels is not read or written", static_cast<long>(biWidth),
                    static_cast<long>(biHeight));
  if (biBitCount == 0 || biBitCount > 32)
    return FailWith(AVIERR_BADFORMAT, "a frame of %u bits per pixel is not read or written", static_cast<unsigned>(biBitCount));
  // Rounds the row up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, plus 31 is 151,
  // masked to 128, which makes 16 bytes.
  std::uint64_t cbStride = ((static_cast<std::uint64_t>(biWidth) * biBitCount + 31) & ~std::uint64_t{31}) / 8;
  // Even the largest LONG width and height at 32 bits keep this product below 2^64, so it cannot
  // wrap and slip under the limit. As the height is at least 1, an image size that fits also
  // proves that the stride fits.
  std::uint64_t cbImage = cbStride * static_cast<std::uint64_t>(biHeight);
  // The host sees sizes as LONG: nothing larger is served.
  if (cbImage > 0x7FFFFFFF)
    return FailWith(AVIERR_BADFORMAT, "a frame of %ld x %ld pixels at %u bits is larger than 2 GB", static_cast<long>(biWidth),
                    static_cast<long>(biHeight), static_cast<unsigned>(biBitCount));
  *pcbStride = static_cast<DWORD>(cbStride);
  *pcbImage = static_cast<DWORD>(cbImage);
  return AVIERR_OK;
}

HRESULT CheckFramePixels(DWORD cx, DWORD cy) {
  if (FramePixelsWithinCap(cx, cy)) return AVIERR_OK;
  char szReason[kcchFailReason];
  FormatPixelCapReason(cx, cy, szReason, sizeof(szReason));
  // The finished text is passed as an argument, not as the format string, so a percent sign in it
  // is not read as a conversion.
  return FailWith(AVIERR_BADFORMAT, "%s", szReason);
}

DWORD DIBNumColors(const BITMAPINFOHEADER* pbi) {
  // The header's count is returned unchecked, however large, so a caller compares it with the room
  // in the table, as CheckFormatToWrite does. Without a count, 4 bits give 16 colours and 24 bits
  // give 0.
  if (pbi->biClrUsed != 0) return pbi->biClrUsed;
  if (pbi->biBitCount <= 8) return DWORD{1} << pbi->biBitCount;
  return 0;
}

HRESULT CheckFormatToWrite(const CFrameBuffers* pfr) {
  if (pfr->lpFormat == nullptr || pfr->cbFormat < sizeof(BITMAPINFOHEADER) || pfr->cbFormat > pfr->cbFormatBuffer)
    return FailWith(AVIERR_BADFORMAT, "the stream's format of %u bytes holds no whole BITMAPINFOHEADER",
                    static_cast<unsigned>(pfr->cbFormat));
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  // The upper bound also keeps the subtraction below from wrapping.
  if (pbi->biSize < sizeof(BITMAPINFOHEADER) || pbi->biSize > pfr->cbFormat)
    return FailWith(AVIERR_BADFORMAT, "the stream's format has a biSize of %u in %u bytes", static_cast<unsigned>(pbi->biSize),
                    static_cast<unsigned>(pfr->cbFormat));
  DWORD cColors = DIBNumColors(pbi);
  // Dividing the room avoids multiplying the count: 0x40000000 colours x 4 would wrap to 0 in 32
  // bits and pass. A 1064-byte format with a 40-byte header has room for 256.
  if (cColors > (pfr->cbFormat - pbi->biSize) / sizeof(RGBQUAD))
    return FailWith(AVIERR_BADFORMAT, "the stream's format has no room for its %u colours", static_cast<unsigned>(cColors));
  if (pbi->biCompression == BI_RGB) {
    // This height has no positive counterpart in a LONG, so it must be refused before the negation
    // in the next statement. CheckFrameToWrite negates the height too and relies on this check
    // having run.
    if (pbi->biHeight == INT32_MIN) return FailWith(AVIERR_BADFORMAT, "a frame of height %d is not written", static_cast<int>(pbi->biHeight));
    DWORD cbStride = 0, cbImage = 0;
    return DIBSizes(pbi->biWidth, pbi->biHeight < 0 ? -pbi->biHeight : pbi->biHeight, pbi->biBitCount, &cbStride, &cbImage);
  }
  return AVIERR_OK;
}

HRESULT CheckFrameToWrite(const CFrameBuffers* pfr, LONG cbBits) {
  HRESULT hr = CheckFormatToWrite(pfr);
  if (hr != AVIERR_OK) return hr;
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  if (pbi->biCompression == BI_RGB) {
    DWORD cbStride = 0, cbImage = 0;
    hr = DIBSizes(pbi->biWidth, pbi->biHeight < 0 ? -pbi->biHeight : pbi->biHeight, pbi->biBitCount, &cbStride, &cbImage);
    if (hr != AVIERR_OK) return hr;
    // The sign is tested before the cast, since -1 would turn into 4294967295 and pass as plenty.
    if (cbBits < 0 || static_cast<DWORD>(cbBits) < cbImage)
      return FailWith(AVIERR_BADFORMAT, "%ld bytes were given for a frame of %u bytes", static_cast<long>(cbBits),
                      static_cast<unsigned>(cbImage));
  }
  return AVIERR_OK;
}

HRESULT CheckFrameForWriter(const CFrameBuffers* pfr, LONG cbBits, HRESULT (*pfnCheckFormat)(const CFrameBuffers*)) {
  // This has to come first: a format check such as CheckUncompressedFrame reads through the header
  // pointer without testing it, and here the pointer is proved to be set and to cover a whole
  // header.
  const HRESULT hr = CheckFrameToWrite(pfr, cbBits);
  if (hr != AVIERR_OK) return hr;
  return pfnCheckFormat(pfr);
}

HRESULT CheckUncompressedFrame(const CFrameBuffers* pfr, const char* szFormat) {
  const DWORD dwCompression = FrameHeader(pfr)->biCompression;
  if (dwCompression != BI_RGB)
    return FailWith(AVIERR_BADFORMAT, "%s is not written from compressed frames (compression %u)", szFormat,
                    static_cast<unsigned>(dwCompression));
  return AVIERR_OK;
}

BITMAPINFOHEADER RGBFrameHeader(LONG lWidth, LONG lHeight, WORD wBitCount, DWORD cColors, DWORD cbImage) {
  // Zeroed first, so the resolution and biClrImportant fields not set below are 0.
  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof(BITMAPINFOHEADER);
  bi.biWidth = lWidth;
  bi.biHeight = lHeight;
  bi.biPlanes = 1;
  bi.biBitCount = wBitCount;
  bi.biCompression = BI_RGB;
  bi.biSizeImage = cbImage;
  bi.biClrUsed = cColors;
  return bi;
}

int RGBTripletsToQuads(const BYTE* lpTriplets, BYTE* lpQuads, UINT n) {
  // From the last entry down: quad i lies at or above triplet i, so no
  // triplet is overwritten before it is read, also in place.
  for (UINT i = n; i-- > 0;) {
    // All three bytes are read before any is written, because at i = 0 the quad and the triplet
    // share bytes 0 to 2 when the conversion is in place.
    BYTE bRed = lpTriplets[3 * i];
    BYTE bGreen = lpTriplets[3 * i + 1];
    BYTE bBlue = lpTriplets[3 * i + 2];
    lpQuads[4 * i] = bBlue;
    lpQuads[4 * i + 1] = bGreen;
    lpQuads[4 * i + 2] = bRed;
    lpQuads[4 * i + 3] = 0;
  }
  return 0;
}

int QuadsToRGBTriplets(const BYTE* lpQuads, BYTE* lpTriplets, UINT n) {
  // Besides limiting the output, this keeps the fill size below from going negative and wrapping;
  // the destination is then not even zeroed. With n = 16, 48 bytes are written and 720 cleared.
  if (n > 256) return 0;
  for (UINT i = 0; i < n; i++) {
    lpTriplets[3 * i] = lpQuads[4 * i + 2];
    lpTriplets[3 * i + 1] = lpQuads[4 * i + 1];
    lpTriplets[3 * i + 2] = lpQuads[4 * i];
  }
  std::memset(lpTriplets + 3 * n, 0, 768 - 3 * static_cast<std::size_t>(n));
  return 0;
}

namespace {

// The header of a frame widened to 8 bits: its colours stay, counted.
void WidenHeaderTo8Bits(BITMAPINFOHEADER* pbi, DWORD cBitsPerPixel, DWORD cbExpanded) {
  // The count has to be fixed before biBitCount changes: with 0 left here, DIBNumColors would
  // answer 256 for the widened frame, while a 4-bit frame's table holds 16 entries.
  if (pbi->biClrUsed == 0) pbi->biClrUsed = DWORD{1} << cBitsPerPixel;
  pbi->biClrImportant = 0;
  pbi->biBitCount = 8;
  pbi->biSizeImage = cbExpanded;
}

}  // namespace

void ZeroRowPadding(CFrameBuffers* pfr) {
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  if (pbi == nullptr || pfr->lpData == nullptr) return;
  if (pbi->biCompression != BI_RGB && pbi->biCompression != BI_BITFIELDS) return;
  if (pbi->biHeight == INT32_MIN) return;
  // A negative height marks rows stored top first; the padding sits at the same place in each row
  // either way, so the absolute value is enough.
  const LONG lHeight = pbi->biHeight < 0 ? -pbi->biHeight : pbi->biHeight;
  DWORD cbStride = 0, cbImage = 0;
  if (DIBSizes(pbi->biWidth, lHeight, pbi->biBitCount, &cbStride, &cbImage) != AVIERR_OK) return;
  if (pfr->cbData < cbImage) return;
  // Counts a partly used last byte as used, so its spare bits are left alone: 10 pixels at 1 bit
  // use 2 bytes of a 4-byte row, and bytes 2 and 3 are cleared.
  const std::uint64_t cbUsed = (static_cast<std::uint64_t>(pbi->biWidth) * pbi->biBitCount + 7) / 8;
  if (cbUsed >= cbStride) return;
  BYTE* pbBits = static_cast<BYTE*>(pfr->lpData);
  for (LONG r = 0; r < lHeight; r++)
    std::memset(pbBits + static_cast<std::size_t>(r) * cbStride + cbUsed, 0, cbStride - static_cast<std::size_t>(cbUsed));
}

HRESULT ExpandTo8Bits(CFrameBuffers* pfr) {
  BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  // Kept in a local because WidenHeaderTo8Bits sets the header's count to 8 before the pixel loop
  // needs the old one.
  const DWORD cBitsPerPixel = pbi->biBitCount;
  if (cBitsPerPixel != 1 && cBitsPerPixel != 2 && cBitsPerPixel != 4) return AVIERR_BADFORMAT;
  const LONG lWidth = pbi->biWidth;
  const LONG lHeight = pbi->biHeight;
  DWORD cbSrcStride = 0, cbSource = 0, cbDstStride = 0, cbExpanded = 0;
  // Both sizes are worked out before anything changes, so a frame that would be too large at 8
  // bits is refused with its header intact. For 5 x 2 pixels at 4 bits the stride goes from 4 to 8
  // and the image from 8 to 16 bytes.
  HRESULT hr = DIBSizes(lWidth, lHeight, static_cast<WORD>(cBitsPerPixel), &cbSrcStride, &cbSource);
  if (hr != AVIERR_OK) return hr;
  hr = DIBSizes(lWidth, lHeight, 8, &cbDstStride, &cbExpanded);
  if (hr != AVIERR_OK) return hr;
  if (FrameHeaderOnly(pfr)) {
    if (pfr->cbData < cbSource) return AVIERR_BADFORMAT;
    pfr->cbData = cbExpanded;
    WidenHeaderTo8Bits(pbi, cBitsPerPixel, cbExpanded);
    return AVIERR_OK;
  }
  // Never read past the bits the reader gave.
  if (pfr->cbData < cbSource || pfr->lpData == nullptr) return AVIERR_BADFORMAT;

  // Grow first, and only when the block is too small (a block kept from a
  // larger frame is used as it is, as every reader uses it): a failure
  // leaves the header and the bits as read.
  if (cbExpanded > pfr->cbDataBuffer) {
    HGLOBAL hData = GlobalReAlloc(GlobalHandle(pfr->lpData), cbExpanded, GMEM_ZEROINIT);
    if (hData == nullptr) return AVIERR_MEMORY;
    pfr->lpData = GlobalLock(hData);
    pfr->cbDataBuffer = cbExpanded;
  }
  // Set even when the block did not grow, since a kept block may already be larger than the
  // widened image.
  pfr->cbData = cbExpanded;
  WidenHeaderTo8Bits(pbi, cBitsPerPixel, cbExpanded);

  // From the end towards the start: destination r x cbDstStride + x never
  // lies below source r x cbSrcStride + j, and every source byte still to
  // read lies lower.
  BYTE* pbBits = static_cast<BYTE*>(pfr->lpData);
  // At 4 bits a byte holds 2 pixels, so a 5-pixel row uses 3 source bytes; the second half of the
  // third is no pixel, and the width test in the inner loop stops there.
  const DWORD cPixelsPerByte = 8 / cBitsPerPixel;
  // Source bytes holding pixels.
  const DWORD cbUsed = (static_cast<DWORD>(lWidth) + cPixelsPerByte - 1) / cPixelsPerByte;
  const BYTE bShift = static_cast<BYTE>(8 - cBitsPerPixel);
  for (LONG r = lHeight - 1; r >= 0; r--) {
    BYTE* pbSrcRow = pbBits + static_cast<std::size_t>(r) * cbSrcStride;
    BYTE* pbDstRow = pbBits + static_cast<std::size_t>(r) * cbDstStride;
    for (DWORD j = cbUsed; j-- > 0;) {
      // The byte is copied out first because in row 0 the pixels of byte 0 are written over that
      // very byte.
      BYTE bSrc = pbSrcRow[j];
      for (DWORD k = 0; k < cPixelsPerByte; k++) {
        DWORD x = j * cPixelsPerByte + k;
        if (x >= static_cast<DWORD>(lWidth)) break;
        // The leftmost pixel is in the high bits: at 4 bits, 0xA7 gives 10, then shifts left to
        // 0x70 and gives 7. The values stay indexes into the same colour table.
        pbDstRow[x] = static_cast<BYTE>(bSrc >> bShift);
        bSrc = static_cast<BYTE>(bSrc << cBitsPerPixel);
      }
    }
    // The row's padding would hold leftover source bytes: zero it. Every
    // source byte still to read lies below r x cbSrcStride <= r x cbDstStride.
    std::memset(pbDstRow + lWidth, 0, cbDstStride - static_cast<DWORD>(lWidth));
  }
  return AVIERR_OK;
}

void UnpremultiplyAlpha(BYTE* pbPixels, DWORD cPixels) {
  for (DWORD i = 0; i < cPixels; i++) {
    BYTE* pb = pbPixels + 4 * static_cast<std::size_t>(i);
    const DWORD a = pb[3];
    // Full alpha leaves a colour unchanged, so the pixel is skipped.
    if (a == 255) continue;
    for (int k = 0; k < 3; k++) {
      // Alpha 0 is handled apart to avoid dividing by zero. Colour 64 at alpha 128 gives 16320 /
      // 128, truncated to 127.
      const DWORD c = a == 0 ? 0 : DWORD{pb[k]} * 255 / a;
      // A colour larger than its alpha would exceed a byte: 200 at alpha 100 gives 510, which is
      // held at 255 instead of wrapping to 254. The alpha byte itself is not changed.
      pb[k] = static_cast<BYTE>(c > 255 ? 255 : c);
    }
  }
}
