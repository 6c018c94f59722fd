// Buffered file handles over the system's files (platform/osfile.h), and
// memory files over a caller's block.
//
// A file by name keeps bytes read ahead in up to two windows of the buffer,
// so that a reader going back and forth between two places (a directory and
// the values its entries point at) reads each place once, not once per
// visit (a read that goes on past a window's end refills that window, a
// jump the other); bytes written and not yet stored are one run in the first window's
// memory, and while there is such a run no window holds bytes (a read stores
// the run first, a write empties the windows). A seek only moves the
// position: the next read fills a window if it must. Reads and writes of a
// buffer's size or more go between the caller's memory and the file
// directly, in one system call; so do rows read into scattered places
// (mmioReadRows), a call per kcOsPieces rows, where the system reads into
// scattered memory in one call. The handle knows where the system file's
// position is, so it never asks to move it where it already is.
#include "platform/mmio.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/faults.h"
#include "platform/osfile.h"

namespace {
constexpr LONG kBufferSize = 32768;
// A window's first fill takes less: a header read alone (a frame
// described, not decoded) then copies 4 KB out of the system's cache, not
// 32 KB, which is most of its cost on large frames; a read going on
// refills the window whole.
constexpr LONG kFirstFillSize = 4096;
constexpr int kcWindows = 2;
}  // namespace

struct MMIOWINDOW {
  BYTE* pb;      // kBufferSize bytes of the handle's buffer
  LONG lStart;   // file offset of pb[0]
  LONG cbValid;  // bytes read ahead at pb; 0 when the window is empty
};

struct MMIOFILE {
  bool fMemory;
  bool fWrite;
  OSFILE hFile;      // file by name; OSFILE_NONE for a memory file
  BYTE* pbMem;       // memory file: the caller's block
  LONG cbMem;        //   and its size
  LONG lPos;         // logical position from the start of the file
  BYTE* pbBuf;       // file by name: cWindows * kBufferSize bytes
  int cWindows;      //   1 for a file opened only to write, else 2
  int iRecent;       //   the window that served the latest read (0 or 1)
  MMIOWINDOW rgWindow[kcWindows];
  LONG lDirtyStart;  //   file offset of the written run, at rgWindow[0].pb
  LONG cbDirty;      //   its length; 0 when there is none
  LONG lOsPos;       //   the system file's position; -1 when not known
  LONG cbAtOpen;     //   a file opened only to read: its length as opened; -1 when not known
  bool fError;       // a write could not be stored
  bool fFilled;      // a window has been filled: later fills take kBufferSize
};

