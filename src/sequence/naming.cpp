// Frame names: prefix, number, extension. The one home of the rule: the
// module (sequence/template.cpp) and the hosts link this file alone, as the
// library pictrain_naming; it needs nothing else.
#include "pictrain/naming.h"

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
  // When no digit ends the stem, the last run of the file title is the
  // number and what follows it is a suffix every name keeps: numbered
  // files named as shot001_final.bmp are common, and the title alone is
  // searched so that a digit in a folder's name is never the number.
  const int ichStemEnd = ichDot >= 0 ? ichDot : cch;
  int ichEnd = ichStemEnd;
  if (ichEnd == 0 || sz[ichEnd - 1] < '0' || sz[ichEnd - 1] > '9') {
    int ichRun = ichEnd;
    while (ichRun > 0 && !EndsExtensionSearch(sz[ichRun - 1]) && (sz[ichRun - 1] < '0' || sz[ichRun - 1] > '9'))
      ichRun--;
    if (ichRun > 0 && !EndsExtensionSearch(sz[ichRun - 1])) ichEnd = ichRun;
  }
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
  // Without digits the whole stem is the prefix and there is no suffix.
  if (cDigits == 0) ich = ichEnd = ichStemEnd;
  pparts->cchPrefix = ich;
  pparts->cDigits = cDigits;
  pparts->cchSuffix = ichStemEnd - ichEnd;
  pparts->ichExtension = ichDot;
  pparts->dwNumber = dwValue;
  pparts->dwMaxNumber = dwWeight - 1;
}


int BuildFrameName(LPCSTR szTemplate, const FRAMENAMEPARTS* pparts, DWORD n, LPSTR szName, int cchName) {
  char rgchDigits[10];
  int cchNumber = 0;
  if (pparts->cDigits > 0) {
    do {
      rgchDigits[cchNumber++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
  }
  const int cchPad = pparts->cDigits > cchNumber ? pparts->cDigits - cchNumber : 0;
  // The suffix and the extension follow the digit run in the template.
  const LPCSTR szAfter = szTemplate + pparts->cchPrefix + pparts->cDigits;
  const int cchAfter = static_cast<int>(std::strlen(szAfter));
  const int cchTotal = pparts->cchPrefix + cchPad + cchNumber + cchAfter;
  if (cchTotal >= cchName) return -1;

  char* pch = szName;
  std::memcpy(pch, szTemplate, static_cast<std::size_t>(pparts->cchPrefix));
  pch += pparts->cchPrefix;
  for (int i = 0; i < cchPad; i++) *pch++ = '0';
  while (cchNumber > 0) *pch++ = rgchDigits[--cchNumber];
  std::memcpy(pch, szAfter, static_cast<std::size_t>(cchAfter) + 1);
  return cchTotal;
}
