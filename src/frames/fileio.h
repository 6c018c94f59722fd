// The checked reader and writer every codec gets its bytes through, global
// blocks taken and given back, and the guards that release a file or a
// block on every early return. Each read, write and seek helper makes
// exactly one file call, so a codec's call pattern stays visible; a block
// is two calls to take (allocate, lock) and three to give back.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Numbers held in bytes: little-endian unless fBigEndian (TIFF's "MM").
inline WORD GetU16(const BYTE* pb, bool fBigEndian = false) {
  return fBigEndian ? static_cast<WORD>(pb[0] << 8 | pb[1]) : static_cast<WORD>(pb[1] << 8 | pb[0]);
}
inline DWORD GetU32(const BYTE* pb, bool fBigEndian = false) {
  if (fBigEndian)
    return static_cast<DWORD>(pb[0]) << 24 | static_cast<DWORD>(pb[1]) << 16 | static_cast<DWORD>(pb[2]) << 8 | pb[3];
  return static_cast<DWORD>(pb[3]) << 24 | static_cast<DWORD>(pb[2]) << 16 | static_cast<DWORD>(pb[1]) << 8 | pb[0];
}
inline std::uint64_t GetU64(const BYTE* pb, bool fBigEndian = false) {
  const std::uint64_t qwFirst = GetU32(pb, fBigEndian), qwSecond = GetU32(pb + 4, fBigEndian);
  return fBigEndian ? qwFirst << 32 | qwSecond : qwSecond << 32 | qwFirst;
}
// Little-endian numbers into bytes.
inline void PutU16(BYTE* pb, DWORD dw) {
  pb[0] = static_cast<BYTE>(dw);
  pb[1] = static_cast<BYTE>(dw >> 8);
}
inline void PutU32(BYTE* pb, DWORD dw) {
  for (int i = 0; i < 4; i++) pb[i] = static_cast<BYTE>(dw >> (8 * i));
}

// AVIERR_FILEREAD unless mmioRead gives exactly cb bytes.
HRESULT ReadExact(HMMIO hmmio, LPVOID lpv, LONG cb);
// AVIERR_FILEREAD unless mmioReadRows gives all cRows rows of cbRow bytes,
// row i at pbFirst + i x cbStride (negative: the rows turned over).
HRESULT ReadRowsExact(HMMIO hmmio, BYTE* pbFirst, LONG cbRow, LONG cbStride, LONG cRows);
// AVIERR_FILEREAD unless the seek lands at lOffset from the start.
HRESULT SeekExact(HMMIO hmmio, LONG lOffset);
// The current position (a seek by 0 from SEEK_CUR); AVIERR_FILEREAD on -1.
HRESULT TellPosition(HMMIO hmmio, LONG* plPos);
// The file's length (a seek by 0 from SEEK_END), leaving the position at the
// end; AVIERR_FILEREAD on -1.
HRESULT FileLength(HMMIO hmmio, LONG* pcbFile);
// One 16- or 32-bit value in the given byte order (fBigEndian: "MM").
HRESULT ReadU16(HMMIO hmmio, bool fBigEndian, WORD* pw);
HRESULT ReadU32(HMMIO hmmio, bool fBigEndian, DWORD* pdw);
// AVIERR_FILEWRITE unless mmioWrite stores exactly cb bytes.
HRESULT WriteExact(HMMIO hmmio, LPCVOID lpv, LONG cb);

// Opens a read-only memory file over cb bytes at lpBlock: AVIERR_FILEREAD
// when it cannot be opened. The block stays the caller's; free it only after
// the memory file is closed.
HRESULT OpenMemoryFile(LPVOID lpBlock, LONG cb, HMMIO* phmmio);

// A global block, allocated and locked: AVIERR_MEMORY when there is none.
HRESULT AllocBlock(UINT uFlags, DWORD cb, LPVOID* ppv);
// Unlocks and frees the block at lpv (found from its address); null is fine.
void FreeBlock(LPVOID lpv);

// Holds an open file and closes it when the guard goes, unless released.
class FileGuard {
 public:
  explicit FileGuard(HMMIO hmmio = nullptr) : m_hmmio(hmmio) {}
  ~FileGuard() { Close(); }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

  HMMIO get() const { return m_hmmio; }
  // Closes the file held now and holds hmmio instead.
  void Reset(HMMIO hmmio) {
    Close();
    m_hmmio = hmmio;
  }
  // Gives the file up without closing it (a writer that succeeded).
  HMMIO Release() {
    HMMIO hmmio = m_hmmio;
    m_hmmio = nullptr;
    return hmmio;
  }
  void Close() {
    if (m_hmmio != nullptr) mmioClose(m_hmmio, 0);
    m_hmmio = nullptr;
  }

 private:
  HMMIO m_hmmio;
};

// Holds a locked global block and frees it when the guard goes.
class BlockGuard {
 public:
  explicit BlockGuard(LPVOID lpv = nullptr) : m_lpv(lpv) {}
  ~BlockGuard() { Free(); }
  BlockGuard(const BlockGuard&) = delete;
  BlockGuard& operator=(const BlockGuard&) = delete;

  LPVOID get() const { return m_lpv; }
  BYTE* bytes() const { return static_cast<BYTE*>(m_lpv); }
  void Reset(LPVOID lpv) {
    Free();
    m_lpv = lpv;
  }
  void Free() {
    FreeBlock(m_lpv);
    m_lpv = nullptr;
  }

 private:
  LPVOID m_lpv;
};
