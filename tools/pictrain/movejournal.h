// The move of a staged sequence into place, written down before it starts
// so that a run killed part way can be finished (or undone) by the next:
// the journal in the staging folder, and the steps forward and back that
// the move itself and a later run both take.
//
// A move is a list of entries, one per destination name: a staged frame
// that takes the name (the old frame there, if any, kept in the staging
// folder's ".replaced" folder until the move is done), or an old frame that
// goes (kept there too). Every step is a rename or a link within one file
// system, and the state of each entry can be told from which names exist,
// so the steps can be taken again from wherever a run stopped.
#pragma once

#include <string>
#include <vector>

struct MoveEntry {
  bool fNew = false;     // a staged frame takes the name; else the old frame of that name goes
  std::string strTitle;  // the file's name in the destination folder (and the staged one's)
};

// The three folders of one move, open. Names are looked up relative to
// them, never through a path a journal could bend.
class MoveFolders {
 public:
  MoveFolders() = default;
  MoveFolders(const MoveFolders&) = delete;
  MoveFolders& operator=(const MoveFolders&) = delete;
  ~MoveFolders();

  // Opens the destination, the staging folder in it (named by its title)
  // and the staging folder's ".replaced", made first when fMake. False with
  // *pstrError naming the folder and the system's reason.
  bool Open(const std::string& strDest, const std::string& strStagingTitle, bool fMake, std::string* pstrError);

  const std::string& Dest() const { return m_strDest; }
  std::string StagingPath() const { return m_strDest + "/" + m_strStaging; }
  int DestFd() const { return m_fdDest; }
  int StagingFd() const { return m_fdStaging; }
  int ReplacedFd() const { return m_fdReplaced; }

 private:
  std::string m_strDest, m_strStaging;
  int m_fdDest = -1, m_fdStaging = -1, m_fdReplaced = -1;
};

// The journal's file name in the staging folder. No frame name can be it:
// a frame's name ends in a number and an extension.
constexpr char kszJournal[] = ".journal";

// Writes the journal, new, into the staging folder; on the disk before it
// returns when fSync. False with *pstrError.
bool WriteJournal(const MoveFolders& folders, const std::vector<MoveEntry>& rgentry, bool fSync, std::string* pstrError);

enum class JournalState {
  kNone,      // no journal: the move was never begun
  kTorn,      // cut short or not ours: it was being written, so no step was taken
  kComplete,  // read in full into the entries
};
// Reads the staging folder's journal. Every name in it is a plain file name
// (no '/', not "." or ".."), or the journal does not count as complete.
JournalState ReadJournal(const MoveFolders& folders, std::vector<MoveEntry>* prgentry);

// True when a step of the move has changed the destination: some frame of
// it is new, or some old frame is gone. A move not begun can simply be
// dropped; a begun one must be finished or undone.
bool MoveBegun(const MoveFolders& folders, const std::vector<MoveEntry>& rgentry);

// Takes every step not yet taken, in order: the destination then holds the
// new sequence. Stops at the first failure with *pstrError.
bool MoveForward(const MoveFolders& folders, const std::vector<MoveEntry>& rgentry, std::string* pstrError);
// Undoes every step taken, in reverse order: each new frame goes back to
// the staging folder and each old frame to its name, so the destination
// holds the old sequence again. Stops at the first failure with *pstrError.
bool MoveBack(const MoveFolders& folders, const std::vector<MoveEntry>& rgentry, std::string* pstrError);

// Has the system store a folder's entries on the disk (fsync). False with
// *pstrError.
bool SyncFolder(int fd, const std::string& strFolder, std::string* pstrError);
