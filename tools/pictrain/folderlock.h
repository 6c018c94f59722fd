// One convert at a time into a folder: an exclusive flock on the folder
// itself, held until the object goes (or the process ends, however it
// ends). A lock on the folder leaves no file behind in it.
#pragma once

#include <string>

class FolderLock {
 public:
  enum class Wait { kYes, kNo };
  enum class Result {
    kLocked,   // held now
    kBusy,     // another process holds it (only without waiting)
    kNoLocks,  // the file system takes no lock on a folder: not held
    kFailed,   // the folder cannot be opened: *pstrError is the system's reason
  };

  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Locks strFolder. With Wait::kYes a lock another process holds is
  // waited for, pfnWaiting called once first; a stop signal ends the wait
  // with kFailed and an empty *pstrError.
  Result Take(const std::string& strFolder, Wait wait, void (*pfnWaiting)(const std::string& strFolder),
              std::string* pstrError);
  bool Held() const { return m_fHeld; }

 private:
  bool m_fHeld = false;
  int m_fd = -1;
};
