// The system's files, as the platform's file services and kernel helpers
// use them: the only calls they make into the operating system's file
// interface. One implementation per system beside this header
// (posix/osfile.cpp); the buffering and the platform's results above it
// are the same everywhere. Sizes and offsets are the platform's 32 bits.
#pragma once

#include <cstdint>

#include "platform/types.h"

// An open file: a descriptor or a handle.
using OSFILE = std::intptr_t;
constexpr OSFILE OSFILE_NONE = -1;

// How OsOpen opens: one access, and at most one way of creating.
constexpr DWORD OSOPEN_READ = 0x0;
constexpr DWORD OSOPEN_WRITE = 0x1;
constexpr DWORD OSOPEN_READWRITE = 0x2;
constexpr DWORD OSOPEN_ACCESS = 0x3;
// Create the file, or empty the one there (a link there is followed).
constexpr DWORD OSOPEN_CREATE = 0x10;
// Create a new file; fail when the name exists in any form, a link to
// anywhere included. Its permissions are what the user's mask leaves.
constexpr DWORD OSOPEN_CREATENEW = 0x20;

// Opens a regular file; OSFILE_NONE on any failure, or when the name is a
// directory or a device. *pcbSize (may be null) gets the file's length as
// it was opened (as OsFileSize gives it), or -1 where the open does not
// tell it without another call.
OSFILE OsOpen(LPCSTR szName, DWORD dwFlags, LONG* pcbSize = nullptr);
// Opens a regular file to read only, and reads up to cbFirst bytes from
// its start into pvFirst in the same breath, so that a small file costs
// the calls of an open and a read alone. A read at an offset, which a FIFO,
// a socket or a terminal refuses, that ends short ends at the file's end:
// it tells the length, and the file needs no further question. Any other
// outcome (the read filled pvFirst, found nothing, failed) asks the file
// what it is as OsOpen does, and refuses all but a regular file.
// *pcbFirst gets the bytes read, -1 when the read failed (the caller's
// own reads then try again), or OSFIRST_NOTREAD where this system reads
// nothing here; *pcbSize the length as opened, or -1. The file's position
// stays at its start.
constexpr LONG OSFIRST_NOTREAD = -2;
OSFILE OsOpenToRead(LPCSTR szName, void* pvFirst, LONG cbFirst, LONG* pcbFirst, LONG* pcbSize);
// Reads up to cb bytes at lOffset from the start with one system call
// where the system has one (the bytes read, or -1). A system whose read at
// an offset moves the file's position sets *plPos to where it is after
// (-1 when not known); one whose read leaves it alone leaves *plPos alone.
LONG OsReadAt(OSFILE hFile, LONG lOffset, void* pv, LONG cb, LONG* plPos);
// Reads at the file's position with one system call (again if a signal
// interrupted it): the bytes read, fewer than cb only at the end or when
// the system gives fewer; -1 on an error.
LONG OsRead(OSFILE hFile, void* pv, LONG cb);
// A piece of memory a scattered read fills.
struct OSPIECE {
  void* pv;
  LONG cb;
};
// Reads at lOffset from the start into cPieces pieces of memory, each
// filled before the next, with one system call (again if a signal
// interrupted it): the bytes read, fewer than the pieces hold only at the
// end or when the system gives fewer; -1 on an error. At most kcOsPieces
// pieces. *plPos as for OsReadAt.
constexpr int kcOsPieces = 256;
LONG OsReadScattered(OSFILE hFile, LONG lOffset, const OSPIECE* rgPiece, int cPieces, LONG* plPos);
// True where OsReadScattered is one system call. Where it is not (Windows:
// ReadFileScatter takes only whole pages of a file opened unbuffered, so
// there it reads piece by piece), a caller with small pieces reads them
// through its own buffer instead.
bool OsReadsScattered();
// Writes at the file's position: the bytes written (all of cb, with as
// few calls as the system allows), or -1 when it stored none.
LONG OsWrite(OSFILE hFile, const void* pv, LONG cb);
// Moves the file's position to lOffset from the start: lOffset, or -1.
LONG OsSeek(OSFILE hFile, LONG lOffset);
// The file's length (a longer one is given as 0x7FFFFFFF), or -1.
LONG OsFileSize(OSFILE hFile);
// Has the system store the file's data on the disk, not only in its cache.
bool OsSyncData(OSFILE hFile);
bool OsClose(OSFILE hFile);

// Gives szOld the name szNew, replacing what is there (a link there is
// replaced, not followed).
bool OsRename(LPCSTR szOld, LPCSTR szNew);
bool OsDelete(LPCSTR szName);

// What the name is, without following a final link.
enum OSNAMEKIND { OSNAME_NONE, OSNAME_FILE, OSNAME_DIRECTORY, OSNAME_LINK, OSNAME_OTHER };
struct OSNAMEINFO {
  OSNAMEKIND kind;
  bool fReadOnly;  // a file nobody may write to, or that this user may not
};
bool OsNameInfo(LPCSTR szName, OSNAMEINFO* pinfo);
// True when the name is a regular file (links followed) that this process
// may open for reading, asked with as few system calls as the system allows.
bool OsCanRead(LPCSTR szName);

// One pass over a folder's entries ("." and ".." left out): pfnEntry gets
// each name with what the listing itself tells of it (OSNAME_FILE,
// OSNAME_DIRECTORY, OSNAME_LINK, OSNAME_OTHER; OSNAME_NONE where the
// listing does not say), and returns false to stop. False when the folder
// cannot be listed, or where this system's listing is not used (Windows:
// its names fold case and tell nothing of who may read, so names are
// asked one by one there).
using OSLISTENTRY = bool (*)(void* pv, LPCSTR szName, OSNAMEKIND kind);
bool OsListFolder(LPCSTR szFolder, OSLISTENTRY pfnEntry, void* pv);

// cb unpredictable bytes from the system's random source.
bool OsRandomBytes(void* pv, DWORD cb);
