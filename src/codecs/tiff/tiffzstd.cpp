// Zstandard strips and tiles (Compression 50000, as libtiff writes them):
// one frame per chunk, decoded by libzstd until the chunk's rows are out.
// Only this file calls the Zstandard library.
#include <zstd.h>

#include "codecs/tiff/tiffdecode.h"
#include "frames/reason.h"

HRESULT DecodeTIFFZstd(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut) {
  ZSTD_DStream* pds = ZSTD_createDStream();
  if (pds == nullptr) return AVIERR_MEMORY;
  ZSTD_inBuffer in{pbIn, cbIn, 0};
  ZSTD_outBuffer out{pbOut, cbOut, 0};
  HRESULT hr = AVIERR_OK;
  // Each call makes progress while input is left and output has room;
  // whatever the chunk holds after its rows is not decoded.
  while (out.pos < out.size) {
    const std::size_t cbResult = ZSTD_decompressStream(pds, &out, &in);
    if (ZSTD_isError(cbResult)) {
      hr = FailWith(AVIERR_BADFORMAT, "TIFF Zstandard data is damaged: %s", ZSTD_getErrorName(cbResult));
      break;
    }
    if (out.pos < out.size && (cbResult == 0 || in.pos == in.size)) {
      // The frame ended, or the bytes did, before the last row.
      hr = FailWith(AVIERR_FILEREAD, "TIFF Zstandard data ends after %zu of the chunk's %u bytes", out.pos, cbOut);
      break;
    }
  }
  ZSTD_freeDStream(pds);
  return hr;
}