namespace {

void EmptyWindows(HMMIO h) {
  for (MMIOWINDOW& w : h->rgWindow) w.cbValid = 0;
}

// The window holding the byte at lPos, the latest used first; null if none.
MMIOWINDOW* WindowAt(HMMIO h, LONG lPos) {
  for (int k = 0; k < h->cWindows; k++) {
    MMIOWINDOW& w = h->rgWindow[(h->iRecent + k) % h->cWindows];
    if (lPos >= w.lStart && lPos - w.lStart < w.cbValid) return &w;
  }
  return nullptr;
}

// Puts the system file's position at lOffset, unless it is there already.
bool OsSeekTo(HMMIO h, LONG lOffset) {
  if (h->lOsPos == lOffset) return true;
  t_PlatformFaults.rgcOsCalls[OSCALL_SEEK]++;
  h->lOsPos = OsSeek(h->hFile, lOffset);
  return h->lOsPos == lOffset;
}

// Reads up to cb bytes at lOffset: one system call when fWhole is false (a
// window's fill takes what one call gives), else as many as it takes to get
// cb bytes or reach the end. A read where the system file's position is
// goes on from there; one elsewhere reads at its offset, without a seek.
// The bytes read, or -1.
LONG ReadAt(HMMIO h, LONG lOffset, BYTE* pb, LONG cb, bool fWhole) {
  LONG cbDone = 0;
  while (cbDone < cb) {
    const LONG lAt = lOffset + cbDone;
    t_PlatformFaults.rgcOsCalls[OSCALL_READ]++;
    LONG n;
    if (h->lOsPos == lAt) {
      n = OsRead(h->hFile, pb + cbDone, cb - cbDone);
      if (n >= 0) h->lOsPos += n;
    } else {
      n = OsReadAt(h->hFile, lAt, pb + cbDone, cb - cbDone, &h->lOsPos);
    }
    if (n < 0) {
      h->lOsPos = -1;
      return -1;
    }
    cbDone += n;
    if (n == 0 || !fWhole) break;
  }
  return cbDone;
}

// Fills a window with the bytes from the position on: reading on from the
// end of the latest window refills that one, a jump elsewhere the other, so
// that the place jumped from stays at hand. One system call: the bytes it
// gave (0 at the end), or -1.
LONG FillWindow(HMMIO h) {
  const MMIOWINDOW& wRecent = h->rgWindow[h->iRecent];
  const bool fOnward = wRecent.cbValid != 0 && h->lPos == wRecent.lStart + wRecent.cbValid;
  const int iFill = h->cWindows == 1 || fOnward ? h->iRecent : 1 - h->iRecent;
  MMIOWINDOW& w = h->rgWindow[iFill];
  const LONG cbFill = h->fFilled ? kBufferSize : kFirstFillSize;
  w.cbValid = 0;
  const LONG n = ReadAt(h, h->lPos, w.pb, cbFill, false);
  if (n <= 0) return n;
  w.lStart = h->lPos;
  w.cbValid = n;
  h->fFilled = true;
  h->iRecent = iFill;
  return n;
}

// The places of mmioReadRows: byte ib of the rows (0 to cbTotal) lies in
// row ib / cbRow, at pbFirst + row x cbStride.
struct ROWS {
  BYTE* pbFirst;
  LONG cbRow;     // above 0 when cbTotal is
  LONG cbStride;  // may be negative
  LONG cbTotal;   // the rows' bytes together
  BYTE* At(LONG ib) const { return pbFirst + std::ptrdiff_t{ib / cbRow} * cbStride + ib % cbRow; }
  // Bytes from ib to the end of its row, or to ibEnd if that comes first.
  LONG PieceAt(LONG ib, LONG ibEnd) const {
    const LONG cb = cbRow - ib % cbRow;
    return cb < ibEnd - ib ? cb : ibEnd - ib;
  }
};

// Reads the rows' bytes from ibFrom on, at lOffset of the file, straight
// into their places: a scattered read at its offset (no seek) of up to
// kcOsPieces pieces a call, as many calls as it takes to get them all or
// reach the end. The bytes read, or -1.
LONG ReadRowsAt(HMMIO h, LONG lOffset, const ROWS& rows, LONG ibFrom) {
  LONG ib = ibFrom;
  while (ib < rows.cbTotal) {
    // The pieces from ib on: the rest of its row, then whole rows (the
    // rows' bytes are whole rows), the next row's place taken only when
    // there is one.
    OSPIECE rgPiece[kcOsPieces];
    int cPieces = 0;
    LONG ibInRow = ib % rows.cbRow;
    BYTE* pbRow = rows.At(ib) - ibInRow;
    for (LONG ibPiece = ib;;) {
      const LONG cb = rows.cbRow - ibInRow;
      rgPiece[cPieces++] = {pbRow + ibInRow, cb};
      ibPiece += cb;
      if (ibPiece >= rows.cbTotal || cPieces == kcOsPieces) break;
      pbRow += rows.cbStride;
      ibInRow = 0;
    }
    t_PlatformFaults.rgcOsCalls[OSCALL_READ]++;
    const LONG n = OsReadScattered(h->hFile, lOffset + (ib - ibFrom), rgPiece, cPieces, &h->lOsPos);
    if (n < 0) {
      h->lOsPos = -1;
      return -1;
    }
    ib += n;
    if (n == 0) break;
  }
  return ib - ibFrom;
}

// Writes cb bytes at lOffset: the bytes stored, or -1 when none were.
LONG WriteAt(HMMIO h, LONG lOffset, const BYTE* pb, LONG cb) {
  if (!OsSeekTo(h, lOffset)) return -1;
  t_PlatformFaults.rgcOsCalls[OSCALL_WRITE]++;
  LONG n = OsWrite(h->hFile, pb, cb);
  if (n < 0) {
    h->lOsPos = -1;
    return -1;
  }
  h->lOsPos += n;
  return n;
}

// Stores the written run. False when it could not all be stored; the run
// is then kept, to be tried again.
bool StoreDirty(HMMIO h) {
  if (h->cbDirty == 0) return true;
  if (WriteAt(h, h->lDirtyStart, h->pbBuf, h->cbDirty) != h->cbDirty) return false;
  h->cbDirty = 0;
  return true;
}

LONG FileLength(HMMIO h) {
  // A file opened only to read is taken at the length it had when opened,
  // which the open told: no call.
  if (!h->fWrite && h->cbAtOpen >= 0) return h->cbAtOpen;
  LONG cb = OsFileSize(h->hFile);
  if (cb < 0) return -1;
  // Bytes written past the stored end count as well.
  if (h->cbDirty && h->lDirtyStart + h->cbDirty > cb) cb = h->lDirtyStart + h->cbDirty;
  return cb;
}

}  // namespace

