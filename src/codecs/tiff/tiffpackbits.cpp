// PackBits strips and tiles (Compression 32773), decoded from memory.
#include <algorithm>
#include <cstring>

#include "codecs/tiff/tiffdecode.h"
#include "frames/reason.h"

HRESULT DecodeTIFFPackBits(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut) {
  DWORD ibIn = 0, ibOut = 0;
  while (ibOut < cbOut) {
    if (ibIn == cbIn) return FailWith(AVIERR_FILEREAD, "TIFF PackBits data end before the chunk's last row");
    const int n = static_cast<signed char>(pbIn[ibIn++]);
    if (n >= 0) {
      // n + 1 literal bytes; only those the output still takes must be there.
      const DWORD cb = std::min<DWORD>(static_cast<DWORD>(n) + 1, cbOut - ibOut);
      if (cbIn - ibIn < cb) return FailWith(AVIERR_FILEREAD, "TIFF PackBits data end before the chunk's last row");
      std::memcpy(pbOut + ibOut, pbIn + ibIn, cb);
      ibIn += cb;
      ibOut += cb;
    } else if (n != -128) {
      // One byte, 1 - n times.
      if (ibIn == cbIn) return FailWith(AVIERR_FILEREAD, "TIFF PackBits data end before the chunk's last row");
      const DWORD cb = std::min<DWORD>(static_cast<DWORD>(1 - n), cbOut - ibOut);
      std::memset(pbOut + ibOut, pbIn[ibIn++], cb);
      ibOut += cb;
    }
  }
  return AVIERR_OK;
}
