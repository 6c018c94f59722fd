// The system's files on Windows: the calls of platform/osfile.h, each one
// forwarded to the Win32 file API behind plain types (winfile.h).
#include "platform/osfile.h"

#include "platform/win32/winfile.h"

static_assert(OSFILE_NONE == winfile::kNone);

OSFILE OsOpen(LPCSTR szName, DWORD dwFlags, LONG* pcbSize) {
  if (pcbSize != nullptr) *pcbSize = -1;
  winfile::ACCESS access;
  switch (dwFlags & OSOPEN_ACCESS) {
    case OSOPEN_READ: access = winfile::kRead; break;
    case OSOPEN_WRITE: access = winfile::kWrite; break;
    case OSOPEN_READWRITE: access = winfile::kReadWrite; break;
    default: return OSFILE_NONE;
  }
  // CREATE_NEW fails on any name there, a link's too.
  const winfile::CREATION creation = (dwFlags & OSOPEN_CREATENEW) ? winfile::kCreateNew
                                     : (dwFlags & OSOPEN_CREATE)  ? winfile::kCreateAlways
                                                                  : winfile::kOpenExisting;
  return winfile::Open(szName, access, creation);
}

// Nothing is read at the open here: the handle's first read fills it.
OSFILE OsOpenToRead(LPCSTR szName, void*, LONG, LONG* pcbFirst, LONG* pcbSize) {
  *pcbFirst = OSFIRST_NOTREAD;
  return OsOpen(szName, OSOPEN_READ, pcbSize);
}

// A seek and a read: the position is then after the bytes read.
LONG OsReadAt(OSFILE hFile, LONG lOffset, void* pv, LONG cb, LONG* plPos) {
  if (winfile::Seek(hFile, lOffset) != lOffset) {
    *plPos = -1;
    return -1;
  }
  const LONG n = winfile::Read(hFile, pv, cb);
  *plPos = n < 0 ? -1 : lOffset + n;
  return n;
}

LONG OsRead(OSFILE hFile, void* pv, LONG cb) { return winfile::Read(hFile, pv, cb); }
// Piece by piece (see osfile.h): a short piece ends the read, as the end
// of the file would.
LONG OsReadScattered(OSFILE hFile, LONG lOffset, const OSPIECE* rgPiece, int cPieces, LONG* plPos) {
  *plPos = -1;
  if (winfile::Seek(hFile, lOffset) != lOffset) return -1;
  LONG cbDone = 0;
  for (int i = 0; i < cPieces; i++) {
    const LONG n = winfile::Read(hFile, rgPiece[i].pv, rgPiece[i].cb);
    if (n < 0) return -1;
    cbDone += n;
    if (n < rgPiece[i].cb) break;
  }
  *plPos = lOffset + cbDone;
  return cbDone;
}
bool OsReadsScattered() { return false; }
LONG OsWrite(OSFILE hFile, const void* pv, LONG cb) { return winfile::Write(hFile, pv, cb); }
LONG OsSeek(OSFILE hFile, LONG lOffset) { return winfile::Seek(hFile, lOffset); }
LONG OsFileSize(OSFILE hFile) { return winfile::Size(hFile); }
bool OsSyncData(OSFILE hFile) { return winfile::Flush(hFile); }
bool OsClose(OSFILE hFile) { return winfile::Close(hFile); }
bool OsRename(LPCSTR szOld, LPCSTR szNew) { return winfile::Rename(szOld, szNew); }
bool OsDelete(LPCSTR szName) { return winfile::Delete(szName); }

bool OsNameInfo(LPCSTR szName, OSNAMEINFO* pinfo) {
  winfile::KIND kind;
  bool fReadOnly;
  bool fKnown = winfile::NameKind(szName, &kind, &fReadOnly);
  static constexpr OSNAMEKIND kKinds[] = {OSNAME_NONE, OSNAME_FILE, OSNAME_DIRECTORY, OSNAME_LINK, OSNAME_OTHER};
  *pinfo = {kKinds[kind], fReadOnly};
  return fKnown;
}

bool OsCanRead(LPCSTR szName) { return winfile::CanRead(szName); }

// Names are asked one by one here (see osfile.h).
bool OsListFolder(LPCSTR, OSLISTENTRY, void*) { return false; }

bool OsRandomBytes(void* pv, DWORD cb) { return winfile::RandomBytes(pv, cb); }
