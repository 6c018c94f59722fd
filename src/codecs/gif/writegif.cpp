// GIF writer: GIF87a, one image covering the whole logical screen, a global
// colour table of 256 entries, no extensions, no interlacing. 8-bit frames
// only; other depths are refused, not converted.
#include <cstring>

#include "codecs/gif/gif.h"
#include "codecs/gif/gifcodec.h"
#include "codecs/gif/gifformat.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

constexpr BYTE kBitCount = 8;
constexpr DWORD kMaxColors = 256;
constexpr DWORD kColorTableSize = 3 * kMaxColors;
constexpr LONG kMaxDimension = 0xFFFF;  // the format's 16-bit width and height

}  // namespace

HRESULT CheckGIFFormat(const CFrameBuffers* pfr) {
  const HRESULT hr = CheckUncompressedFrame(pfr, "GIF");
  if (hr != AVIERR_OK) return hr;
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  if (pbi->biBitCount != kBitCount)
    return FailWith(AVIERR_BADFORMAT, "GIF is written from 8-bit frames, not %u-bit ones", static_cast<unsigned>(pbi->biBitCount));
  // Choices the format leaves no room for, refused rather than written wrong:
  // more colours than a GIF table holds and sizes beyond 16 bits.
  if (pbi->biClrUsed > kMaxColors)
    return FailWith(AVIERR_BADFORMAT, "GIF is not written with %u colours", static_cast<unsigned>(pbi->biClrUsed));
  const LONG lHeight = pbi->biHeight < 0 ? -pbi->biHeight : pbi->biHeight;
  if (lHeight > kMaxDimension || pbi->biWidth > kMaxDimension)
    return FailWith(AVIERR_BADFORMAT, "GIF is not written at %ld x %ld pixels (at most %ld each way)",
                    static_cast<long>(pbi->biWidth), static_cast<long>(lHeight), static_cast<long>(kMaxDimension));
  return AVIERR_OK;
}

HRESULT WriteGIF(HMMIO hmmio, LPVOID lpBits, LONG cbBits, CFrameBuffers* pfr) {
  FileGuard file(hmmio);
  HRESULT hr = CheckFrameForWriter(pfr, cbBits, CheckGIFFormat);
  if (hr != AVIERR_OK) return hr;
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  // A top-down frame (negative height; CheckFormatToWrite refused the one
  // height without a positive form) is written top row first all the same.
  const bool fTopDown = pbi->biHeight < 0;
  const LONG lHeight = fTopDown ? -pbi->biHeight : pbi->biHeight;
  const WORD wWidth = static_cast<WORD>(pbi->biWidth);
  const WORD wHeight = static_cast<WORD>(lHeight);
  DWORD cbStride, cbImage;
  hr = DIBSizes(pbi->biWidth, lHeight, kBitCount, &cbStride, &cbImage);
  if (hr != AVIERR_OK) return hr;

  // The encoder takes rows bottom-up: a top-down frame's rows are turned
  // round into a copy.
  const BYTE* pbBits = static_cast<const BYTE*>(lpBits);
  BlockGuard bottomUp;
  if (fTopDown) {
    LPVOID lpCopy;
    hr = AllocBlock(GMEM_FIXED, cbImage, &lpCopy);
    if (hr != AVIERR_OK) return hr;
    bottomUp.Reset(lpCopy);
    for (DWORD y = 0; y < wHeight; y++)
      std::memcpy(bottomUp.bytes() + std::size_t{wHeight - 1 - y} * cbStride, pbBits + std::size_t{y} * cbStride,
                  cbStride);
    pbBits = bottomUp.bytes();
  }

  LPVOID lpWork;
  hr = AllocBlock(GMEM_FIXED, kGIFEncodeWorkSize, &lpWork);
  if (hr != AVIERR_OK) return hr;
  BlockGuard work(lpWork);
  BYTE* pb = work.bytes();

  // Signature and logical screen descriptor: a global table of 2^8 entries
  // with a colour resolution of 8 bits.
  BYTE rgbScreen[kGIFScreenDescriptorSize] = {'G', 'I', 'F', '8', '7', 'a'};
  PutU16(rgbScreen + kGIFScreenWidth, wWidth);
  PutU16(rgbScreen + kGIFScreenHeight, wHeight);
  rgbScreen[kGIFScreenPacked] =
      static_cast<BYTE>(kGIFColorTableFlag | kGIFColorResolution8 | ((kBitCount - 1) & kGIFTableSizeMask));
  hr = WriteExact(hmmio, rgbScreen, sizeof(rgbScreen));
  if (hr != AVIERR_OK) return hr;

  // The frame's colours, then black up to 256 entries.
  const DWORD cColors = pbi->biClrUsed != 0 ? pbi->biClrUsed : kMaxColors;
  QuadsToRGBTriplets(static_cast<const BYTE*>(pfr->lpFormat) + pbi->biSize, pb, static_cast<UINT>(cColors));
  hr = WriteExact(hmmio, pb, kColorTableSize);
  if (hr != AVIERR_OK) return hr;

  // Image separator and descriptor: the whole screen, no local table; the
  // separator, written with its descriptor in one piece.
  BYTE rgbImage[1 + kGIFImageDescriptorSize] = {kGIFImageSeparator};
  BYTE* pbDescriptor = rgbImage + 1;
  PutU16(pbDescriptor + kGIFImageWidth, wWidth);
  PutU16(pbDescriptor + kGIFImageHeight, wHeight);
  pbDescriptor[kGIFImagePacked] = static_cast<BYTE>((kBitCount - 1) & kGIFTableSizeMask);
  hr = WriteExact(hmmio, rgbImage, sizeof(rgbImage));
  if (hr != AVIERR_OK) return hr;

  pb[0] = kBitCount;  // LZW minimum code size
  hr = WriteExact(hmmio, pb, 1);
  if (hr != AVIERR_OK) return hr;
  hr = EncodeGIFImage(hmmio, pb, pbBits, wWidth, wHeight, cbStride);
  if (hr != AVIERR_OK) return hr;
  pb[0] = kGIFBlockTerminator;
  hr = WriteExact(hmmio, pb, 1);
  if (hr != AVIERR_OK) return hr;
  pb[0] = kGIFTrailer;
  hr = WriteExact(hmmio, pb, 1);
  if (hr != AVIERR_OK) return hr;
  file.Release();
  return AVIERR_OK;
}
