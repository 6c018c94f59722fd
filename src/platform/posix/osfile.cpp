// The system's files over POSIX calls.
#include "platform/osfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
int Fd(OSFILE hFile) { return static_cast<int>(hFile); }
}  // namespace

OSFILE OsOpen(LPCSTR szName, DWORD dwFlags, LONG* pcbSize) {
  int oflags = O_CLOEXEC;
  switch (dwFlags & OSOPEN_ACCESS) {
    case OSOPEN_READ: oflags |= O_RDONLY; break;
    case OSOPEN_WRITE: oflags |= O_WRONLY; break;
    case OSOPEN_READWRITE: oflags |= O_RDWR; break;
    default: return OSFILE_NONE;
  }
  if (dwFlags & OSOPEN_CREATENEW) oflags |= O_CREAT | O_EXCL | O_NOFOLLOW;
  else if (dwFlags & OSOPEN_CREATE) oflags |= O_CREAT | O_TRUNC;
  // 0666: the kernel takes the user's mask away. O_NONBLOCK so that a FIFO
  // or a device at the name never holds the open (a FIFO's open waits for
  // its other end); only a regular file is kept, and on a regular file the
  // flag changes nothing (its reads and writes wait for the disk either
  // way), so it stays: taking it off cost two calls a frame.
  int fd = open(szName, oflags | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return OSFILE_NONE;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return OSFILE_NONE;
  }
  if (pcbSize != nullptr) *pcbSize = st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(st.st_size);
  return fd;
}

