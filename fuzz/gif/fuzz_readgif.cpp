// ReadGIF over arbitrary bytes.
#include "codecs/gif/gif.h"
#include "fuzz/fuzzsupport.h"

// Runs ReadGIF on the input as a memory file, aborting on any result outside the four listed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzReader(ReadGIF, data, size, {AVIERR_OK, AVIERR_FILEREAD, AVIERR_BADFORMAT, AVIERR_MEMORY});
  return 0;
}
