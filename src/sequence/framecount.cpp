// The existence test of a count (sequence/framecount.h). A stat per name
// costs about 2 us; one pass over a folder of 10,000 names about 3 ms in
// all, so a long sequence is counted from the listing: the first
// kcAskedFirst names are asked one by one (a short sequence never lists
// its folder, which may hold far more than its frames).
#include "sequence/framecount.h"

#include <algorithm>
#include <cstring>

#include "frames/fileio.h"
#include "sequence/naming.h"

namespace {

constexpr DWORD kcAskedFirst = 64;
constexpr DWORD kcListedFirstAlloc = 1024;

// Asked twice, the second time sharing everything: a file that another
// program holds open without sharing fails the first probe, yet exists.
bool AskFrameExists(const CAVIFile* pfile, DWORD lPos) {
  char szName[kcchFrameName];
  OFSTRUCT of;
  if (MakeFrameName(pfile, static_cast<DWORD>(pfile->lFirstNumber) + lPos, szName, kcchFrameName) != AVIERR_OK)
    return false;
  return OpenFile(szName, &of, OF_EXIST) != HFILE_ERROR ||
         OpenFile(szName, &of, OF_EXIST | OF_SHARE_DENY_NONE) != HFILE_ERROR;
}

// The listing's view of the template: the folder to list, and the text of
// every frame's name around its number within the folder.
struct LISTING {
  FRAMEPROBE* pprobe;
  LPCSTR szTitlePrefix;  // the prefix after the folder
  int cchTitlePrefix;
  LPCSTR szAfter;  // the suffix and the extension
  int cchAfter;
  int ichTitle;  // where a built name's title starts
  bool fFailed;  // no memory for the positions: the count asks instead
};

// Keeps an entry whose name is exactly the name the sequence gives one of
// its positions: same text around the number, and the number written as
// the sequence writes it (so a wider or narrower run is another name).
BOOL NoteListedName(LPVOID pv, LPCSTR szName, UINT uKind) {
  LISTING* plist = static_cast<LISTING*>(pv);
  FRAMEPROBE* pprobe = plist->pprobe;
  const int cch = lstrlen(szName);
  const int cchDigits = cch - plist->cchTitlePrefix - plist->cchAfter;
  if (cchDigits < 1 || cchDigits > 10) return TRUE;
  if (std::memcmp(szName, plist->szTitlePrefix, static_cast<std::size_t>(plist->cchTitlePrefix)) != 0 ||
      std::memcmp(szName + cch - plist->cchAfter, plist->szAfter, static_cast<std::size_t>(plist->cchAfter)) != 0)
    return TRUE;
  std::uint64_t qwNumber = 0;
  for (int ich = plist->cchTitlePrefix; ich < plist->cchTitlePrefix + cchDigits; ich++) {
    if (szName[ich] < '0' || szName[ich] > '9') return TRUE;
    qwNumber = qwNumber * 10 + static_cast<std::uint64_t>(szName[ich] - '0');
  }
  const std::uint64_t qwFirst = static_cast<DWORD>(pprobe->pfile->lFirstNumber);
  if (qwNumber < qwFirst || qwNumber > 0xFFFFFFFFu) return TRUE;
  const DWORD dwNumber = static_cast<DWORD>(qwNumber);
  char szBuilt[kcchFrameName];
  if (MakeFrameName(pprobe->pfile, dwNumber, szBuilt, kcchFrameName) != AVIERR_OK ||
      std::strcmp(szBuilt + plist->ichTitle, szName) != 0)
    return TRUE;
  // Past the span (wider numbers): only the lowest is kept, for where the
  // sequence ends.
  if (qwNumber - qwFirst >= pprobe->cSpan) {
    if (!pprobe->fBeyond || dwNumber < pprobe->dwBeyond) pprobe->dwBeyond = dwNumber;
    pprobe->fBeyond = TRUE;
    return TRUE;
  }

  if (pprobe->cListed == pprobe->cAlloc) {
    const DWORD cAlloc = pprobe->cAlloc == 0 ? kcListedFirstAlloc : pprobe->cAlloc * 2;
    LPVOID lpv = nullptr;
    if (cAlloc > 0x3FFFFFFFu || AllocBlock(GMEM_MOVEABLE, cAlloc * sizeof(DWORD), &lpv) != AVIERR_OK) {
      plist->fFailed = true;
      return FALSE;
    }
    if (pprobe->cListed != 0) std::memcpy(lpv, pprobe->pdwListed, pprobe->cListed * sizeof(DWORD));
    FreeBlock(pprobe->pdwListed);
    pprobe->pdwListed = static_cast<DWORD*>(lpv);
    pprobe->cAlloc = cAlloc;
  }
  // Positions are below 10 to the power 9 (lMaxNumber + 1): 30 bits, with
  // room for the kind below them.
  pprobe->pdwListed[pprobe->cListed++] = static_cast<DWORD>(qwNumber - qwFirst) * 4 + uKind;
  return TRUE;
}

// Lists the frames' folder once. Without a listing (a folder named through
// a backslash or a colon, a system that lists none, no memory) every name
// is asked.
void ListFrames(FRAMEPROBE* pprobe) {
  pprobe->fListingTried = TRUE;
  const CAVIFile* pfile = pprobe->pfile;
  const LPCSTR szTemplate = pfile->szTemplate;
  const LPCSTR szTitle = FindFileTitle(szTemplate);
  const int ichTitle = static_cast<int>(szTitle - szTemplate);
  char szFolder[MAX_PATH_NAME];
  if (ichTitle == 0) {
    std::memcpy(szFolder, ".", 2);
  } else {
    if (szTemplate[ichTitle - 1] != '/') return;
    std::memcpy(szFolder, szTemplate, static_cast<std::size_t>(ichTitle));
    szFolder[ichTitle] = '\0';
  }
  if (pfile->cchPrefix < ichTitle) return;
  LISTING list{pprobe,
               szTitle,
               pfile->cchPrefix - ichTitle,
               szTemplate + pfile->cchPrefix + pfile->cDigits,
               lstrlen(szTemplate + pfile->cchPrefix + pfile->cDigits),
               ichTitle,
               false};
  if (!ListFolder(szFolder, NoteListedName, &list) || list.fFailed) {
    FreeBlock(pprobe->pdwListed);
    pprobe->pdwListed = nullptr;
    pprobe->cListed = pprobe->cAlloc = 0;
    pprobe->fBeyond = FALSE;
    return;
  }
  pprobe->fListed = TRUE;
  std::sort(pprobe->pdwListed, pprobe->pdwListed + pprobe->cListed);
}

}  // namespace

