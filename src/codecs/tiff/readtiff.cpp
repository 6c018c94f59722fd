// TIFF reader.
#include "codecs/tiff/tiff.h"
#include "frames/fileio.h"

HRESULT ReadTIFF(HMMIO hmmio, CFrameBuffers*) {
  FileGuard file(hmmio);
  return AVIERR_BADFORMAT;
}
