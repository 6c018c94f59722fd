// The staging folder, its flush, the move into place, and what later runs
// do with staging folders left behind.
#include "staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <vector>

#include "folderlock.h"
#include "jobs.h"
#include "reasons.h"
#include "text.h"

namespace {
// Written by the signal handler, read by the workers as well as the main
// thread: lock-free atomics, which a handler may touch and which another
// thread sees (a volatile sig_atomic_t promises the first only).
std::atomic<int> g_nStopSignal{0};
std::atomic<int> g_fHeld{0};  // a stop signal came while they were held
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

// The first stop signal says at once that it was heard (the frames under
// way finish, the staging folder is removed, then pictrain exits); one held
// during the move into place is told of by the command when it ends.
extern "C" void OnStopSignal(int nSignal) {
  if (g_nStopSignal.load() == 0 && g_fHeld.load() == 0) {
    static const char kszStopping[] = "\npictrain: stopping...\n";
    const ssize_t cb = write(STDERR_FILENO, kszStopping, sizeof(kszStopping) - 1);
    (void)cb;
  }
  g_nStopSignal.store(nSignal);
}

// Blocks the stop signals for the life of the object; one arriving
// meanwhile is caught after.
class HoldSignals {
 public:
  HoldSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, &m_setOld);
  }
  ~HoldSignals() {
    sigset_t setPending;
    if (sigpending(&setPending) == 0 &&
        (sigismember(&setPending, SIGINT) == 1 || sigismember(&setPending, SIGTERM) == 1 || sigismember(&setPending, SIGHUP) == 1))
      g_fHeld.store(1);
    pthread_sigmask(SIG_SETMASK, &m_setOld, nullptr);
  }

 private:
  sigset_t m_setOld;
};

// A staging folder's name: this prefix, the process's id, '-' and random
// characters (mkdtemp's).
constexpr char kszStagingPrefix[] = ".pictrain-staging-";
// A link in the destination, to the staging folder, for as long as a
// journal may be there: made before the first step of a move and removed
// after its journal, so that check and info look for moves left part way
// only where one may be (one lstat, not a listing of the folder).
constexpr char kszMoveMarker[] = ".pictrain-move";

// The process id in a staging folder's name, or 0 when it is not one.
pid_t StagingOwner(const std::string& strTitle) {
  const std::string strPrefix = kszStagingPrefix;
  if (strTitle.compare(0, strPrefix.size(), strPrefix) != 0) return 0;
  long long pid = 0;
  std::size_t ich = strPrefix.size();
  for (; ich < strTitle.size() && strTitle[ich] >= '0' && strTitle[ich] <= '9' && pid < (1ll << 31); ich++)
    pid = pid * 10 + (strTitle[ich] - '0');
  if (ich == strPrefix.size() || ich >= strTitle.size() || strTitle[ich] != '-' || pid <= 0 || pid >= (1ll << 31))
    return 0;
  return static_cast<pid_t>(pid);
}

