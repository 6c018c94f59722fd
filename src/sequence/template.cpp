// The object's naming: the opened name kept as its template and split by
// the one naming rule (sequence/naming.cpp), names built from it, and the
// file title the stream's name shows.
#include "sequence/naming.h"

#include <cstring>

HRESULT ParseFrameName(CAVIFile* pfile, LPCSTR szFile, LONG* plFirstNumber) {
  const int cch = lstrlen(szFile);
  if (cch >= MAX_PATH_NAME) return AVIERR_FILEOPEN;
  std::memcpy(pfile->szTemplate, szFile, static_cast<std::size_t>(cch) + 1);

  FRAMENAMEPARTS naming;
  SplitFrameName(pfile->szTemplate, cch, &naming);
  pfile->cchPrefix = naming.cchPrefix;
  pfile->cDigits = naming.cDigits;
  pfile->cchSuffix = naming.cchSuffix;
  pfile->ichExtension = naming.ichExtension;
  pfile->lMaxNumber = naming.dwMaxNumber;
  *plFirstNumber = static_cast<LONG>(naming.dwNumber);
  return AVIERR_OK;
}

LPCSTR FindFileTitle(LPCSTR szFile) {
  LPCSTR psz = szFile + lstrlen(szFile);
  while (psz > szFile) {
    LPCSTR pszPrev = AnsiPrev(szFile, psz);
    // The first character is never taken as a separator.
    if (pszPrev == szFile) break;
    if (*pszPrev == '/' || *pszPrev == '\\' || *pszPrev == ':') return psz;
    psz = pszPrev;
  }
  return szFile;
}

HRESULT MakeFrameName(const CAVIFile* pfile, DWORD n, LPSTR szName, int cchName) {
  FRAMENAMEPARTS naming;
  naming.cchPrefix = pfile->cchPrefix;
  naming.cDigits = pfile->cDigits;
  naming.cchSuffix = pfile->cchSuffix;
  naming.ichExtension = pfile->ichExtension;
  naming.dwNumber = static_cast<DWORD>(pfile->lFirstNumber);
  naming.dwMaxNumber = pfile->lMaxNumber;
  // No name longer than the file system takes, whatever room the caller has.
  const int cchRoom = cchName < MAX_PATH_NAME ? cchName : MAX_PATH_NAME;
  return BuildFrameName(pfile->szTemplate, &naming, n, szName, cchRoom) >= 0 ? AVIERR_OK : AVIERR_FILEOPEN;
}
