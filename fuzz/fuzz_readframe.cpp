// A frame file of any content, told by its first bytes and widened, as
// ReadFrame reads it (ReadFrameFile, the dispatch).
#include "formats/formats.h"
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
  FuzzReader(ReadFrameFile, data, size, {AVIERR_OK, AVIERR_FILEREAD, AVIERR_BADFORMAT, AVIERR_MEMORY});
  return 0;
}