bool ProcessRuns(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// Ends a journaled move's staging folder once the destination holds one
// whole sequence: the destination's entries on the disk, then the journal
// gone (so that no later run takes the move up again), then the rest.
// False with *pstrError when the destination's entries may not be on the
// disk; the journal then stays, for a later run to make sure.
bool EndMove(const MoveFolders& folders, bool fSync, std::string* pstrError) {
  if (fSync && !SyncFolder(folders.DestFd(), folders.Dest(), pstrError)) return false;
  unlinkat(folders.StagingFd(), kszJournal, 0);
  std::string strIgnored;
  if (fSync) SyncFolder(folders.StagingFd(), folders.StagingPath(), &strIgnored);
  unlinkat(folders.DestFd(), kszMoveMarker, 0);
  return true;
}

bool RemoveTree(const std::string& strPath) {
  std::error_code ec;
  std::filesystem::remove_all(strPath, ec);
  return !ec;
}

// The staging folders in strFolder that are this user's own, by name.
std::vector<std::string> LeftStagingFolders(const std::string& strFolder) {
  std::vector<std::string> rgstr;
  DIR* pdir = opendir(strFolder.c_str());
  if (pdir == nullptr) return rgstr;
  while (const dirent* pent = readdir(pdir)) {
    const std::string strTitle = pent->d_name;
    if (StagingOwner(strTitle) == 0) continue;
    struct stat st;
    if (fstatat(dirfd(pdir), pent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    rgstr.push_back(strTitle);
  }
  closedir(pdir);
  return rgstr;
}

}  // namespace

void CatchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

int StopSignal() { return g_nStopSignal.load(); }
bool StopSignalWasHeld() { return g_fHeld.load() != 0; }

bool Staging::Create(const std::string& strFolder, std::string* pstrError) {
  std::string strTemplate = strFolder + "/" + kszStagingPrefix + std::to_string(getpid()) + "-XXXXXX";
  std::vector<char> rgch(strTemplate.begin(), strTemplate.end());
  rgch.push_back('\0');
  if (mkdtemp(rgch.data()) == nullptr) {
    *pstrError = strFolder + ": no staging folder can be made there: " + ErrnoText(errno);
    return false;
  }
  m_strFolder = rgch.data();
  m_strDest = strFolder;
  return true;
}

void Staging::StartWriteback(const std::string& strTitle) const {
#if defined(SYNC_FILE_RANGE_WRITE)
  const int fd = open(PathFor(strTitle).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;  // Flush will say why
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  close(fd);
#else
  (void)strTitle;
#endif
}

bool Staging::Flush(const std::vector<std::string>& rgstrTitle, std::string* pstrError) {
  const int fdStaging = open(m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdStaging < 0) {
    *pstrError = m_strFolder + ": " + ErrnoText(errno);
    return false;
  }
  // The waits overlap: each fdatasync waits for its own file's writes and
  // asks the disk to keep them, and those asked at the same time share
  // the disk's flushes (one after another, every file paid a flush of its
  // own: about a third of the job's time on a disk). The threads only
  // wait; the first failure in name order is the one told.
  std::vector<int> rgnError(rgstrTitle.size(), 0);
  auto flush = [&](std::size_t i, unsigned) {
    const int fd = openat(fdStaging, rgstrTitle[i].c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || fdatasync(fd) != 0) rgnError[i] = errno != 0 ? errno : EIO;
    if (fd >= 0) close(fd);
  };
  bool fOk = true;
  auto done = [&](std::size_t i) {
    if (rgnError[i] == 0) return true;
    *pstrError = m_strDest + "/" + rgstrTitle[i] + ": the frame cannot be stored on the disk: " + ErrnoText(rgnError[i]);
    return fOk = false;
  };
  constexpr unsigned kcFlushThreads = 8;
  RunInOrder(rgstrTitle.size(), kcFlushThreads, flush, done, [] { return false; });
  close(fdStaging);
  return fOk;
}

Staging::Outcome Staging::Commit(const std::vector<MoveEntry>& rgentry, bool fSync, std::string* pstrError) {
  HoldSignals hold;
  MoveFolders folders;
  if (!folders.Open(m_strDest, FileTitle(m_strFolder), true, pstrError)) return Outcome::kPutBack;
  if (!WriteJournal(folders, rgentry, fSync, pstrError)) return Outcome::kPutBack;
  if (symlinkat(FileTitle(m_strFolder).c_str(), folders.DestFd(), kszMoveMarker) != 0 && errno != EEXIST) {
    *pstrError = m_strDest + "/" + kszMoveMarker + ": " + ErrnoText(errno);
    unlinkat(folders.StagingFd(), kszJournal, 0);
    return Outcome::kPutBack;
  }
  // The journal's entry, and the staging folder's own, on the disk before
  // the first step.
  if (fSync && (!SyncFolder(folders.StagingFd(), m_strFolder, pstrError) ||
                !SyncFolder(folders.DestFd(), m_strDest, pstrError))) {
    unlinkat(folders.StagingFd(), kszJournal, 0);
    unlinkat(folders.DestFd(), kszMoveMarker, 0);
    return Outcome::kPutBack;
  }
  if (!MoveForward(folders, rgentry, pstrError)) {
    std::string strBack;
    if (!MoveBack(folders, rgentry, &strBack)) {
      *pstrError += "; undoing the move failed too: " + strBack;
      m_strFolder.clear();  // the journal stays, for the next run to finish the move
      return Outcome::kStuck;
    }
    std::string strIgnored;
    EndMove(folders, fSync, &strIgnored);
    return Outcome::kPutBack;
  }
  if (!EndMove(folders, fSync, pstrError)) {
    m_strFolder.clear();
    return Outcome::kUnsynced;
  }
  return Outcome::kMoved;
}

bool Staging::Remove(std::string* pstrError) {
  if (m_strFolder.empty()) return true;
  const std::string strFolder = m_strFolder;
  m_strFolder.clear();
  // Emptied but not removable, a staging folder would stay behind with
  // nothing in it to say what it was; whole, the next run removes it.
  if (faccessat(AT_FDCWD, m_strDest.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    if (pstrError != nullptr)
      *pstrError = strFolder + ": the staging folder cannot be removed (" + ErrnoText(errno) +
                   "); the next convert into " + m_strDest + " removes it";
    return false;
  }
  if (!RemoveTree(strFolder)) {
    if (pstrError != nullptr) *pstrError = strFolder + ": the staging folder cannot be removed";
    return false;
  }
  return true;
}

bool TidyDestination(const std::string& strFolder, Tidy tidy, bool fLocked, bool fSync, std::string* pstrError) {
  for (const std::string& strTitle : LeftStagingFolders(strFolder)) {
    const std::string strPath = strFolder + "/" + strTitle;
    const pid_t pidOwner = StagingOwner(strTitle);
    const std::string strOwner = "process " + std::to_string(pidOwner);
    // Without the lock a running owner may be at work in its folder. With
    // it, the owner is not (a convert takes the lock before it stages), so
    // a live process of that id is another one that took the number.
    const bool fOwnerRuns = ProcessRuns(pidOwner);
    if (fOwnerRuns && !fLocked) continue;
    MoveFolders folders;
    std::string strWhy;
    std::vector<MoveEntry> rgentry;
    const bool fOpen = folders.Open(strFolder, strTitle, false, &strWhy);
    const JournalState state = fOpen ? ReadJournal(folders, &rgentry) : JournalState::kNone;
    if (state != JournalState::kComplete) {
      // Never begun: the destination is as it was.
      if (tidy == Tidy::kAll && !fOwnerRuns && RemoveTree(strPath))
        PrintNote("removed " + strPath + ", left by " + strOwner + ", which no longer runs");
      continue;
    }
    if (!MoveBegun(folders, rgentry)) {
      if (RemoveTree(strPath))
        PrintNote("removed " + strPath + ": the move into place of " + strOwner + " never began; " + strFolder +
                  " is as it was");
      continue;
    }
    std::string strForward, strBack;
    if (MoveForward(folders, rgentry, &strForward)) {
      if (!EndMove(folders, fSync, pstrError)) return false;
      RemoveTree(strPath);
      PrintNote(strFolder + ": finished the move into place that " + strOwner + " left part way; the frames there are the new sequence");
    } else if (MoveBack(folders, rgentry, &strBack)) {
      if (!EndMove(folders, fSync, pstrError)) return false;
      RemoveTree(strPath);
      PrintNote(strFolder + ": undid the move into place that " + strOwner + " left part way (" + strForward +
                "); the frames there are the old sequence");
    } else {
      *pstrError = strFolder + ": the move into place that " + strOwner + " left part way (" + strPath +
                   ") can be neither finished nor undone: " + strBack + "; its frames mix two sequences";
      return false;
    }
  }
  // Under the lock no journal is left now: the marker has no more to say.
  if (fLocked) unlink((strFolder + "/" + kszMoveMarker).c_str());
  return true;
}

void TidyForReading(const std::string& strFolder) {
  struct stat st;
  if (lstat((strFolder + "/" + kszMoveMarker).c_str(), &st) != 0) return;  // no move began since the last was done
  FolderLock lock;
  std::string strError;
  switch (lock.Take(strFolder, FolderLock::Wait::kNo, nullptr, &strError)) {
    case FolderLock::Result::kLocked:
    case FolderLock::Result::kNoLocks:
      if (!TidyDestination(strFolder, Tidy::kInterrupted, lock.Held(), true, &strError)) PrintError(strError);
      break;
    case FolderLock::Result::kBusy:
      // A convert into the folder runs; once its move has begun its journal
      // is there. What is read may then not be one sequence: said even
      // under -q, as it puts the result in doubt.
      for (const std::string& strTitle : LeftStagingFolders(strFolder)) {
        struct stat stJournal;
        if (stat((strFolder + "/" + strTitle + "/" + kszJournal).c_str(), &stJournal) == 0) {
          PrintError(strFolder + ": a pictrain convert is moving frames into this folder; they may change as they are read");
          break;
        }
      }
      break;
    case FolderLock::Result::kFailed:
      break;  // the folder cannot be opened: the job says why
  }
}
