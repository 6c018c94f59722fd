// Buffered file handles over POSIX descriptors, and memory files over a
// caller's block. One buffer per handle serves both directions: it holds
// either bytes read ahead (cbValid) or bytes written but not yet stored
// (fDirty), never both.
#include "platform/mmio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/faults.h"

namespace {
constexpr LONG kBufferSize = 32768;
}

struct MMIOFILE {
  bool fMemory;
  bool fWrite;
  int fd;            // file by name; -1 for a memory file
  BYTE* pbMem;       // memory file: the caller's block
  LONG cbMem;        //   and its size
  LONG lPos;         // logical position from the start of the file
  BYTE* pbBuf;       // file by name: the buffer
  LONG lBufStart;    //   file offset of pbBuf[0]
  LONG cbValid;      //   bytes read ahead at pbBuf
  LONG cbDirty;      //   bytes written at pbBuf, not yet stored
  bool fError;       // a write could not be stored
};

namespace {

// Stores the written bytes of the buffer. False when they could not all be.
bool StoreDirty(HMMIO h) {
  if (h->cbDirty == 0) return true;
  if (lseek(h->fd, h->lBufStart, SEEK_SET) != h->lBufStart) return false;
  LONG cbDone = 0;
  while (cbDone < h->cbDirty) {
    ssize_t n = write(h->fd, h->pbBuf + cbDone, static_cast<size_t>(h->cbDirty - cbDone));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    cbDone += static_cast<LONG>(n);
  }
  h->cbDirty = 0;
  return true;
}

LONG FileLength(HMMIO h) {
  struct stat st;
  if (fstat(h->fd, &st) != 0) return -1;
  LONG cb = st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(st.st_size);
  // Bytes written past the stored end count as well.
  if (h->cbDirty && h->lBufStart + h->cbDirty > cb) cb = h->lBufStart + h->cbDirty;
  return cb;
}

ssize_t ReadAt(int fd, LONG lOffset, BYTE* pb, LONG cb) {
  if (lseek(fd, lOffset, SEEK_SET) != lOffset) return -1;
  LONG cbDone = 0;
  while (cbDone < cb) {
    ssize_t n = read(fd, pb + cbDone, static_cast<size_t>(cb - cbDone));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    cbDone += static_cast<LONG>(n);
  }
  return cbDone;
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
    h->fd = -1;
    h->pbMem = reinterpret_cast<BYTE*>(lpmmioinfo->pchBuffer);
    h->cbMem = lpmmioinfo->cchBuffer;
    g_cOpenFiles++;
    return h;
  }
  if (lpmmioinfo != nullptr) return nullptr;

  int oflags = O_CLOEXEC;
  switch (dwOpenFlags & 3) {
    case MMIO_READ: oflags |= O_RDONLY; break;
    case MMIO_WRITE: oflags |= O_WRONLY; break;
    case MMIO_READWRITE: oflags |= O_RDWR; break;
    default: return nullptr;
  }
  if (dwOpenFlags & MMIO_CREATE) oflags |= O_CREAT | O_TRUNC;
  int fd = open(szFilename, oflags, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  HMMIO h = new (std::nothrow) MMIOFILE{};
  BYTE* pbBuf = static_cast<BYTE*>(std::malloc(kBufferSize));
  if (h == nullptr || pbBuf == nullptr) {
    delete h;
    std::free(pbBuf);
    close(fd);
    return nullptr;
  }
  h->fd = fd;
  h->fWrite = (dwOpenFlags & 3) != MMIO_READ;
  h->pbBuf = pbBuf;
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
    if (!h->fMemory && h->lPos >= h->lBufStart && h->lPos < h->lBufStart + h->cbValid) {
      *pb = h->pbBuf[h->lPos++ - h->lBufStart];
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
    if (h->lPos >= h->lBufStart && h->lPos < h->lBufStart + h->cbValid) {
      LONG cbAvail = h->lBufStart + h->cbValid - h->lPos;
      LONG cb = cch - cbDone < cbAvail ? cch - cbDone : cbAvail;
      std::memcpy(pb + cbDone, h->pbBuf + (h->lPos - h->lBufStart), static_cast<size_t>(cb));
      cbDone += cb;
      h->lPos += cb;
      continue;
    }
    LONG cbWant = cch - cbDone;
    if (cbWant >= kBufferSize) {
      // A large read goes straight to the caller's memory.
      ssize_t n = ReadAt(h->fd, h->lPos, pb + cbDone, cbWant);
      if (n < 0) return -1;
      cbDone += static_cast<LONG>(n);
      h->lPos += static_cast<LONG>(n);
      break;
    }
    ssize_t n = ReadAt(h->fd, h->lPos, h->pbBuf, kBufferSize);
    h->lBufStart = h->lPos;
    h->cbValid = n < 0 ? 0 : static_cast<LONG>(n);
    if (n < 0) return -1;
    if (n == 0) break;
  }
  return cbDone;
}

LONG mmioWrite(HMMIO h, const char* pch, LONG cch) {
  if (h == nullptr || cch < 0 || h->fMemory || !h->fWrite) return -1;
  if (PlatformShouldFail(SVC_WRITE)) return -1;
  const BYTE* pb = reinterpret_cast<const BYTE*>(pch);
  h->cbValid = 0;  // read-ahead bytes may be overwritten now
  LONG cbDone = 0;
  while (cbDone < cch) {
    // Keep the buffer one run of bytes: start afresh unless this write
    // continues the bytes held.
    if (h->cbDirty == 0) h->lBufStart = h->lPos;
    if (h->lPos != h->lBufStart + h->cbDirty || h->cbDirty == kBufferSize) {
      if (!StoreDirty(h)) {
        h->fError = true;
        return cbDone ? cbDone : -1;
      }
      h->lBufStart = h->lPos;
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

UINT mmioFlush(HMMIO h, UINT) {
  if (h == nullptr) return MMIOERR_CANNOTWRITE;
  if (h->fMemory || !h->fWrite) return 0;
  if (PlatformShouldFail(SVC_FLUSH)) return MMIOERR_CANNOTWRITE;
  if (h->fError || !StoreDirty(h)) return MMIOERR_CANNOTWRITE;
  return 0;
}

UINT mmioClose(HMMIO h, UINT) {
  if (h == nullptr) return 0;
  UINT uResult = 0;
  if (!h->fMemory) {
    // The flush of a written file counts as a flush call, and can be made to
    // fail like one; the descriptor is closed either way.
    if (h->fWrite && (PlatformShouldFail(SVC_FLUSH) || h->fError || !StoreDirty(h))) uResult = MMIOERR_CANNOTWRITE;
    if (close(h->fd) != 0) uResult = MMIOERR_CANNOTWRITE;
  }
  std::free(h->pbBuf);
  delete h;
  g_cOpenFiles--;
  return uResult;
}
