// The staging folder and the move into place.
#include "staging.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "reasons.h"

namespace {
volatile std::sig_atomic_t g_nStopSignal = 0;

extern "C" void OnStopSignal(int nSignal) { g_nStopSignal = nSignal; }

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
  ~HoldSignals() { pthread_sigmask(SIG_SETMASK, &m_setOld, nullptr); }

 private:
  sigset_t m_setOld;
};
}  // namespace

void CatchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

int StopSignal() { return g_nStopSignal; }

bool Staging::Create(const std::string& strFolder, std::string* pstrError) {
  std::string strTemplate = strFolder + "/.pictrain-staging-" + std::to_string(getpid()) + "-XXXXXX";
  std::vector<char> rgch(strTemplate.begin(), strTemplate.end());
  rgch.push_back('\0');
  if (mkdtemp(rgch.data()) == nullptr) {
    *pstrError = strFolder + ": no staging folder can be made there: " + ErrnoText(errno);
    return false;
  }
  m_strFolder = rgch.data();
  return true;
}

bool Staging::Commit(const std::vector<std::pair<std::string, std::string>>& rgmove,
                     const std::vector<std::string>& rgstrStale, std::string* pstrError) {
  HoldSignals hold;
  const std::string strOld = m_strFolder + "/.replaced";
  if (mkdir(strOld.c_str(), 0700) != 0) {
    *pstrError = m_strFolder + ": " + ErrnoText(errno);
    return false;
  }
  // Each replaced frame is kept as a hard link until every move succeeded.
  std::vector<std::string> rgstrBackup(rgmove.size());
  std::size_t cMoved = 0;
  for (; cMoved < rgmove.size(); cMoved++) {
    const auto& [strStaged, strTarget] = rgmove[cMoved];
    struct stat st;
    if (lstat(strTarget.c_str(), &st) == 0) {
      const std::string strBackup = strOld + "/" + std::to_string(cMoved);
      if (link(strTarget.c_str(), strBackup.c_str()) != 0 && rename(strTarget.c_str(), strBackup.c_str()) != 0) {
        *pstrError = strTarget + ": " + ErrnoText(errno);
        break;
      }
      rgstrBackup[cMoved] = strBackup;
    }
    if (rename(strStaged.c_str(), strTarget.c_str()) != 0) {
      *pstrError = strTarget + ": the frame cannot be moved into place: " + ErrnoText(errno);
      if (!rgstrBackup[cMoved].empty()) rename(rgstrBackup[cMoved].c_str(), strTarget.c_str());
      break;
    }
  }
  if (cMoved < rgmove.size()) {
    while (cMoved-- > 0) {
      const std::string& strTarget = rgmove[cMoved].second;
      if (!rgstrBackup[cMoved].empty())
        rename(rgstrBackup[cMoved].c_str(), strTarget.c_str());
      else
        unlink(strTarget.c_str());
    }
    return false;
  }
  for (const std::string& strStale : rgstrStale) {
    if (unlink(strStale.c_str()) != 0 && errno != ENOENT) {
      *pstrError = strStale + ": the stale frame cannot be removed: " + ErrnoText(errno);
      return false;
    }
  }
  return true;
}

void Staging::Remove() {
  if (m_strFolder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(m_strFolder, ec);
  m_strFolder.clear();
}
