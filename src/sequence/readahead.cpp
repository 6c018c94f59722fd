// The read-ahead's worker and its hand-over to the frame cache.
#include "sequence/readahead.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "sequence/frameio.h"
#include "sequence/naming.h"
#include "sequence/sequencetime.h"

static_assert(sizeof(CReadAhead::szName) == kcchFrameName);

namespace {

bool StampVouches(const FILESTAMP& stamp);

// The worker: the frame file named in its job, into its own block (not
// read at all when its stamp could not vouch for it at the hand-over: the
// host's call reads it, and reading it here too would read it twice). Its
// reason stays on its own thread; its result is read after the join.
void ReadAheadWork(LPVOID pv) {
  CReadAhead* pra = static_cast<CReadAhead*>(pv);
  ClearFailReason();
  pra->hr = ReadFrameAhead(pra->szName, &pra->fr, &pra->stamp, StampVouches);
}

// Waits for a running worker; after it the object's thread alone touches
// the job.
void SettleReadAhead(CReadAhead* pra) {
  if (!pra->fRunning) return;
  JoinWorker(&pra->worker);
  pra->fRunning = FALSE;
}

bool SameStamp(const FILESTAMP& a, const FILESTAMP& b) {
  return a.idVolume == b.idVolume && a.idFile == b.idFile && a.cbSize == b.cbSize && a.tModified == b.tModified &&
         a.tChanged == b.tChanged;
}

// How long before the worker opened a file its content must have last
// changed for the stamp to vouch for it: file times tick coarsely (a few
// milliseconds), and a file rewritten in place twice within one tick keeps
// its time. A frame written this recently (a sequence being rendered while
// it plays) is read again in the call that asks for it.
constexpr std::uint64_t knsStampSettled = 100'000'000;

bool StampVouches(const FILESTAMP& stamp) {
  return stamp.tTaken >= stamp.tModified && stamp.tTaken - stamp.tModified >= knsStampSettled;
}

// What the environment asks for: off ("0"), always ("1"), or as the
// host's pace tells (anything else, or nothing).
enum READAHEADMODE { READAHEAD_OFF, READAHEAD_ALWAYS, READAHEAD_PACED };
READAHEADMODE ReadAheadMode() {
  const char* sz = std::getenv(kszReadAheadVariable);
  if (sz != nullptr && std::strcmp(sz, "0") == 0) return READAHEAD_OFF;
  if (sz != nullptr && std::strcmp(sz, "1") == 0) return READAHEAD_ALWAYS;
  return READAHEAD_PACED;
}

// A host that asks for the next frame at once (a check of every frame, a
// copy) gains nothing from a worker, whose start and hand-over cost it a
// fraction of a millisecond a frame (most on fast formats: an HD bitmap
// read at 0.6 ms took 1.5 with a worker). A frame is read ahead only for a
// host that spent at least this long between a Read's return and its call
// for the next frame (a player converting and showing each frame).
constexpr std::int64_t knsHostWork = 1'000'000;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void InitReadAhead(CAVIFile* pfile) {
  CReadAhead& ra = pfile->ahead;
  InitFrameBuffers(&ra.fr);
  ra.lFrame = -1;
  ra.hr = AVIERR_OK;
  ra.stamp = FILESTAMP{};
  ra.fRunning = FALSE;
  ra.lLastRead = -2;
  ra.tLastRead = 0;
  ra.fHostWorks = FALSE;
  ra.szName[0] = '\0';
}

void FreeReadAhead(CAVIFile* pfile) {
  CReadAhead& ra = pfile->ahead;
  SettleReadAhead(&ra);
  FreeFrameBuffers(&ra.fr);
  ra.lFrame = -1;
}

void DropReadAhead(CAVIFile* pfile) {
  CReadAhead& ra = pfile->ahead;
  SettleReadAhead(&ra);
  ra.lFrame = -1;
  ra.lLastRead = -2;
}

bool TakeReadAhead(CAVIFile* pfile, LONG lFrame) {
  CReadAhead& ra = pfile->ahead;
  // The host's time on the frame before: from the Read that handed it out
  // to this first call that needs another (before any wait for a worker).
  ra.fHostWorks = Now() - ra.tLastRead >= knsHostWork;
  SettleReadAhead(&ra);
  if (ra.lFrame != lFrame || lFrame < 0) return false;
  // Taken or not, what the worker read is spent.
  ra.lFrame = -1;
  if (ra.hr != AVIERR_OK) return false;
  // The file the position names now, as it is now, is the one the worker
  // read: not replaced (another file under the name), not rewritten in
  // place, not gone.
  char szName[kcchFrameName];
  if (MakeFrameName(pfile, static_cast<DWORD>(pfile->lFirstNumber) + static_cast<DWORD>(lFrame), szName,
                    kcchFrameName) != AVIERR_OK ||
      std::strcmp(szName, ra.szName) != 0)
    return false;
  FILESTAMP stamp;
  if (!StampVouches(ra.stamp) || !GetFileStamp(szName, &stamp) || !SameStamp(stamp, ra.stamp)) return false;
  // The blocks change places: the cache's old block is the next worker's.
  std::swap(static_cast<CFrameBuffers&>(*pfile), ra.fr);
  return true;
}

void ReadAheadAfterRead(CAVIFile* pfile, LONG lPos) {
  CReadAhead& ra = pfile->ahead;
  const bool fInOrder = lPos >= 0 && lPos - 1 == ra.lLastRead;
  ra.lLastRead = lPos;
  ra.tLastRead = Now();
  if (!fInOrder) return;
  const READAHEADMODE mode = ReadAheadMode();
  if (mode == READAHEAD_OFF || (mode == READAHEAD_PACED && !ra.fHostWorks)) return;
  const LONG lNext = lPos + 1;
  if (lNext <= 0 || lNext >= static_cast<LONG>(pfile->sinfo.dwLength) || lNext == pfile->lCurFrame) return;
  if (ra.fRunning && ra.lFrame == lNext) return;
  SettleReadAhead(&ra);
  if (ra.lFrame == lNext && ra.hr == AVIERR_OK) return;
  ra.lFrame = -1;
  // A missing number is the sequence's time's to show (sidecar.cpp), and
  // cheap: only frame files are read ahead.
  if (IsMissingPosition(pfile, lNext)) return;
  if (MakeFrameName(pfile, static_cast<DWORD>(pfile->lFirstNumber) + static_cast<DWORD>(lNext), ra.szName,
                    kcchFrameName) != AVIERR_OK)
    return;
  ra.hr = AVIERR_FILEREAD;
  ra.fr.fHeaderOnly = FALSE;
  ra.lFrame = lNext;
  if (!StartWorker(&ra.worker, ReadAheadWork, &ra)) {
    ra.lFrame = -1;
    return;
  }
  ra.fRunning = TRUE;
}
