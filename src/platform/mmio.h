// Multimedia file I/O of the platform: files by name and read-only memory
// files, with exactly the results the handler relies on. Reads and writes are
// buffered, so a one-byte mmioRead costs a copy, not a system call.
#pragma once

#include <cstdio>

#include "platform/types.h"

struct MMIOFILE;
using HMMIO = MMIOFILE*;

struct MMIOINFO {
  DWORD dwFlags;
  FOURCC fccIOProc;
  LPVOID pIOProc;
  UINT wErrorRet;
  WORD htask;
  LONG cchBuffer;
  HPSTR pchBuffer;
  HPSTR pchNext;
  HPSTR pchEndRead;
  HPSTR pchEndWrite;
  LONG lBufOffset;
  LONG lDiskOffset;
  DWORD adwInfo[3];
  DWORD dwReserved1;
  DWORD dwReserved2;
  HMMIO hmmio;
};

constexpr DWORD MMIO_READ = 0x00000000;
constexpr DWORD MMIO_WRITE = 0x00000001;
constexpr DWORD MMIO_READWRITE = 0x00000002;
constexpr DWORD MMIO_COMPAT = 0x00000000;
constexpr DWORD MMIO_EXCLUSIVE = 0x00000010;
constexpr DWORD MMIO_DENYWRITE = 0x00000020;
constexpr DWORD MMIO_DENYREAD = 0x00000030;
constexpr DWORD MMIO_DENYNONE = 0x00000040;
constexpr DWORD MMIO_CREATE = 0x00001000;
constexpr DWORD MMIO_ALLOCBUF = 0x00010000;
// This platform's own: create a new file, failing when anything (a file, a
// directory, a link to anywhere) has the name already. For files nobody
// else may choose the name of: a link planted there is never followed.
constexpr DWORD MMIO_CREATENEW = 0x00100000;

// mmioFlush: this platform's own, after the buffer is stored, has the
// system put the file's data on the disk, so that it survives a crash.
constexpr UINT MMIO_COMMIT = 0x0100;

constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');

// The origins of mmioSeek are SEEK_SET, SEEK_CUR and SEEK_END of <cstdio>,
// whose values (0, 1, 2) are the platform's.

constexpr UINT MMIOERR_CANNOTWRITE = 0x0106;

// Opens a file by name (lpmmioinfo null), or a read-only memory file over
// lpmmioinfo->pchBuffer of cchBuffer bytes (szFilename null, fccIOProc
// FOURCC_MEM). Null on any failure. Share-mode bits are accepted and have
// no effect here.
HMMIO mmioOpen(LPCSTR szFilename, MMIOINFO* lpmmioinfo, DWORD dwOpenFlags);
// The number of bytes read; fewer than cch at the end, -1 on an error.
LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch);
// This platform's own: reads cRows rows of cbRow bytes that follow one
// another in the file from its position into memory cbStride bytes apart,
// row i at pchFirst + i x cbStride (a negative stride turns the rows over
// as they are read: a file stored top row first into a bottom-up frame).
// As one mmioRead of cRows x cbRow bytes: the number of bytes read, fewer
// at the end, -1 on an error; the rows' total must fit a LONG. Rows not at
// hand go from the system's cache straight to their places, with no copy
// through the buffer, where the system reads into scattered memory.
LONG mmioReadRows(HMMIO hmmio, HPSTR pchFirst, LONG cbRow, LONG cbStride, LONG cRows);
// The number of bytes written, or -1.
LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch);
// The new position from the start of the file, or -1.
LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin);
// 0 when everything written has reached the file (and, with MMIO_COMMIT,
// the disk).
UINT mmioFlush(HMMIO hmmio, UINT uFlags);
// Releases the handle in every case; 0, or an error when buffered data could
// not be written.
UINT mmioClose(HMMIO hmmio, UINT uFlags);
