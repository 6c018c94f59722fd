// All or nothing: frames are written into a staging folder beside the
// destination (on the same file system) and moved into place only when
// every frame is there. SIGINT and SIGTERM stop the job and the staging
// folder goes; the move into place holds them off until it is done.
//
// What survives what:
// - a kill, at any point: the move is written down in the staging folder
//   (movejournal.h) before its first step, and the next run into the
//   destination (or a check or info of it) finishes it, so the destination
//   holds the old sequence or the new one, never a mix; staging folders of
//   processes that no longer run are removed by the next run;
// - a power cut: the staged frames and the journal are on the disk before
//   the first step, and the destination folder after the last, so the
//   destination holds the old sequence or the new one when the system is
//   up again and the next run has looked (unless --no-sync).
#pragma once

#include <string>
#include <vector>

#include "movejournal.h"

// Catches SIGINT and SIGTERM from now on: they set the stop signal.
void CatchStopSignals();
// The signal that asked to stop, or 0.
int StopSignal();
// True when a stop signal came during the move into place, which held it
// until the move was done.
bool StopSignalWasHeld();

class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() { Remove(nullptr); }

  // Makes the staging folder in strFolder. False with *pstrError naming the
  // folder and the system's reason.
  bool Create(const std::string& strFolder, std::string* pstrError);
  const std::string& Folder() const { return m_strFolder; }
  std::string PathFor(const std::string& strTitle) const { return m_strFolder + "/" + strTitle; }

  // Has the system begin to write a staged file's data to the disk, without
  // waiting: called as each frame is staged, so that the disk works while
  // later frames are converted and Flush finds little left to wait for.
  void StartWriteback(const std::string& strTitle) const;
  // Puts the staged files of these names on the disk (their data, written
  // without a flush of their own, all at once: several waits at a time,
  // which share the disk's flushes); Commit puts the folder itself on the
  // disk.
  // False with *pstrError naming the file and the system's reason.
  bool Flush(const std::vector<std::string>& rgstrTitle, std::string* pstrError);

  enum class Outcome {
    kMoved,    // the destination holds the new sequence
    kPutBack,  // a step failed (*pstrError); the destination is as it was
    kStuck,    // a step failed and so did undoing: the journal stays for the next run
    kUnsynced, // moved, but the destination folder's flush failed (*pstrError)
  };
  // Moves the staged frames over their destination names and the stale
  // frames out, as one journaled move; each entry names a file in the
  // destination folder. With fSync the journal is on the disk before the
  // first step and the destination folder after the last. Signals wait
  // until the end.
  Outcome Commit(const std::vector<MoveEntry>& rgentry, bool fSync, std::string* pstrError);

  // Removes the staging folder and all it holds. Where the destination
  // folder can no longer be written (the folder could not go) the staging
  // folder is left whole for a later run to remove: false, with
  // *pstrError (when not null) naming it and the reason.
  bool Remove(std::string* pstrError);

 private:
  std::string m_strFolder;  // the staging folder's path
  std::string m_strDest;    // the folder it is in
};

// What a run does with the staging folders it finds in a destination.
enum class Tidy {
  kInterrupted,  // finish or undo every move left part way (check, info)
  kAll,          // that, and remove the staging folders of processes that no longer run (convert)
};
// Looks through strFolder for staging folders that other runs left behind
// and deals with them as tidy says, saying what it did; without the
// folder's lock (fLocked false) only those of processes that no longer run.
// False with *pstrError when a move left part way can be neither finished
// nor undone: the folder's frames may be a mix.
bool TidyDestination(const std::string& strFolder, Tidy tidy, bool fLocked, bool fSync, std::string* pstrError);
// Before check or info read a sequence in strFolder: a move into it left
// part way is finished (or undone) and said so, one under way is warned of.
void TidyForReading(const std::string& strFolder);
