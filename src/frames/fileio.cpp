// The checked reader and writer, memory files and global blocks.
#include "frames/fileio.h"

HRESULT ReadExact(HMMIO hmmio, LPVOID lpv, LONG cb) {
  // mmioRead returns a short count at the end of the file and -1 on an error, so this one
  // comparison turns both into a failure.
  return mmioRead(hmmio, static_cast<HPSTR>(lpv), cb) == cb ? AVIERR_OK : AVIERR_FILEREAD;
}

HRESULT ReadRowsExact(HMMIO hmmio, BYTE* pbFirst, LONG cbRow, LONG cbStride, LONG cRows) {
  // The product is taken in 64 bits before the 32-bit cbRow * cRows below, which therefore cannot
  // overflow: 65536 bytes x 32768 rows is 2^31 and is refused here.
  if (cbRow < 0 || cRows < 0 || std::int64_t{cbRow} * cRows > 0x7FFFFFFF) return AVIERR_FILEREAD;
  return mmioReadRows(hmmio, reinterpret_cast<HPSTR>(pbFirst), cbRow, cbStride, cRows) == cbRow * cRows ? AVIERR_OK
                                                                                                      : AVIERR_FILEREAD;
}

HRESULT SeekExact(HMMIO hmmio, LONG lOffset) {
  return mmioSeek(hmmio, lOffset, SEEK_SET) == lOffset ? AVIERR_OK : AVIERR_FILEREAD;
}

HRESULT TellPosition(HMMIO hmmio, LONG* plPos) {
  LONG lPos = mmioSeek(hmmio, 0, SEEK_CUR);
  if (lPos < 0) return AVIERR_FILEREAD;
  *plPos = lPos;
  return AVIERR_OK;
}

HRESULT FileLength(HMMIO hmmio, LONG* pcbFile) {
  LONG cbFile = mmioSeek(hmmio, 0, SEEK_END);
  if (cbFile < 0) return AVIERR_FILEREAD;
  *pcbFile = cbFile;
  return AVIERR_OK;
}

HRESULT ReadU16(HMMIO hmmio, bool fBigEndian, WORD* pw) {
  BYTE rgb[2];
  // The bytes go through a buffer and are assembled by GetU16, so the result does not depend on
  // the machine's own byte order; *pw stays untouched when the read fails.
  HRESULT hr = ReadExact(hmmio, rgb, 2);
  if (hr != AVIERR_OK) return hr;
  *pw = GetU16(rgb, fBigEndian);
  return AVIERR_OK;
}

HRESULT ReadU32(HMMIO hmmio, bool fBigEndian, DWORD* pdw) {
  BYTE rgb[4];
  HRESULT hr = ReadExact(hmmio, rgb, 4);
  if (hr != AVIERR_OK) return hr;
  *pdw = GetU32(rgb, fBigEndian);
  return AVIERR_OK;
}

HRESULT WriteExact(HMMIO hmmio, LPCVOID lpv, LONG cb) {
  return mmioWrite(hmmio, static_cast<const char*>(lpv), cb) == cb ? AVIERR_OK : AVIERR_FILEWRITE;
}

HRESULT OpenMemoryFile(LPVOID lpBlock, LONG cb, HMMIO* phmmio) {
  MMIOINFO mmioinfo{};
  mmioinfo.fccIOProc = FOURCC_MEM;
  mmioinfo.pchBuffer = static_cast<HPSTR>(lpBlock);
  mmioinfo.cchBuffer = cb;
  mmioinfo.adwInfo[0] = 0;  // the memory file never grows
  HMMIO hmmio = mmioOpen(nullptr, &mmioinfo, MMIO_READ);
  if (hmmio == nullptr) return AVIERR_FILEREAD;
  *phmmio = hmmio;
  return AVIERR_OK;
}

HRESULT AllocBlock(UINT uFlags, DWORD cb, LPVOID* ppv) {
  HGLOBAL h = GlobalAlloc(uFlags, cb);
  if (h == nullptr) return AVIERR_MEMORY;
  LPVOID lpv = GlobalLock(h);
  if (lpv == nullptr) {
    // Until *ppv is set this handle is the sole trace of the block, so it has to be freed here or
    // it leaks.
    GlobalFree(h);
    return AVIERR_MEMORY;
  }
  *ppv = lpv;
  return AVIERR_OK;
}

void FreeBlock(LPVOID lpv) {
  if (lpv == nullptr) return;
  // Callers keep the locked address and not the handle, so lpv must be the address that AllocBlock
  // gave, not one further into the block.
  HGLOBAL h = GlobalHandle(lpv);
  GlobalUnlock(h);
  GlobalFree(h);
}
