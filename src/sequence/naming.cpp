// Frame names: prefix, number, extension.
#include "sequence/naming.h"

#include <cstring>

namespace {
// Separators that end the search for the extension. On this file system the
// forward slash separates directories too, so a dot in a directory name is
// never taken for the extension.
bool EndsExtensionSearch(char ch) { return ch == '\\' || ch == ':' || ch == '!' || ch == '/'; }

constexpr int kMaxDigits = 9;  // the number and 10 to the power d fit 32 bits
}  // namespace

void SplitFrameName(LPCSTR sz, int cch, FRAMENAMEPARTS* pparts) {
  // The extension starts at the last dot after the last separator.
  int ichDot = -1;
  for (int ich = cch; ich > 0 && !EndsExtensionSearch(sz[ich - 1]);) {
    ich--;
    if (sz[ich] == '.') {
      ichDot = ich;
      break;
    }
  }

  // The digit run ends just before the dot (or at the end of the name).
  const int ichEnd = ichDot >= 0 ? ichDot : cch;
  DWORD dwValue = 0;
  DWORD dwWeight = 1;
  int cDigits = 0;
  int ich = ichEnd;
  while (ich > 0 && cDigits < kMaxDigits && sz[ich - 1] >= '0' && sz[ich - 1] <= '9') {
    ich--;
    dwValue += static_cast<DWORD>(sz[ich] - '0') * dwWeight;
    dwWeight *= 10;
    cDigits++;
  }
  pparts->cchPrefix = ich;
  pparts->cDigits = cDigits;
  pparts->ichExtension = ichDot;
  pparts->dwNumber = dwValue;
  pparts->dwMaxNumber = dwWeight - 1;
}

HRESULT ParseFrameName(CAVIFile* pfile, LPCSTR szFile, LONG* plFirstNumber) {
  const int cch = lstrlen(szFile);
  if (cch >= MAX_PATH_NAME) return AVIERR_FILEOPEN;
  std::memcpy(pfile->szTemplate, szFile, static_cast<std::size_t>(cch) + 1);
  FRAMENAMEPARTS parts;
  SplitFrameName(pfile->szTemplate, cch, &parts);
  pfile->cchPrefix = parts.cchPrefix;
  pfile->cDigits = parts.cDigits;
  pfile->ichExtension = parts.ichExtension;
  pfile->lMaxNumber = parts.dwMaxNumber;
  *plFirstNumber = static_cast<LONG>(parts.dwNumber);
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
  char rgchDigits[10];
  int cchNumber = 0;
  if (pfile->cDigits > 0) {
    do {
      rgchDigits[cchNumber++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
  }
  const int cchPad = pfile->cDigits > cchNumber ? pfile->cDigits - cchNumber : 0;
  const LPCSTR szExtension = pfile->ichExtension >= 0 ? pfile->szTemplate + pfile->ichExtension : "";
  const int cchExtension = lstrlen(szExtension);
  const int cchTotal = pfile->cchPrefix + cchPad + cchNumber + cchExtension;
  if (cchTotal >= cchName || cchTotal >= MAX_PATH_NAME) return AVIERR_FILEOPEN;

  char* pch = szName;
  std::memcpy(pch, pfile->szTemplate, static_cast<std::size_t>(pfile->cchPrefix));
  pch += pfile->cchPrefix;
  for (int i = 0; i < cchPad; i++) *pch++ = '0';
  while (cchNumber > 0) *pch++ = rgchDigits[--cchNumber];
  std::memcpy(pch, szExtension, static_cast<std::size_t>(cchExtension) + 1);
  return AVIERR_OK;
}
