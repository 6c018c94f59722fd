// The Windows DLL's stand-ins for the compression libraries Debian has no
// mingw-w64 build of: Zstandard, LZMA and WebP chunks are refused with
// that reason.
#include "codecs/tiff/tiffdecode.h"
#include "frames/reason.h"

HRESULT DecodeTIFFZstd(const BYTE*, DWORD, BYTE*, DWORD) {
  return FailWith(AVIERR_BADFORMAT, "TIFF compression 50000 (Zstandard) is not read: this build has no Zstandard library");
}

HRESULT DecodeTIFFLZMA(const BYTE*, DWORD, BYTE*, DWORD) {
  return FailWith(AVIERR_BADFORMAT, "TIFF compression 34925 (LZMA) is not read: this build has no LZMA library");
}

HRESULT DecodeTIFFWebP(const BYTE*, DWORD, DWORD, DWORD, DWORD, WORD, BYTE*) {
  return FailWith(AVIERR_BADFORMAT, "TIFF compression 50001 (WebP) is not read: this build has no WebP library");
}
