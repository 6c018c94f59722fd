// A build without the JPEG library (the Windows DLL: Debian has no
// mingw-w64 libjpeg): JPEG strips and tiles are refused with that reason.
#include "codecs/tiff/tiffdecode.h"
#include "frames/reason.h"

HRESULT DecodeTIFFJPEG(const TIFFJPEGCHUNK&, const BYTE*, DWORD, BYTE*) {
  return FailWith(AVIERR_BADFORMAT, "TIFF compression 7 (JPEG) is not read: this build has no JPEG library");
}
