// ReadFrame and WriteFrame: the frame's name, the one-frame cache, the
// temporary name and the move.
#include "sequence/frameio.h"

#include <cstring>

#include "formats/formats.h"
#include "sequence/naming.h"
#include "sequence/readahead.h"
#include "sequence/sequencetime.h"

namespace {

// Opens a frame for reading: denying others write access first, then in
// compatibility mode; a missing file or drive raises no message box.
HMMIO OpenFrameToRead(LPCSTR szName) {
  UINT uOldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMMIO hmmio = mmioOpen(szName, nullptr, MMIO_READ | MMIO_DENYWRITE);
  if (hmmio == nullptr) hmmio = mmioOpen(szName, nullptr, MMIO_READ);
  SetErrorMode(uOldMode);
  return hmmio;
}

// Random bytes in a temporary name: 64 bits, so that nobody can foresee the
// name and plant a file or a link there first.
constexpr int kcbTempRandom = 8;
// Names tried before a write gives up: a clash (something has the name
// already) is tried again under new bytes, a bounded number of times.
constexpr int kcTempTries = 16;

// The name a frame is written under before it replaces its target: in the
// target's folder, so that the move stays on one file system, and a short
// name of our own there (".pictrain-", random bytes in hex, ".tmp": 30
// bytes), not the target's name with a suffix, so that a frame name of any
// legal length (up to the 255 bytes a name may have) has a temporary name
// that is legal too.
HRESULT MakeTempName(LPCSTR szName, LPSTR szTemp, int cchTemp) {
  static constexpr char kszPrefix[] = ".pictrain-";
  static constexpr char kszSuffix[] = ".tmp";
  BYTE rgbRandom[kcbTempRandom];
  if (!GetRandomBytes(rgbRandom, sizeof(rgbRandom))) return AVIERR_FILEOPEN;
  // The folder part: up to the last separator (or a drive's colon), which
  // no byte of a UTF-8 character other than itself can be.
  int cchFolder = lstrlen(szName);
  while (cchFolder > 0 && szName[cchFolder - 1] != '/' && szName[cchFolder - 1] != '\\' && szName[cchFolder - 1] != ':')
    cchFolder--;
  const int cchPrefix = static_cast<int>(sizeof(kszPrefix)) - 1;
  const int cchSuffix = static_cast<int>(sizeof(kszSuffix)) - 1;
  const int cchTotal = cchFolder + cchPrefix + 2 * kcbTempRandom + cchSuffix;
  if (cchTotal >= cchTemp || cchTotal >= MAX_PATH_NAME) return AVIERR_FILEOPEN;
  std::memcpy(szTemp, szName, static_cast<std::size_t>(cchFolder));
  char* pch = szTemp + cchFolder;
  std::memcpy(pch, kszPrefix, static_cast<std::size_t>(cchPrefix));
  pch += cchPrefix;
  for (BYTE b : rgbRandom) {
    *pch++ = "0123456789abcdef"[b >> 4];
    *pch++ = "0123456789abcdef"[b & 15];
  }
  std::memcpy(pch, kszSuffix, sizeof(kszSuffix));  // with its end
  return AVIERR_OK;
}

// Creates the file a frame is written to: a new file under a new name, so
// that no file or link someone put in the folder is ever written through.
// Only a clash is tried again; any other failure (a fault, a folder that
// cannot be written) ends the write.
HRESULT CreateTempFile(LPCSTR szName, LPSTR szTemp, int cchTemp, HMMIO* phmmio) {
  for (int iTry = 0; iTry < kcTempTries; iTry++) {
    HRESULT hr = MakeTempName(szName, szTemp, cchTemp);
    if (hr != AVIERR_OK) return hr;
    HMMIO hmmio = mmioOpen(szTemp, nullptr, MMIO_CREATENEW | MMIO_EXCLUSIVE | MMIO_WRITE);
    if (hmmio != nullptr) {
      *phmmio = hmmio;
      return AVIERR_OK;
    }
    if (GetFileAttributes(szTemp) == INVALID_FILE_ATTRIBUTES) return AVIERR_FILEOPEN;
  }
  return AVIERR_FILEOPEN;
}

// Opens stream position lFrame's file and reads it into *pfr.
// Ends a write into the temporary file szTemp: flushed (to the disk with
// fCommit), closed and moved over szName. On any failure the temporary
// file goes, and the name keeps what it had.
HRESULT CommitTempFile(HMMIO hmmio, bool fCommit, LPCSTR szTemp, LPCSTR szName) {
  HRESULT hr = mmioFlush(hmmio, fCommit ? MMIO_COMMIT : 0) != 0 ? AVIERR_FILEWRITE : AVIERR_OK;
  if (mmioClose(hmmio, 0) != 0 && hr == AVIERR_OK) hr = AVIERR_FILEWRITE;
  if (hr == AVIERR_OK && !MoveFileEx(szTemp, szName, MOVEFILE_REPLACE_EXISTING)) hr = AVIERR_FILEWRITE;
  if (hr != AVIERR_OK) DeleteFile(szTemp);
  return hr;
}

HRESULT ReadFrameInto(CAVIFile* pfile, LONG lFrame, CFrameBuffers* pfr) {
  pfr->desc = FRAMEFILEDESC{};
  char szName[kcchFrameName];
  HRESULT hr = MakeFrameName(pfile, static_cast<DWORD>(pfile->lFirstNumber) + static_cast<DWORD>(lFrame), szName,
                             kcchFrameName);
  if (hr != AVIERR_OK) return FailWith(hr, "frame %ld has no name within the sequence's numbers", static_cast<long>(lFrame));
  HMMIO hmmio = OpenFrameToRead(szName);
  if (hmmio == nullptr) return FailWith(AVIERR_FILEOPEN, "the file cannot be opened (missing, or not to be read)");
  FRAMEREADER pfnRead = nullptr;
  hr = ProbeFrameFile(hmmio, &pfnRead);
  if (hr != AVIERR_OK) return hr;
  // From here the buffers are the reader's: when they are the object's
  // cache, they hold no frame until it succeeds.
  if (pfr == pfile) ForgetCachedFrame(pfile);
  return ReadProbedFrameFile(hmmio, pfnRead, pfr);
}

HRESULT WriteFrameFile(CAVIFile* pfile, LONG lFrame, LPVOID lpBits, LONG cbBits);

// What a code means when no reader said more.
const char* CodeReason(HRESULT hr) {
  switch (hr) {
    case AVIERR_MEMORY: return "there is not enough memory";
    case AVIERR_FILEREAD: return "the file is cut short or could not be read";
    case AVIERR_FILEWRITE: return "the file could not be written";
    case AVIERR_FILEOPEN: return "the file cannot be opened";
    case AVIERR_BADFORMAT: return "the file is damaged or of a kind that is not read";
    case AVIERR_BADPARAM: return "a parameter is out of range";
    case AVIERR_READONLY: return "the sequence is open for reading only";
    case AVIERR_UNSUPPORTED: return "the call is not supported";
    default: return "the call failed";
  }
}

}  // namespace

