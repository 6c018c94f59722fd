// The kernel and user helpers; files through the system's file calls.
#include "platform/kernel.h"

#include <cstdio>
#include <cstring>

#include "platform/faults.h"
#include "platform/osfile.h"

namespace {
// Kept per thread, as the later platforms' thread error mode is: frames are
// opened on several threads at once, each saving the mode, setting it and
// putting it back, and one thread's restore must not undo another's.
thread_local UINT t_uErrorMode;
}

// The existence test of a sequence count, made for a frame name: a file
// exists when it is a regular file (symbolic links followed) that this
// process may open for reading, asked of the system with one call per name
// in the common case (see OsCanRead). A long count lists the folder instead
// (ListFolder): the listing tells names and kinds, not who may read, and on
// a case-folding file system its names are not all the names that open, so
// the count still asks this test of every name the listing does not settle.
HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT* lpReOpenBuff, UINT uStyle) {
  if (lpFileName == nullptr || !(uStyle & OF_EXIST)) return HFILE_ERROR;
  if (!OsCanRead(lpFileName)) return HFILE_ERROR;
  if (lpReOpenBuff != nullptr) {
    std::memset(lpReOpenBuff, 0, sizeof(*lpReOpenBuff));
    lpReOpenBuff->cBytes = sizeof(*lpReOpenBuff);
    std::snprintf(lpReOpenBuff->szPathName, sizeof(lpReOpenBuff->szPathName), "%s", lpFileName);
  }
  return 0;
}

BOOL ListFolder(LPCSTR szFolder, LISTFOLDERPROC pfnName, LPVOID pv) {
  if (szFolder == nullptr || pfnName == nullptr) return FALSE;
  struct CALL {
    LISTFOLDERPROC pfn;
    LPVOID pv;
  } call{pfnName, pv};
  auto entry = [](void* pvCall, LPCSTR szName, OSNAMEKIND kind) {
    const CALL* pcall = static_cast<const CALL*>(pvCall);
    const UINT uKind = kind == OSNAME_FILE ? LISTED_FILE
                       : kind == OSNAME_DIRECTORY || kind == OSNAME_OTHER ? LISTED_OTHER
                                                                          : LISTED_ASK;
    return pcall->pfn(pcall->pv, szName, uKind) != FALSE;
  };
  return OsListFolder(szFolder, entry, &call) ? TRUE : FALSE;
}

UINT SetErrorMode(UINT uMode) {
  UINT uOld = t_uErrorMode;
  t_uErrorMode = uMode;
  return uOld;
}

int lstrlen(LPCSTR lpsz) { return lpsz ? static_cast<int>(std::strlen(lpsz)) : 0; }

int LoadString(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBuffer) {
  if (hInstance == nullptr || lpBuffer == nullptr || cchBuffer <= 0) return 0;
  for (UINT i = 0; i < hInstance->cStrings; i++) {
    if (hInstance->pStrings[i].uID != uID) continue;
    int cch = lstrlen(hInstance->pStrings[i].psz);
    if (cch > cchBuffer - 1) cch = cchBuffer - 1;
    std::memcpy(lpBuffer, hInstance->pStrings[i].psz, static_cast<size_t>(cch));
    lpBuffer[cch] = '\0';
    return cch;
  }
  lpBuffer[0] = '\0';
  return 0;
}

void SetRect(RECT* lprc, int xLeft, int yTop, int xRight, int yBottom) {
  lprc->left = static_cast<std::int16_t>(xLeft);
  lprc->top = static_cast<std::int16_t>(yTop);
  lprc->right = static_cast<std::int16_t>(xRight);
  lprc->bottom = static_cast<std::int16_t>(yBottom);
}

LPSTR AnsiPrev(LPCSTR lpszStart, LPCSTR lpszCurrent) {
  if (lpszCurrent <= lpszStart) return const_cast<LPSTR>(lpszStart);
  LPCSTR p = lpszCurrent - 1;
  // Continuation bytes (10xxxxxx) belong to the character that began before.
  while (p > lpszStart && (static_cast<BYTE>(*p) & 0xC0) == 0x80) p--;
  return const_cast<LPSTR>(p);
}

BOOL MoveFileEx(LPCSTR lpExisting, LPCSTR lpNew, DWORD dwFlags) {
  if (PlatformShouldFail(SVC_MOVE)) return FALSE;
  OSNAMEINFO info;
  if (!(dwFlags & MOVEFILE_REPLACE_EXISTING) && (!OsNameInfo(lpNew, &info) || info.kind != OSNAME_NONE)) return FALSE;
  return OsRename(lpExisting, lpNew) ? TRUE : FALSE;
}

// Not subject to fault injection: it is how a failed write cleans up.
BOOL DeleteFile(LPCSTR lpFileName) {
  return OsDelete(lpFileName) ? TRUE : FALSE;
}


DWORD GetFileAttributes(LPCSTR lpFileName) {
  OSNAMEINFO info;
  if (lpFileName == nullptr || !OsNameInfo(lpFileName, &info)) return INVALID_FILE_ATTRIBUTES;
  switch (info.kind) {
    case OSNAME_NONE: return INVALID_FILE_ATTRIBUTES;
    case OSNAME_DIRECTORY: return FILE_ATTRIBUTE_DIRECTORY;
    case OSNAME_LINK: return FILE_ATTRIBUTE_REPARSE_POINT;
    case OSNAME_FILE: return info.fReadOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    default: return FILE_ATTRIBUTE_NORMAL;
  }
}

BOOL GetRandomBytes(LPVOID lpBuffer, DWORD cb) {
  if (PLATFORMRANDOM pfnRandom = t_PlatformFaults.pfnRandom) {
    pfnRandom(static_cast<BYTE*>(lpBuffer), cb);
    return TRUE;
  }
  return OsRandomBytes(lpBuffer, cb) ? TRUE : FALSE;
}

namespace {
// The worker's first step: a fault state of its own, as armed for workers
// by the thread that started it, then the work.
void WorkerEntry(void* pv) {
  WORKER* pworker = static_cast<WORKER*>(pv);
  PLATFORMFAULTS& faults = t_PlatformFaults;
  faults = {};
  for (int i = 0; i < SVC_COUNT; i++) faults.rgnFailAt[i] = pworker->rgnFailAt[i];
  pworker->pfnWork(pworker->pv);
}
}  // namespace

BOOL StartWorker(WORKER* pworker, WORKERPROC pfnWork, LPVOID pv) {
  if (PlatformShouldFail(SVC_THREAD)) return FALSE;
  pworker->pfnWork = pfnWork;
  pworker->pv = pv;
  for (int i = 0; i < SVC_COUNT; i++) pworker->rgnFailAt[i] = t_PlatformFaults.rgnWorkerFailAt[i];
  pworker->start = {WorkerEntry, pworker};
  return OsStartThread(&pworker->start, &pworker->thread) ? TRUE : FALSE;
}

void JoinWorker(WORKER* pworker) { OsJoinThread(pworker->thread); }

BOOL GetFileStamp(LPCSTR lpFileName, FILESTAMP* pstamp) {
  return lpFileName != nullptr && OsNameStamp(lpFileName, pstamp) ? TRUE : FALSE;
}
