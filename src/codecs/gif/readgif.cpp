// GIF reader.
#include "codecs/gif/gif.h"
#include "frames/fileio.h"

HRESULT ReadGIF(HMMIO hmmio, CFrameBuffers*) {
  FileGuard file(hmmio);
  return AVIERR_BADFORMAT;
}
