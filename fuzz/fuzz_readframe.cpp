// A frame file of any content, told by its first bytes and widened, as
// ReadFrame reads it (ReadFrameFile, the dispatch).
#include "formats/formats.h"
#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzReader(ReadFrameFile, data, size, {AVIERR_OK, AVIERR_FILEREAD, AVIERR_BADFORMAT, AVIERR_MEMORY});
  return 0;
}
