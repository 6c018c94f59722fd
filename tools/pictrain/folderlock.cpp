// The folder's lock.
#include "folderlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "reasons.h"
#include "staging.h"

FolderLock::~FolderLock() {
  if (m_fd >= 0) close(m_fd);
}

FolderLock::Result FolderLock::Take(const std::string& strFolder, Wait wait,
                                    void (*pfnWaiting)(const std::string& strFolder), std::string* pstrError) {
  m_fd = open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_fd < 0) {
    *pstrError = ErrnoText(errno);
    return Result::kFailed;
  }
  if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
    m_fHeld = true;
    return Result::kLocked;
  }
  if (errno != EWOULDBLOCK) return Result::kNoLocks;  // e.g. NFS, where a lock needs a file open for writing
  if (wait == Wait::kNo) return Result::kBusy;
  if (pfnWaiting != nullptr) pfnWaiting(strFolder);
  // The stop signals' handler interrupts the wait (it is installed without
  // SA_RESTART).
  while (flock(m_fd, LOCK_EX) != 0) {
    if (errno != EINTR) return Result::kNoLocks;
    if (StopSignal() != 0) {
      pstrError->clear();
      return Result::kFailed;
    }
  }
  m_fHeld = true;
  return Result::kLocked;
}