HMMIO mmioOpen(LPCSTR szFilename, MMIOINFO* lpmmioinfo, DWORD dwOpenFlags) {
  if (PlatformShouldFail(SVC_OPEN)) return nullptr;
  if (szFilename == nullptr) {
    // A memory file: read-only, over the caller's block, never grown.
    if (lpmmioinfo == nullptr || lpmmioinfo->fccIOProc != FOURCC_MEM || lpmmioinfo->cchBuffer < 0 ||
        (lpmmioinfo->pchBuffer == nullptr && lpmmioinfo->cchBuffer != 0) || (dwOpenFlags & 3) != MMIO_READ)
      return nullptr;
    HMMIO h = new (std::nothrow) MMIOFILE{};
    if (h == nullptr) return nullptr;
    h->fMemory = true;
    h->hFile = OSFILE_NONE;
    h->pbMem = reinterpret_cast<BYTE*>(lpmmioinfo->pchBuffer);
    h->cbMem = lpmmioinfo->cchBuffer;
    g_cOpenFiles++;
    return h;
  }
  if (lpmmioinfo != nullptr) return nullptr;

  DWORD dwOsFlags;
  switch (dwOpenFlags & 3) {
    case MMIO_READ: dwOsFlags = OSOPEN_READ; break;
    case MMIO_WRITE: dwOsFlags = OSOPEN_WRITE; break;
    case MMIO_READWRITE: dwOsFlags = OSOPEN_READWRITE; break;
    default: return nullptr;
  }
  if (dwOpenFlags & MMIO_CREATENEW) dwOsFlags |= OSOPEN_CREATENEW;
  else if (dwOpenFlags & MMIO_CREATE) dwOsFlags |= OSOPEN_CREATE;
  const int cWindows = (dwOpenFlags & 3) == MMIO_WRITE ? 1 : kcWindows;
  HMMIO h = new (std::nothrow) MMIOFILE{};
  BYTE* pbBuf = static_cast<BYTE*>(std::malloc(static_cast<size_t>(cWindows) * kBufferSize));
  if (h == nullptr || pbBuf == nullptr) {
    delete h;
    std::free(pbBuf);
    return nullptr;
  }
  // A file opened only to read has its first window filled by the open,
  // which then needs no call of its own to learn a small file's length.
  LONG cbAtOpen = -1;
  LONG cbFirst = OSFIRST_NOTREAD;
  const OSFILE hFile = dwOsFlags == OSOPEN_READ
                           ? OsOpenToRead(szFilename, pbBuf, kFirstFillSize, &cbFirst, &cbAtOpen)
                           : OsOpen(szFilename, dwOsFlags, &cbAtOpen);
  if (hFile == OSFILE_NONE) {
    delete h;
    std::free(pbBuf);
    return nullptr;
  }
  if (cbFirst != OSFIRST_NOTREAD) t_PlatformFaults.rgcOsCalls[OSCALL_READ]++;
  if (cbFirst > 0) {
    h->rgWindow[0].cbValid = cbFirst;
    h->fFilled = true;
  }
  h->hFile = hFile;
  h->fWrite = (dwOpenFlags & 3) != MMIO_READ;
  h->pbBuf = pbBuf;
  h->cWindows = cWindows;
  for (int i = 0; i < cWindows; i++) h->rgWindow[i].pb = pbBuf + i * kBufferSize;
  h->lOsPos = 0;
  h->cbAtOpen = cbAtOpen;
  g_cOpenFiles++;
  g_cFileOpens++;
  return h;
}

