// GIF writer.
#include "codecs/gif/gif.h"
#include "frames/fileio.h"

HRESULT WriteGIF(HMMIO hmmio, LPVOID, LONG, CFrameBuffers*) {
  FileGuard file(hmmio);
  return AVIERR_BADFORMAT;
}