OSFILE OsOpenToRead(LPCSTR szName, void* pvFirst, LONG cbFirst, LONG* pcbFirst, LONG* pcbSize) {
  *pcbFirst = OSFIRST_NOTREAD;
  *pcbSize = -1;
  // O_NONBLOCK, as in OsOpen: whatever is at the name, the open never waits.
  int fd = open(szName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return OSFILE_NONE;
  ssize_t n;
  do n = pread(fd, pvFirst, static_cast<size_t>(cbFirst), 0);
  while (n < 0 && errno == EINTR);
  *pcbFirst = n < 0 ? -1 : static_cast<LONG>(n);
  // Short: the file ends there (a FIFO, a socket or a terminal has no
  // offsets to read at and fails instead).
  if (n > 0 && n < cbFirst) {
    *pcbSize = static_cast<LONG>(n);
    return fd;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *pcbFirst = OSFIRST_NOTREAD;
    return OSFILE_NONE;
  }
  *pcbSize = st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(st.st_size);
  return fd;
}

LONG OsReadAt(OSFILE hFile, LONG lOffset, void* pv, LONG cb, LONG*) {
  for (;;) {
    ssize_t n = pread(Fd(hFile), pv, static_cast<size_t>(cb), lOffset);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<LONG>(n);
  }
}

// One stat() answers when the file is the effective user's own and its
// owner may read it, the common case; for any other file only an open can
// tell (groups, ACLs, privileges), so it is opened, after stat() has shown
// that it is a regular file, which keeps the open from waiting on a FIFO.
bool OsCanRead(LPCSTR szName) {
  struct stat st;
  if (stat(szName, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Taken once: a count asks the kernel nothing else per name.
  static const uid_t s_uidEffective = geteuid();
  if (st.st_uid == s_uidEffective && (st.st_mode & S_IRUSR)) return true;
  int fd = open(szName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

LONG OsRead(OSFILE hFile, void* pv, LONG cb) {
  for (;;) {
    ssize_t n = read(Fd(hFile), pv, static_cast<size_t>(cb));
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<LONG>(n);
  }
}

LONG OsReadScattered(OSFILE hFile, LONG lOffset, const OSPIECE* rgPiece, int cPieces, LONG*) {
  struct iovec rgiov[kcOsPieces];
  if (cPieces < 0 || cPieces > kcOsPieces) return -1;
  for (int i = 0; i < cPieces; i++) rgiov[i] = {rgPiece[i].pv, static_cast<size_t>(rgPiece[i].cb)};
  for (;;) {
    ssize_t n = preadv(Fd(hFile), rgiov, cPieces, lOffset);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<LONG>(n);
  }
}

bool OsReadsScattered() { return true; }

LONG OsWrite(OSFILE hFile, const void* pv, LONG cb) {
  const BYTE* pb = static_cast<const BYTE*>(pv);
  LONG cbDone = 0;
  while (cbDone < cb) {
    ssize_t n = write(Fd(hFile), pb + cbDone, static_cast<size_t>(cb - cbDone));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    cbDone += static_cast<LONG>(n);
  }
  return cbDone == 0 && cb != 0 ? -1 : cbDone;
}

LONG OsSeek(OSFILE hFile, LONG lOffset) {
  return lseek(Fd(hFile), lOffset, SEEK_SET) == lOffset ? lOffset : -1;
}

LONG OsFileSize(OSFILE hFile) {
  struct stat st;
  if (fstat(Fd(hFile), &st) != 0) return -1;
  return st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(st.st_size);
}

bool OsSyncData(OSFILE hFile) {
  for (;;) {
    if (fdatasync(Fd(hFile)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool OsClose(OSFILE hFile) { return close(Fd(hFile)) == 0; }

bool OsRename(LPCSTR szOld, LPCSTR szNew) { return std::rename(szOld, szNew) == 0; }

bool OsDelete(LPCSTR szName) { return unlink(szName) == 0; }

bool OsNameInfo(LPCSTR szName, OSNAMEINFO* pinfo) {
  struct stat st;
  if (lstat(szName, &st) != 0) {
    *pinfo = {OSNAME_NONE, false};
    return errno == ENOENT || errno == ENOTDIR;
  }
  if (S_ISLNK(st.st_mode)) *pinfo = {OSNAME_LINK, false};
  else if (S_ISDIR(st.st_mode)) *pinfo = {OSNAME_DIRECTORY, false};
  else if (S_ISREG(st.st_mode)) *pinfo = {OSNAME_FILE, false};
  else *pinfo = {OSNAME_OTHER, false};
  if (pinfo->kind == OSNAME_FILE) {
    // No write bit at all marks a read-only file even for a user whom the
    // system would let write (root): the DOS read-only attribute's sense.
    pinfo->fReadOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(szName, W_OK) != 0;
  }
  return true;
}

bool OsListFolder(LPCSTR szFolder, OSLISTENTRY pfnEntry, void* pv) {
  DIR* pdir = opendir(szFolder);
  if (pdir == nullptr) return false;
  errno = 0;
  while (const dirent* pent = readdir(pdir)) {
    const char* sz = pent->d_name;
    if (sz[0] == '.' && (sz[1] == '\0' || (sz[1] == '.' && sz[2] == '\0'))) continue;
    OSNAMEKIND kind = OSNAME_NONE;  // DT_UNKNOWN: some file systems leave the type to a stat
    switch (pent->d_type) {
      case DT_REG: kind = OSNAME_FILE; break;
      case DT_DIR: kind = OSNAME_DIRECTORY; break;
      case DT_LNK: kind = OSNAME_LINK; break;
      case DT_FIFO: case DT_SOCK: case DT_CHR: case DT_BLK: kind = OSNAME_OTHER; break;
      default: break;
    }
    if (!pfnEntry(pv, sz, kind)) break;
    errno = 0;
  }
  // A listing cut short by an error is no listing.
  const bool fWhole = errno == 0;
  closedir(pdir);
  return fWhole;
}

bool OsRandomBytes(void* pv, DWORD cb) {
  BYTE* pb = static_cast<BYTE*>(pv);
  DWORD cbDone = 0;
  while (cbDone < cb) {
    ssize_t n = getrandom(pb + cbDone, cb - cbDone, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    cbDone += static_cast<DWORD>(n);
  }
  if (cbDone == cb) return true;
  // A kernel without getrandom: the device gives the same bytes.
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  cbDone = 0;
  while (cbDone < cb) {
    ssize_t n = read(fd, pb + cbDone, cb - cbDone);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    cbDone += static_cast<DWORD>(n);
  }
  close(fd);
  return cbDone == cb;
}
