// PCX writer.
#include "codecs/pcx/pcx.h"
#include "frames/fileio.h"

HRESULT WritePCX(HMMIO hmmio, LPVOID, LONG, CFrameBuffers*) {
  FileGuard file(hmmio);
  return AVIERR_BADFORMAT;
}
