// ReadFrame and WriteFrame with their signature and extension tables.
#include "frames/framefile.h"

#include <cstring>

#include "codecs/gif/gif.h"
#include "codecs/pcx/pcx.h"
#include "codecs/tiff/tiff.h"
#include "frames/bmp.h"
#include "frames/fileio.h"
#include "sequence/naming.h"

namespace {

// Signatures, tested in order on the first bytes of the file; the first
// match decides. GIF images may sit behind a 128-byte header whose first
// byte is 0 (the last row, checked by ReadFrame at offset 128).
struct SIGNATURE {
  BYTE rgb[3];
  int cb;
  FRAMEREADER pfnRead;
};
constexpr SIGNATURE g_rgSignatures[] = {
    {{'B', 'M'}, 2, ReadBMP},  {{0x0A}, 1, ReadPCX},        {{'I', 'I'}, 2, ReadTIFF},
    {{'M', 'M'}, 2, ReadTIFF}, {{'G', 'I', 'F'}, 3, ReadGIF},
};
constexpr LONG kGIFHeaderOffset = 128;

// Extensions, compared exactly with the name's last three characters in
// upper case.
struct EXTENSION {
  char sz[4];
  FRAMEWRITER pfnWrite;
};
constexpr EXTENSION g_rgExtensions[] = {
    {"BMP", WriteBMP}, {"DIB", WriteBMP}, {"PCX", WritePCX}, {"GIF", WriteGIF}, {"TIF", WriteTIFF},
};

// Opens a frame for reading: denying others write access first, then in
// compatibility mode; a missing file or drive raises no message box.
HMMIO OpenFrameToRead(LPCSTR szName) {
  UINT uOldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMMIO hmmio = mmioOpen(szName, nullptr, MMIO_READ | MMIO_DENYWRITE);
  if (hmmio == nullptr) hmmio = mmioOpen(szName, nullptr, MMIO_READ);
  SetErrorMode(uOldMode);
  return hmmio;
}

// The name a frame is written under before it replaces its target: beside
// the target, so that the move stays on one file system.
HRESULT MakeTempName(LPCSTR szName, LPSTR szTemp, int cchTemp) {
  static constexpr char kszSuffix[] = ".tmp-";
  char rgchPid[12];
  int cchPid = 0;
  for (DWORD dwPid = GetCurrentProcessId(); cchPid == 0 || dwPid != 0; dwPid /= 16)
    rgchPid[cchPid++] = "0123456789abcdef"[dwPid % 16];
  const int cchName = lstrlen(szName);
  const int cchSuffix = static_cast<int>(sizeof(kszSuffix)) - 1;
  if (cchName + cchSuffix + cchPid >= cchTemp || cchName + cchSuffix + cchPid >= MAX_PATH_NAME)
    return AVIERR_FILEOPEN;
  std::memcpy(szTemp, szName, static_cast<std::size_t>(cchName));
  std::memcpy(szTemp + cchName, kszSuffix, static_cast<std::size_t>(cchSuffix));
  char* pch = szTemp + cchName + cchSuffix;
  while (cchPid > 0) *pch++ = rgchPid[--cchPid];
  *pch = '\0';
  return AVIERR_OK;
}

}  // namespace

FRAMEREADER ChooseReader(const BYTE rgbHead[4], bool* pfGIFAt128) {
  *pfGIFAt128 = false;
  for (const SIGNATURE& sig : g_rgSignatures)
    if (std::memcmp(rgbHead, sig.rgb, static_cast<std::size_t>(sig.cb)) == 0) return sig.pfnRead;
  if (rgbHead[0] == 0) *pfGIFAt128 = true;
  return nullptr;
}

