// ReadTIFF over arbitrary bytes: both byte orders, uncompressed and LZW
// strips.
#include "codecs/tiff/tiff.h"
#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzReader(ReadTIFF, data, size, {AVIERR_OK, AVIERR_FILEREAD, AVIERR_BADFORMAT, AVIERR_MEMORY});
  return 0;
}
