// The journal of a move and its steps forward and back.
#include "movejournal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "reasons.h"

namespace {

constexpr char kszReplaced[] = ".replaced";
constexpr char kszHeader[] = "pictrain move journal 1\n";
constexpr char kszTrailer[] = "end\n";
// A journal longer than this is none of ours (a million frames of long
// names take a quarter of it).
constexpr off_t kcbJournalMax = off_t{256} << 20;

// Test hooks, so that a test can stop a move at every step without
// counting on timing: each names the step (1 = the first rename or link
// of this process's moves) after which the process ends at once as a kill
// would end it (PICTRAIN_TEST_MOVE_EXIT), stops itself with SIGSTOP
// (PICTRAIN_TEST_MOVE_STOP; 0 stops before the first step), or the step
// that fails as a system call would (PICTRAIN_TEST_MOVE_FAIL).
struct MoveHooks {
  long nExitAfter = -1, nStopAfter = -1, nFailAt = -1;
  long cSteps = 0;
};
MoveHooks& Hooks() {
  static MoveHooks hooks = [] {
    MoveHooks h;
    auto read = [](const char* szName, long* pn) {
      const char* sz = std::getenv(szName);
      if (sz != nullptr && *sz != '\0') *pn = std::strtol(sz, nullptr, 10);
    };
    read("PICTRAIN_TEST_MOVE_EXIT", &h.nExitAfter);
    read("PICTRAIN_TEST_MOVE_STOP", &h.nStopAfter);
    read("PICTRAIN_TEST_MOVE_FAIL", &h.nFailAt);
    return h;
  }();
  return hooks;
}

// One step: a rename or a link, counted for the hooks. 0, or the errno.
template <typename Fn>
int Step(Fn fn) {
  MoveHooks& hooks = Hooks();
  const long nStep = ++hooks.cSteps;
  if (nStep == hooks.nFailAt) return EIO;
  const int nErrno = fn() == 0 ? 0 : errno;
  if (nStep == hooks.nExitAfter) _exit(86);
  if (nStep == hooks.nStopAfter) raise(SIGSTOP);
  return nErrno;
}

int Rename(int fdFrom, const std::string& strFrom, int fdTo, const std::string& strTo) {
  return Step([&] { return renameat(fdFrom, strFrom.c_str(), fdTo, strTo.c_str()); });
}

int Link(int fdFrom, const std::string& strFrom, int fdTo, const std::string& strTo) {
  return Step([&] { return linkat(fdFrom, strFrom.c_str(), fdTo, strTo.c_str(), 0); });
}

bool Exists(int fd, const std::string& strName) {
  struct stat st;
  return fstatat(fd, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Where entry i keeps the old frame of its name.
std::string BackupName(std::size_t i) { return std::to_string(i); }

bool Fail(const MoveFolders& folders, const MoveEntry& entry, const char* szWhat, int nErrno, std::string* pstrError) {
  *pstrError = folders.Dest() + "/" + entry.strTitle + ": " + szWhat + ": " + ErrnoText(nErrno);
  return false;
}

// A name in the destination folder: not a path, and not one of the
// staging folder's own.
bool PlainName(const std::string& str) {
  return !str.empty() && str != "." && str != ".." && str != kszJournal && str != kszReplaced &&
         str.find('/') == std::string::npos;
}

int OpenFolder(int fdAt, const char* szName) {
  return openat(fdAt, szName, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

}  // namespace

MoveFolders::~MoveFolders() {
  for (int fd : {m_fdReplaced, m_fdStaging, m_fdDest})
    if (fd >= 0) close(fd);
}

bool MoveFolders::Open(const std::string& strDest, const std::string& strStagingTitle, bool fMake,
                       std::string* pstrError) {
  m_strDest = strDest;
  m_strStaging = strStagingTitle;
  m_fdDest = open(strDest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_fdDest < 0) {
    *pstrError = strDest + ": " + ErrnoText(errno);
    return false;
  }
  m_fdStaging = OpenFolder(m_fdDest, strStagingTitle.c_str());
  if (m_fdStaging >= 0 && fMake && mkdirat(m_fdStaging, kszReplaced, 0700) != 0 && errno != EEXIST) {
    *pstrError = StagingPath() + ": " + ErrnoText(errno);
    return false;
  }
  if (m_fdStaging >= 0) m_fdReplaced = OpenFolder(m_fdStaging, kszReplaced);
  if (m_fdReplaced < 0) {
    *pstrError = StagingPath() + (m_fdStaging >= 0 ? std::string("/") + kszReplaced : "") + ": " + ErrnoText(errno);
    return false;
  }
  return true;
}

bool WriteJournal(const MoveFolders& folders, const std::vector<MoveEntry>& rgentry, bool fSync,
                  std::string* pstrError) {
  std::string str = kszHeader + std::to_string(rgentry.size()) + "\n";
  for (const MoveEntry& entry : rgentry) {
    str += entry.fNew ? 'N' : 'O';
    str += entry.strTitle;
    str += '\0';
  }
  str += kszTrailer;
  const std::string strPath = folders.StagingPath() + "/" + kszJournal;
  const int fd = openat(folders.StagingFd(), kszJournal, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *pstrError = strPath + ": " + ErrnoText(errno);
    return false;
  }
  int nErrno = 0;
  for (std::size_t cbDone = 0; cbDone < str.size() && nErrno == 0;) {
    const ssize_t cb = write(fd, str.data() + cbDone, str.size() - cbDone);
    if (cb > 0)
      cbDone += static_cast<std::size_t>(cb);
    else if (cb < 0 && errno != EINTR)
      nErrno = errno;
  }
  if (nErrno == 0 && fSync && fdatasync(fd) != 0) nErrno = errno;
  if (close(fd) != 0 && nErrno == 0) nErrno = errno;
  if (nErrno != 0) {
    unlinkat(folders.StagingFd(), kszJournal, 0);
    *pstrError = strPath + ": " + ErrnoText(nErrno);
    return false;
  }
  return true;
}

JournalState ReadJournal(const MoveFolders& folders, std::vector<MoveEntry>* prgentry) {
  prgentry->clear();
  const int fd = openat(folders.StagingFd(), kszJournal, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? JournalState::kNone : JournalState::kTorn;
  struct stat st;
  std::string str;
  bool fRead = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kcbJournalMax;
  if (fRead) {
    str.resize(static_cast<std::size_t>(st.st_size));
    for (std::size_t cbDone = 0; fRead && cbDone < str.size();) {
      const ssize_t cb = read(fd, str.data() + cbDone, str.size() - cbDone);
      if (cb > 0)
        cbDone += static_cast<std::size_t>(cb);
      else if (cb == 0 || errno != EINTR)
        fRead = false;
    }
  }
  close(fd);
  if (!fRead) return JournalState::kTorn;

  // The header, the count, the entries, the trailer; nothing else.
  const std::string strHeader = kszHeader, strTrailer = kszTrailer;
  if (str.compare(0, strHeader.size(), strHeader) != 0) return JournalState::kTorn;
  std::size_t ich = strHeader.size();
  const std::size_t ichCount = str.find('\n', ich);
  if (ichCount == std::string::npos || ichCount == ich || ichCount - ich > 10) return JournalState::kTorn;
  unsigned long long c = 0;
  for (; ich < ichCount; ich++) {
    if (str[ich] < '0' || str[ich] > '9') return JournalState::kTorn;
    c = c * 10 + static_cast<unsigned>(str[ich] - '0');
  }
  ich = ichCount + 1;
  std::vector<MoveEntry> rgentry;
  for (unsigned long long i = 0; i < c; i++) {
    if (ich >= str.size() || (str[ich] != 'N' && str[ich] != 'O')) return JournalState::kTorn;
    const std::size_t ichEnd = str.find('\0', ich + 1);
    if (ichEnd == std::string::npos) return JournalState::kTorn;
    MoveEntry entry{str[ich] == 'N', str.substr(ich + 1, ichEnd - ich - 1)};
    if (!PlainName(entry.strTitle)) return JournalState::kTorn;
    rgentry.push_back(std::move(entry));
    ich = ichEnd + 1;
  }
  if (str.compare(ich, std::string::npos, strTrailer) != 0) return JournalState::kTorn;
  *prgentry = std::move(rgentry);
  return JournalState::kComplete;
}

bool MoveBegun(const MoveFolders& folders, const std::vector<MoveEntry>& rgentry) {
  for (std::size_t i = 0; i < rgentry.size(); i++) {
    const MoveEntry& entry = rgentry[i];
    if (entry.fNew && !Exists(folders.StagingFd(), entry.strTitle)) return true;  // a new frame is in place
    if (Exists(folders.ReplacedFd(), BackupName(i)) && !Exists(folders.DestFd(), entry.strTitle))
      return true;  // an old frame is gone
  }
  return false;
}

// Forward, an entry at a time:
// - a new frame still staged takes its name, the old frame there first
//   linked into ".replaced" (moved there where the file system has no
//   links), unless an earlier run already kept it;
// - an old frame that goes is moved into ".replaced".
// A staged frame no longer in the staging folder is in place: only these
// steps take it out.
bool MoveForward(const MoveFolders& folders, const std::vector<MoveEntry>& rgentry, std::string* pstrError) {
  MoveHooks& hooks = Hooks();
  if (hooks.cSteps == 0 && hooks.nStopAfter == 0) raise(SIGSTOP);
  for (std::size_t i = 0; i < rgentry.size(); i++) {
    const MoveEntry& entry = rgentry[i];
    const std::string strBackup = BackupName(i);
    const bool fKept = Exists(folders.ReplacedFd(), strBackup);
    if (entry.fNew) {
      if (!Exists(folders.StagingFd(), entry.strTitle)) continue;
      if (!fKept && Exists(folders.DestFd(), entry.strTitle)) {
        int nErrno = Link(folders.DestFd(), entry.strTitle, folders.ReplacedFd(), strBackup);
        if (nErrno != 0) nErrno = Rename(folders.DestFd(), entry.strTitle, folders.ReplacedFd(), strBackup);
        if (nErrno != 0) return Fail(folders, entry, "the old frame cannot be kept aside", nErrno, pstrError);
      }
      const int nErrno = Rename(folders.StagingFd(), entry.strTitle, folders.DestFd(), entry.strTitle);
      if (nErrno != 0) return Fail(folders, entry, "the frame cannot be moved into place", nErrno, pstrError);
    } else if (!fKept && Exists(folders.DestFd(), entry.strTitle)) {
      const int nErrno = Rename(folders.DestFd(), entry.strTitle, folders.ReplacedFd(), strBackup);
      if (nErrno != 0) return Fail(folders, entry, "the stale frame cannot be removed", nErrno, pstrError);
    }
  }
  return true;
}

// Back, an entry at a time from the last: a new frame in place goes back
// to the staging folder, then the kept old frame takes its name again (a
// link to the frame already there is a rename that changes nothing).
bool MoveBack(const MoveFolders& folders, const std::vector<MoveEntry>& rgentry, std::string* pstrError) {
  for (std::size_t i = rgentry.size(); i-- > 0;) {
    const MoveEntry& entry = rgentry[i];
    if (entry.fNew && !Exists(folders.StagingFd(), entry.strTitle)) {
      const int nErrno = Rename(folders.DestFd(), entry.strTitle, folders.StagingFd(), entry.strTitle);
      if (nErrno != 0) return Fail(folders, entry, "the new frame cannot be taken back", nErrno, pstrError);
    }
    const std::string strBackup = BackupName(i);
    if (Exists(folders.ReplacedFd(), strBackup)) {
      const int nErrno = Rename(folders.ReplacedFd(), strBackup, folders.DestFd(), entry.strTitle);
      if (nErrno != 0) return Fail(folders, entry, "the old frame cannot be put back", nErrno, pstrError);
    }
  }
  return true;
}

bool SyncFolder(int fd, const std::string& strFolder, std::string* pstrError) {
  if (fsync(fd) == 0) return true;
  *pstrError = strFolder + ": " + ErrnoText(errno);
  return false;
}