void NoteFailure(CAVIFile* pfile, LONG lPos, HRESULT hr) {
  if (SUCCEEDED(hr)) return;
  pfile->hrLast = hr;
  pfile->lLastPos = lPos;
  const char* szReason = FailReason();
  if (szReason[0] == '\0') szReason = CodeReason(hr);
  std::size_t cch = std::strlen(szReason);
  if (cch >= sizeof(pfile->szLastReason)) cch = sizeof(pfile->szLastReason) - 1;
  std::memcpy(pfile->szLastReason, szReason, cch);
  pfile->szLastReason[cch] = '\0';
}

HRESULT ReadFrame(CAVIFile* pfile, LONG lFrame) {
  if (lFrame == pfile->lCurFrame) return AVIERR_OK;
  ClearFailReason();
  const bool fMissing = IsMissingPosition(pfile, lFrame);
  if (!fMissing && TakeReadAhead(pfile, lFrame)) {
    pfile->lCurFrame = lFrame;
    return AVIERR_OK;
  }
  const HRESULT hr = fMissing ? ReadMissingPosition(pfile, lFrame) : ReadFrameInto(pfile, lFrame, pfile);
  if (hr != AVIERR_OK) {
    NoteFailure(pfile, lFrame, hr);
    return hr;
  }
  pfile->lCurFrame = lFrame;
  return AVIERR_OK;
}

