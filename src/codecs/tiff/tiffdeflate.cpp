// Deflate strips and tiles (Compression 8, and 32946 as older writers mark
// it): one zlib stream per chunk, inflated whole by libdeflate.
#include <libdeflate.h>

#include "codecs/tiff/tiffdecode.h"
#include "frames/reason.h"

HRESULT InflateTIFF(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut, DWORD cbCapacity) {
  libdeflate_decompressor* pd = libdeflate_alloc_decompressor();
  if (pd == nullptr) return AVIERR_MEMORY;
  std::size_t cbActual = 0;
  const libdeflate_result result = libdeflate_zlib_decompress(pd, pbIn, cbIn, pbOut, cbCapacity, &cbActual);
  libdeflate_free_decompressor(pd);
  switch (result) {
    case LIBDEFLATE_SUCCESS:
      // A stream that stops short of the chunk's rows has lost its end.
      if (cbActual >= cbOut) return AVIERR_OK;
      return FailWith(AVIERR_FILEREAD, "TIFF Deflate data end before the chunk's last row");
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      // More than a whole chunk: not a chunk of this image. libdeflate
      // inflates whole buffers only, so its first rows cannot be kept.
      return FailWith(AVIERR_BADFORMAT, "TIFF Deflate data hold more than the chunk's rows");
    default:
      // A damaged stream, or one cut short: libdeflate does not tell them apart.
      return FailWith(AVIERR_BADFORMAT, "TIFF Deflate data are damaged or cut short");
  }
}