LONG mmioRead(HMMIO h, HPSTR pch, LONG cch) {
  if (h == nullptr || cch < 0) return -1;
  if (PlatformShouldFail(SVC_READ)) return -1;
  BYTE* pb = reinterpret_cast<BYTE*>(pch);
  // Codecs read single bytes by the million: those are served without a
  // library call whenever the byte is at hand.
  if (cch == 1) {
    if (h->fMemory && h->lPos < h->cbMem) {
      *pb = h->pbMem[h->lPos++];
      return 1;
    }
    const MMIOWINDOW& w = h->rgWindow[h->iRecent];
    if (!h->fMemory && h->lPos >= w.lStart && h->lPos - w.lStart < w.cbValid) {
      *pb = w.pb[h->lPos++ - w.lStart];
      return 1;
    }
  }
  if (h->fMemory) {
    LONG cb = h->lPos >= h->cbMem ? 0 : (cch < h->cbMem - h->lPos ? cch : h->cbMem - h->lPos);
    if (cb > 0) std::memcpy(pb, h->pbMem + h->lPos, static_cast<size_t>(cb));
    h->lPos += cb;
    return cb;
  }
  if (h->cbDirty && !StoreDirty(h)) return -1;
  LONG cbDone = 0;
  while (cbDone < cch) {
    if (MMIOWINDOW* pw = WindowAt(h, h->lPos)) {
      // Bytes at hand.
      LONG cbAvail = pw->lStart + pw->cbValid - h->lPos;
      LONG cb = cch - cbDone < cbAvail ? cch - cbDone : cbAvail;
      std::memcpy(pb + cbDone, pw->pb + (h->lPos - pw->lStart), static_cast<size_t>(cb));
      cbDone += cb;
      h->lPos += cb;
      h->iRecent = static_cast<int>(pw - h->rgWindow);
      continue;
    }
    LONG cbWant = cch - cbDone;
    if (cbWant >= kBufferSize) {
      // A large read goes straight to the caller's memory.
      LONG n = ReadAt(h, h->lPos, pb + cbDone, cbWant, true);
      if (n < 0) return -1;
      cbDone += n;
      h->lPos += n;
      break;
    }
    // A small one fills a window.
    LONG n = FillWindow(h);
    if (n < 0) return -1;
    if (n == 0) break;
  }
  return cbDone;
}

LONG mmioReadRows(HMMIO h, HPSTR pchFirst, LONG cbRow, LONG cbStride, LONG cRows) {
  if (h == nullptr || cbRow < 0 || cRows < 0 || std::int64_t{cbRow} * cRows > 0x7FFFFFFF) return -1;
  if (PlatformShouldFail(SVC_READ)) return -1;
  const ROWS rows{reinterpret_cast<BYTE*>(pchFirst), cbRow, cbStride, cbRow * cRows};
  if (rows.cbTotal == 0) return 0;
  if (h->fMemory) {
    const LONG cb = h->lPos >= h->cbMem ? 0 : (rows.cbTotal < h->cbMem - h->lPos ? rows.cbTotal : h->cbMem - h->lPos);
    for (LONG ib = 0; ib < cb;) {
      const LONG cbPiece = rows.PieceAt(ib, cb);
      std::memcpy(rows.At(ib), h->pbMem + h->lPos + ib, static_cast<size_t>(cbPiece));
      ib += cbPiece;
    }
    h->lPos += cb;
    return cb;
  }
  if (h->cbDirty && !StoreDirty(h)) return -1;
  LONG cbDone = 0;
  while (cbDone < rows.cbTotal) {
    if (MMIOWINDOW* pw = WindowAt(h, h->lPos)) {
      // Bytes at hand: to the end of the row, or of the window.
      const LONG cbAvail = pw->lStart + pw->cbValid - h->lPos;
      const LONG cbPiece = rows.PieceAt(cbDone, rows.cbTotal);
      const LONG cb = cbPiece < cbAvail ? cbPiece : cbAvail;
      std::memcpy(rows.At(cbDone), pw->pb + (h->lPos - pw->lStart), static_cast<size_t>(cb));
      cbDone += cb;
      h->lPos += cb;
      h->iRecent = static_cast<int>(pw - h->rgWindow);
      continue;
    }
    if (rows.cbTotal - cbDone >= kBufferSize && OsReadsScattered()) {
      // As a large read: the rest straight to the rows' places.
      const LONG n = ReadRowsAt(h, h->lPos, rows, cbDone);
      if (n < 0) return -1;
      cbDone += n;
      h->lPos += n;
      break;
    }
    // A few rows, or a system whose scattered read is a call a row: they
    // are copied out of a window.
    const LONG n = FillWindow(h);
    if (n < 0) return -1;
    if (n == 0) break;
  }
  return cbDone;
}

