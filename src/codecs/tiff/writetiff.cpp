// TIFF writer.
#include "codecs/tiff/tiff.h"
#include "frames/fileio.h"

HRESULT WriteTIFF(HMMIO hmmio, LPVOID, LONG, CFrameBuffers*) {
  FileGuard file(hmmio);
  return AVIERR_BADFORMAT;
}
