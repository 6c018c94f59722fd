// ReadFrame and WriteFrame: the frame's name, the one-frame cache, the
// temporary name and the move.
#include "sequence/frameio.h"

#include <cstring>

#include "formats/formats.h"
#include "sequence/naming.h"

namespace {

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