FRAMEWRITER ChooseWriter(LPCSTR szName) {
  const int cch = lstrlen(szName);
  if (cch < 3) return nullptr;
  char szExt[4];
  for (int i = 0; i < 3; i++) {
    char ch = szName[cch - 3 + i];
    szExt[i] = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  szExt[3] = '\0';
  for (const EXTENSION& ext : g_rgExtensions)
    if (std::memcmp(szExt, ext.sz, 4) == 0) return ext.pfnWrite;
  return nullptr;
}

HRESULT ReadFrameFile(HMMIO hmmio, CFrameBuffers* pfr) {
  FileGuard file(hmmio);
  BYTE rgbHead[4];
  HRESULT hr = ReadExact(hmmio, rgbHead, 4);
  if (hr != AVIERR_OK) return hr;
  hr = SeekExact(hmmio, 0);
  if (hr != AVIERR_OK) return hr;

  bool fGIFAt128 = false;
  FRAMEREADER pfnRead = ChooseReader(rgbHead, &fGIFAt128);
  if (fGIFAt128) {
    BYTE rgbGIF[3];
    if (mmioSeek(hmmio, kGIFHeaderOffset, SEEK_SET) != kGIFHeaderOffset) return AVIERR_BADFORMAT;
    if (mmioRead(hmmio, reinterpret_cast<HPSTR>(rgbGIF), 3) != 3 || std::memcmp(rgbGIF, "GIF", 3) != 0)
      return AVIERR_BADFORMAT;
    if (mmioSeek(hmmio, kGIFHeaderOffset, SEEK_SET) != kGIFHeaderOffset) return AVIERR_FILEREAD;
    pfnRead = ReadGIF;
  }
  if (pfnRead == nullptr) return AVIERR_BADFORMAT;

  pfr->lCurFrame = -1;
  hr = pfnRead(file.Release(), pfr);
  if (hr != AVIERR_OK) return hr;

  // Frames below 8 bits per pixel are widened; compressed bits (run-length
  // frames of 4 bits among them) are passed on as stored.
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  if (pbi->biBitCount < 8 && pbi->biCompression == BI_RGB) return ExpandTo8Bits(pfr);
  return AVIERR_OK;
}

HRESULT ReadFrame(CAVIFile* pfile, LONG lFrame) {
  if (lFrame == pfile->lCurFrame) return AVIERR_OK;
  char szName[kcchFrameName];
  HRESULT hr = MakeFrameName(pfile, static_cast<DWORD>(pfile->lFirstNumber) + static_cast<DWORD>(lFrame), szName,
                             kcchFrameName);
  if (hr != AVIERR_OK) return hr;
  HMMIO hmmio = OpenFrameToRead(szName);
  if (hmmio == nullptr) return AVIERR_FILEOPEN;

  hr = ReadFrameFile(hmmio, pfile);
  if (hr != AVIERR_OK) return hr;
  pfile->lCurFrame = lFrame;
  return AVIERR_OK;
}

HRESULT WriteFrame(CAVIFile* pfile, LONG lFrame, LPVOID lpBits, LONG cbBits) {
  // The cached frame's file is about to change.
  if (lFrame == pfile->lCurFrame) pfile->lCurFrame = -1;

  char szName[kcchFrameName];
  HRESULT hr = MakeFrameName(pfile, static_cast<DWORD>(pfile->lFirstNumber) + static_cast<DWORD>(lFrame), szName,
                             kcchFrameName);
  if (hr != AVIERR_OK) return hr;
  FRAMEWRITER pfnWrite = ChooseWriter(szName);
  if (pfnWrite == nullptr || lpBits == nullptr) return AVIERR_BADFORMAT;

  char szTemp[kcchFrameName + 16];
  hr = MakeTempName(szName, szTemp, static_cast<int>(sizeof(szTemp)));
  if (hr != AVIERR_OK) return hr;
  HMMIO hmmio = mmioOpen(szTemp, nullptr, MMIO_CREATE | MMIO_EXCLUSIVE | MMIO_WRITE);
  if (hmmio == nullptr) return AVIERR_FILEOPEN;

  hr = pfnWrite(hmmio, lpBits, cbBits, pfile);
  if (hr == AVIERR_OK) {
    if (mmioFlush(hmmio, 0) != 0) hr = AVIERR_FILEWRITE;
    if (mmioClose(hmmio, 0) != 0 && hr == AVIERR_OK) hr = AVIERR_FILEWRITE;
    if (hr == AVIERR_OK && !MoveFileEx(szTemp, szName, MOVEFILE_REPLACE_EXISTING)) hr = AVIERR_FILEWRITE;
  }
  if (hr != AVIERR_OK) DeleteFile(szTemp);
  return hr;
}
