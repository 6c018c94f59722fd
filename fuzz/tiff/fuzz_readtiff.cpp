// ReadTIFF over arbitrary bytes: both byte orders; uncompressed, LZW,
// PackBits and Deflate chunks; strips and tiles, planes, predictor, fill
// order and orientation. Seeded with a small file of each kind, and with
// files whose strips all point at one chunk, so that the bounds on work are
// reached too.
#include "codecs/tiff/tiff.h"
#include <cstdlib>

#include "fuzz/fuzzsupport.h"

// The pixel cap at 16 M pixels here: a WebP chunk of a few bytes may
// declare any image within the cap (no bits per pixel bound it), and the
// frame and its decoded chunk must stay within the fuzzer's memory limit
// while the cap's own edge is still reached.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("PICTRAIN_MAX_PIXELS", "16000000", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzReader(ReadTIFF, data, size, {AVIERR_OK, AVIERR_FILEREAD, AVIERR_BADFORMAT, AVIERR_MEMORY});
  return 0;
}
