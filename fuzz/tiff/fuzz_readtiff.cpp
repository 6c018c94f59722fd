// ReadTIFF over arbitrary bytes: both byte orders; uncompressed, LZW,
// PackBits and Deflate chunks; strips and tiles, planes, predictor, fill
// order and orientation. Seeded with a small file of each kind, and with
// files whose strips all point at one chunk, so that the bounds on work are
// reached too.
#include "codecs/tiff/tiff.h"
#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzReader(ReadTIFF, data, size, {AVIERR_OK, AVIERR_FILEREAD, AVIERR_BADFORMAT, AVIERR_MEMORY});
  return 0;
}
