// Kernel and user helpers of the platform that the handler calls: existence
// tests, the error mode, strings, rectangles, stepping back through a name,
// and the file moves that let a writer replace a frame safely.
#pragma once

#include "platform/faults.h"
#include "platform/osthread.h"
#include "platform/types.h"

// A module's instance: here, where its string table lives.
struct STRINGRESOURCE {
  UINT uID;
  LPCSTR psz;
};
struct MODULEINSTANCE {
  const STRINGRESOURCE* pStrings;
  UINT cStrings;
};
using HINSTANCE = const MODULEINSTANCE*;

using HFILE = int;
constexpr HFILE HFILE_ERROR = -1;

struct OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  BYTE reserved[4];
  char szPathName[128];
};

// With OF_EXIST: 0 when the name is a regular file (after symbolic links)
// that could be opened for reading, HFILE_ERROR when not; one stat() for a
// file of the effective user that its owner may read. Other modes are not
// offered.
HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT* lpReOpenBuff, UINT uStyle);

// Of our own, not the platform's: one listing of a folder in place of an
// existence test per name, for a count of many names. pfnName gets each
// entry's name (without the folder) and what the listing tells of it, and
// returns FALSE to stop. FALSE when the folder cannot be listed or the
// system's listing is not used here: the caller then asks OpenFile.
constexpr UINT LISTED_FILE = 1;   // a regular file (who may read it is not told)
constexpr UINT LISTED_OTHER = 2;  // a folder, FIFO, socket or device: no regular file
constexpr UINT LISTED_ASK = 3;    // a link, or an entry whose kind the listing does not tell
using LISTFOLDERPROC = BOOL (*)(LPVOID pv, LPCSTR szName, UINT uKind);
BOOL ListFolder(LPCSTR szFolder, LISTFOLDERPROC pfnName, LPVOID pv);

// There are no system message boxes here: the mode is only kept (for the
// calling thread) and returned.
UINT SetErrorMode(UINT uMode);

int lstrlen(LPCSTR lpsz);

// Copies string uID of the module into lpBuffer (at most cchBuffer - 1
// characters and a terminator); returns the characters copied, 0 when the
// module has no such string.
int LoadString(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBuffer);

void SetRect(RECT* lprc, int xLeft, int yTop, int xRight, int yBottom);

// The character before lpszCurrent, stepping over a whole UTF-8 character;
// lpszStart when lpszCurrent is at or before it.
LPSTR AnsiPrev(LPCSTR lpszStart, LPCSTR lpszCurrent);

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
// Renames lpExisting to lpNew, replacing lpNew with MOVEFILE_REPLACE_EXISTING.
BOOL MoveFileEx(LPCSTR lpExisting, LPCSTR lpNew, DWORD dwFlags);
BOOL DeleteFile(LPCSTR lpFileName);

// What a name is, without following a final link: FILE_ATTRIBUTE_READONLY
// for a file nobody may write to (no write permission bit) or this user
// may not, FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_REPARSE_POINT for a
// link (whatever it points at), else FILE_ATTRIBUTE_NORMAL;
// INVALID_FILE_ATTRIBUTES when nothing has the name.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
DWORD GetFileAttributes(LPCSTR lpFileName);

// Fills lpBuffer with cb unpredictable bytes from the system's random
// source (a test may put its own in: PlatformSetRandomSource); FALSE when
// there is none.
BOOL GetRandomBytes(LPVOID lpBuffer, DWORD cb);

// Of our own: a worker thread, for work that a call leaves running after it
// returns (a frame read ahead for a host reading in order). The caller
// holds the WORKER from StartWorker until JoinWorker. The worker runs
// pfnWork(pv) with fault injection of its own: its counts start at 0 and
// are armed as PlatformFailNthInWorkers armed them on the starting thread.
// StartWorker is FALSE, and nothing runs, when no thread can be had: the
// system refuses, a fault armed on SVC_THREAD, or a build that offers none
// (the Win32 build, for now). JoinWorker waits for pfnWork to return; the
// WORKER may then start again.
using WORKERPROC = void (*)(LPVOID pv);
struct WORKER {
  WORKERPROC pfnWork;
  LPVOID pv;
  long rgnFailAt[SVC_COUNT];
  OSTHREADSTART start;
  OSTHREAD thread;
};
BOOL StartWorker(WORKER* pworker, WORKERPROC pfnWork, LPVOID pv);
void JoinWorker(WORKER* pworker);

// The stamp of the file a name leads to (links followed); FALSE when
// nothing has the name or the system does not tell it.
BOOL GetFileStamp(LPCSTR lpFileName, FILESTAMP* pstamp);

// The longest path name the file system takes, terminator included.
constexpr int MAX_PATH_NAME = 4096;
