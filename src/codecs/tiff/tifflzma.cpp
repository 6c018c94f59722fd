// LZMA strips and tiles (Compression 34925, as libtiff writes them): one .xz
// stream per chunk, decoded by liblzma until the chunk's rows are out, with
// the decoder's memory limited. Only this file calls the LZMA library.
#include <lzma.h>

#include "codecs/tiff/tiffdecode.h"
#include "frames/reason.h"

namespace {

// The decoder's own memory: the dictionary of the strongest preset (64 MB)
// and its state fit; a stream asking for more is refused.
constexpr std::uint64_t kLZMAMemoryLimit = 128 * 1024 * 1024;

}  // namespace

HRESULT DecodeTIFFLZMA(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut) {
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_stream_decoder(&strm, kLZMAMemoryLimit, 0);
  if (ret != LZMA_OK) return ret == LZMA_MEM_ERROR ? AVIERR_MEMORY : AVIERR_BADFORMAT;
  strm.next_in = pbIn;
  strm.avail_in = cbIn;
  strm.next_out = pbOut;
  strm.avail_out = cbOut;
  HRESULT hr = AVIERR_OK;
  // Whatever the chunk holds after its rows is not decoded.
  while (strm.avail_out > 0) {
    ret = lzma_code(&strm, strm.avail_in > 0 ? LZMA_RUN : LZMA_FINISH);
    if (ret == LZMA_OK && strm.avail_in == 0 && strm.avail_out > 0) ret = lzma_code(&strm, LZMA_FINISH);
    if (ret == LZMA_STREAM_END || (ret == LZMA_BUF_ERROR && strm.avail_out > 0)) {
      if (strm.avail_out > 0)
        hr = FailWith(AVIERR_FILEREAD, "TIFF LZMA data ends after %zu of the chunk's %u bytes", strm.total_out,
                      cbOut);
      break;
    }
    if (ret == LZMA_MEM_ERROR) {
      hr = AVIERR_MEMORY;
      break;
    }
    if (ret == LZMA_MEMLIMIT_ERROR) {
      hr = FailWith(AVIERR_BADFORMAT, "TIFF LZMA data asks for more than %llu MB of dictionary",
                    static_cast<unsigned long long>(kLZMAMemoryLimit >> 20));
      break;
    }
    if (ret != LZMA_OK) {
      hr = FailWith(AVIERR_BADFORMAT, "TIFF LZMA data is damaged (liblzma error %d)", static_cast<int>(ret));
      break;
    }
  }
  lzma_end(&strm);
  return hr;
}
