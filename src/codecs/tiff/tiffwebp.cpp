// WebP strips and tiles (Compression 50001, as libtiff writes them): each
// chunk one WebP image, lossy or lossless, of the chunk's size, decoded by
// libwebp into the chunk's rows as R, G, B (and A). Only this file calls
// the WebP library.
#include <webp/decode.h>

#include <cstring>

#include "codecs/tiff/tiffdecode.h"
#include "frames/fileio.h"
#include "frames/reason.h"

HRESULT DecodeTIFFWebP(const BYTE* pbIn, DWORD cbIn, DWORD cWidth, DWORD cRows, DWORD cRowsMax, WORD cSamples,
                       BYTE* pbOut) {
  int iWidth = 0, iHeight = 0;
  if (!WebPGetInfo(pbIn, cbIn, &iWidth, &iHeight))
    return FailWith(AVIERR_BADFORMAT, "TIFF WebP chunk holds no WebP image");
  // The image must be the chunk's: nothing larger is decoded.
  if (DWORD(iWidth) != cWidth || DWORD(iHeight) < cRows || DWORD(iHeight) > cRowsMax)
    return FailWith(AVIERR_BADFORMAT, "TIFF WebP chunk is %d x %d pixels where the directory has %u x %u", iWidth,
                    iHeight, cWidth, cRows);
  // The library decodes whole images: the rows past cRows (a last strip
  // written whole) need a block of their own.
  const std::size_t cbRow = std::size_t{cWidth} * cSamples;
  const std::size_t cbImage = cbRow * DWORD(iHeight);
  BYTE* pbTarget = pbOut;
  LPVOID lpWhole = nullptr;
  if (DWORD(iHeight) > cRows) {
    HRESULT hr = AllocBlock(GMEM_FIXED, static_cast<DWORD>(cbImage), &lpWhole);
    if (hr != AVIERR_OK) return hr;
    pbTarget = static_cast<BYTE*>(lpWhole);
  }
  const uint8_t* pbDone = cSamples == 4
                              ? WebPDecodeRGBAInto(pbIn, cbIn, pbTarget, cbImage, static_cast<int>(cbRow))
                              : WebPDecodeRGBInto(pbIn, cbIn, pbTarget, cbImage, static_cast<int>(cbRow));
  HRESULT hr = pbDone == nullptr ? FailWith(AVIERR_BADFORMAT, "TIFF WebP data is damaged or cut short") : AVIERR_OK;
  if (lpWhole != nullptr) {
    if (hr == AVIERR_OK) std::memcpy(pbOut, pbTarget, cbRow * cRows);
    FreeBlock(lpWhole);
  }
  return hr;
}
