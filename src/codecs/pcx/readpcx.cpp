// PCX reader.
#include "codecs/pcx/pcx.h"
#include "frames/fileio.h"

HRESULT ReadPCX(HMMIO hmmio, CFrameBuffers*) {
  FileGuard file(hmmio);
  return AVIERR_BADFORMAT;
}
