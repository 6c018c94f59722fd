// All or nothing: frames are written into a staging folder beside the
// destination (on the same file system) and moved into place only when
// every frame is there. SIGINT and SIGTERM stop the job and the staging
// folder goes; the move into place holds them off until it is done.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Catches SIGINT and SIGTERM from now on: they set the stop signal.
void CatchStopSignals();
// The signal that asked to stop, or 0.
int StopSignal();

class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() { Remove(); }

  // Makes the staging folder in strFolder. False with *pstrError naming the
  // folder and the system's reason.
  bool Create(const std::string& strFolder, std::string* pstrError);
  const std::string& Folder() const { return m_strFolder; }
  std::string PathFor(const std::string& strTitle) const { return m_strFolder + "/" + strTitle; }

  // Moves each staged file over its destination name, then removes the
  // stale files. A failed move puts back every destination frame already
  // replaced, so the destination is as it was. Signals wait until the end.
  bool Commit(const std::vector<std::pair<std::string, std::string>>& rgmove,
              const std::vector<std::string>& rgstrStale, std::string* pstrError);

  // Removes the staging folder and all it holds.
  void Remove();

 private:
  std::string m_strFolder;
};