void BeginFrameProbe(FRAMEPROBE* pprobe, const CAVIFile* pfile, DWORD cSpan) {
  *pprobe = FRAMEPROBE{pfile, cSpan, nullptr, 0, 0, 0, FALSE, FALSE, FALSE, 0};
}

bool ListedAfterEnd(const FRAMEPROBE* pprobe, DWORD lEnd, bool* pfFound, DWORD* pdwNumber) {
  *pfFound = false;
  if (!pprobe->fListed) return false;
  // The listed positions are sorted: the first one past lEnd is the lowest.
  const DWORD* pdwBegin = pprobe->pdwListed;
  const DWORD* pdwEnd = pdwBegin + pprobe->cListed;
  const DWORD* pdw = std::upper_bound(pdwBegin, pdwEnd, lEnd * 4 + 3);
  if (pprobe->pdwListed != nullptr && pdw != pdwEnd) {
    *pfFound = true;
    *pdwNumber = static_cast<DWORD>(pprobe->pfile->lFirstNumber) + *pdw / 4;
  } else if (pprobe->fBeyond) {
    *pfFound = true;
    *pdwNumber = pprobe->dwBeyond;
  }
  return true;
}

bool FrameExists(FRAMEPROBE* pprobe, DWORD lPos) {
  if (lPos < kcAskedFirst || pprobe->pfile->cDigits == 0) return AskFrameExists(pprobe->pfile, lPos);
  if (!pprobe->fListingTried) ListFrames(pprobe);
  if (pprobe->pdwListed == nullptr) return AskFrameExists(pprobe->pfile, lPos);
  while (pprobe->iNext < pprobe->cListed && pprobe->pdwListed[pprobe->iNext] / 4 < lPos) pprobe->iNext++;
  if (pprobe->iNext < pprobe->cListed && pprobe->pdwListed[pprobe->iNext] / 4 == lPos) {
    switch (pprobe->pdwListed[pprobe->iNext] % 4) {
      case LISTED_FILE: return true;
      case LISTED_OTHER: return false;
      default: break;
    }
  }
  return AskFrameExists(pprobe->pfile, lPos);
}

void EndFrameProbe(FRAMEPROBE* pprobe) {
  FreeBlock(pprobe->pdwListed);
  pprobe->pdwListed = nullptr;
  pprobe->cListed = pprobe->cAlloc = 0;
}