LONG mmioWrite(HMMIO h, const char* pch, LONG cch) {
  if (h == nullptr || cch < 0 || h->fMemory || !h->fWrite) return -1;
  if (PlatformShouldFail(SVC_WRITE)) return -1;
  const BYTE* pb = reinterpret_cast<const BYTE*>(pch);
  EmptyWindows(h);  // bytes read ahead may be overwritten now
  if (cch >= kBufferSize) {
    // A large write goes straight from the caller's memory, after the run
    // held (which it may continue).
    if (!StoreDirty(h)) {
      h->fError = true;
      return -1;
    }
    LONG n = WriteAt(h, h->lPos, pb, cch);
    if (n != cch) h->fError = true;
    if (n <= 0) return -1;
    h->lPos += n;
    return n;
  }
  LONG cbDone = 0;
  while (cbDone < cch) {
    // Keep the buffer one run of bytes: start afresh unless this write
    // continues the bytes held.
    if (h->cbDirty == 0) h->lDirtyStart = h->lPos;
    if (h->lPos != h->lDirtyStart + h->cbDirty || h->cbDirty == kBufferSize) {
      if (!StoreDirty(h)) {
        h->fError = true;
        return cbDone ? cbDone : -1;
      }
      h->lDirtyStart = h->lPos;
    }
    LONG cbRoom = kBufferSize - h->cbDirty;
    LONG cb = cch - cbDone < cbRoom ? cch - cbDone : cbRoom;
    std::memcpy(h->pbBuf + h->cbDirty, pb + cbDone, static_cast<size_t>(cb));
    h->cbDirty += cb;
    cbDone += cb;
    h->lPos += cb;
  }
  return cbDone;
}

LONG mmioSeek(HMMIO h, LONG lOffset, int iOrigin) {
  if (h == nullptr) return -1;
  if (PlatformShouldFail(SVC_SEEK)) return -1;
  std::int64_t lBase;
  switch (iOrigin) {
    case SEEK_SET: lBase = 0; break;
    case SEEK_CUR: lBase = h->lPos; break;
    case SEEK_END:
      lBase = h->fMemory ? h->cbMem : FileLength(h);
      if (lBase < 0) return -1;
      break;
    default: return -1;
  }
  std::int64_t lNew = lBase + lOffset;
  if (lNew < 0 || lNew > 0x7FFFFFFF) return -1;
  h->lPos = static_cast<LONG>(lNew);
  return h->lPos;
}

UINT mmioFlush(HMMIO h, UINT uFlags) {
  if (h == nullptr) return MMIOERR_CANNOTWRITE;
  if (h->fMemory || !h->fWrite) return 0;
  if (PlatformShouldFail(SVC_FLUSH)) return MMIOERR_CANNOTWRITE;
  if (h->fError || !StoreDirty(h)) return MMIOERR_CANNOTWRITE;
  if (uFlags & MMIO_COMMIT) {
    t_PlatformFaults.rgcOsCalls[OSCALL_SYNC]++;
    if (!OsSyncData(h->hFile)) return MMIOERR_CANNOTWRITE;
  }
  return 0;
}

UINT mmioClose(HMMIO h, UINT) {
  if (h == nullptr) return 0;
  UINT uResult = 0;
  if (!h->fMemory) {
    // The flush of a written file counts as a flush call, and can be made to
    // fail like one; the file is closed either way.
    if (h->fWrite && (PlatformShouldFail(SVC_FLUSH) || h->fError || !StoreDirty(h))) uResult = MMIOERR_CANNOTWRITE;
    if (!OsClose(h->hFile)) uResult = MMIOERR_CANNOTWRITE;
  }
  std::free(h->pbBuf);
  delete h;
  g_cOpenFiles--;
  return uResult;
}
