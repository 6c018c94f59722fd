// Deflate strips and tiles through zlib, for the Windows build (Debian has
// no libdeflate for mingw-w64; libz-mingw-w64-dev, linked in statically):
// one zlib stream per chunk, inflated whole, with the codes that
// tiffdeflate.cpp gives for the same streams.
#include <zlib.h>

#include "codecs/tiff/tiffdecode.h"
#include "frames/reason.h"

HRESULT InflateTIFF(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut, DWORD cbCapacity) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return AVIERR_MEMORY;
  zs.next_in = const_cast<Bytef*>(pbIn);
  zs.avail_in = cbIn;
  zs.next_out = pbOut;
  zs.avail_out = cbCapacity;
  const int z = inflate(&zs, Z_FINISH);
  const uLong cbActual = zs.total_out;
  inflateEnd(&zs);
  switch (z) {
    case Z_STREAM_END:
      // A stream that stops short of the chunk's rows has lost its end.
      if (cbActual >= cbOut) return AVIERR_OK;
      return FailWith(AVIERR_FILEREAD, "TIFF Deflate data end before the chunk's last row");
    case Z_MEM_ERROR:
      return AVIERR_MEMORY;
    default:
      // More than a whole chunk (the output is full before the stream
      // ends), a damaged stream, or one cut short: refused as libdeflate
      // refuses them.
      return FailWith(AVIERR_BADFORMAT, "TIFF Deflate data are damaged or hold more than the chunk");
  }
}