HRESULT ReadFrameAhead(LPCSTR szName, CFrameBuffers* pfr, FILESTAMP* pstamp, bool (*pfnUsable)(const FILESTAMP&)) {
  pfr->desc = FRAMEFILEDESC{};
  HMMIO hmmio = OpenFrameToRead(szName);
  if (hmmio == nullptr) return AVIERR_FILEOPEN;
  // Stamped as soon as it is open: a change while it is read is a change.
  // A file whose stamp could not be used is not read at all.
  if (!mmioGetFileStamp(hmmio, pstamp) || !pfnUsable(*pstamp)) {
    mmioClose(hmmio, 0);
    return AVIERR_FILEREAD;
  }
  FRAMEREADER pfnRead = nullptr;
  HRESULT hr = ProbeFrameFile(hmmio, &pfnRead);
  if (hr != AVIERR_OK) return hr;
  return ReadProbedFrameFile(hmmio, pfnRead, pfr);
}

HRESULT ProbeFrame(CAVIFile* pfile, LONG lFrame, CFrameBuffers* pfr) {
  ClearFailReason();
  pfr->fHeaderOnly = TRUE;
  const HRESULT hr = ReadFrameInto(pfile, lFrame, pfr);
  NoteFailure(pfile, lFrame, hr);
  return hr;
}

void ForgetCachedFrame(CAVIFile* pfile) { pfile->lCurFrame = -1; }

HRESULT WriteFrame(CAVIFile* pfile, LONG lFrame, LPVOID lpBits, LONG cbBits) {
  // A frame read ahead may be the one about to change.
  DropReadAhead(pfile);
  ClearFailReason();
  const HRESULT hr = WriteFrameFile(pfile, lFrame, lpBits, cbBits);
  NoteFailure(pfile, lFrame, hr);
  return hr;
}

namespace {

// WriteFrame's work: the name, the writer, the temporary file and the move.
HRESULT WriteFrameFile(CAVIFile* pfile, LONG lFrame, LPVOID lpBits, LONG cbBits) {
  // The cached frame's file is about to change.
  if (lFrame == pfile->lCurFrame) pfile->lCurFrame = -1;

  char szName[kcchFrameName];
  HRESULT hr = MakeFrameName(pfile, static_cast<DWORD>(pfile->lFirstNumber) + static_cast<DWORD>(lFrame), szName,
                             kcchFrameName);
  if (hr != AVIERR_OK) return hr;
  const FRAMEWRITERDESC* pwriter = nullptr;
  hr = ChooseFrameWriter(szName, &pwriter);
  if (hr != AVIERR_OK) return hr;
  if (lpBits == nullptr) return FailWith(AVIERR_BADFORMAT, "no bits were given to write");

  // A read-only frame is refused, as creating a file over it would be:
  // the move alone needs no more than the folder's permission.
  const DWORD dwAttributes = GetFileAttributes(szName);
  if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY))
    return FailWith(AVIERR_FILEOPEN, "the frame's file is read-only");

  char szTemp[kcchFrameName + 32];
  HMMIO hmmio = nullptr;
  hr = CreateTempFile(szName, szTemp, static_cast<int>(sizeof(szTemp)), &hmmio);
  if (hr != AVIERR_OK) return FailWith(hr, "no new file can be made in the frame's folder");

  // A failed writer has closed the file.
  hr = pwriter->pfnWrite(hmmio, lpBits, cbBits, pfile);
  if (hr != AVIERR_OK) {
    DeleteFile(szTemp);
    return hr;
  }
  // A frame that replaces one is on the disk before the move: after a crash
  // the name holds the old frame or the whole new one, never a torn or an
  // empty file. A frame under a new name has no older data to lose and is
  // not waited for (as no image writer waits); a host that wants it on the
  // disk flushes its files together, once (pictrain does). Asked now, just
  // before the move, not when the write began.
  const bool fReplaces = GetFileAttributes(szName) != INVALID_FILE_ATTRIBUTES;
  return CommitTempFile(hmmio, fReplaces, szTemp, szName);
}

}  // namespace

HRESULT StoreWholeFile(LPCSTR szName, LPCVOID lpv, LONG cb) {
  char szTemp[kcchFrameName + 32];
  HMMIO hmmio = nullptr;
  HRESULT hr = CreateTempFile(szName, szTemp, static_cast<int>(sizeof(szTemp)), &hmmio);
  if (hr != AVIERR_OK) return hr;
  if (mmioWrite(hmmio, static_cast<const char*>(lpv), cb) != cb) {
    mmioClose(hmmio, 0);
    DeleteFile(szTemp);
    return AVIERR_FILEWRITE;
  }
  return CommitTempFile(hmmio, true, szTemp, szName);
}
