// Frame names as the module makes them, from the module's own naming code
// (pictrain/naming.h, the library both link): prefix, a number padded to the
// digit count of the opened name, the suffix, and the extension. The host names frames
// to tell the user which file a frame is and where a sequence ends.
#pragma once

#include <cstdint>
#include <string>

#include "pictrain/naming.h"

struct FrameNaming {
  std::string strTemplate;   // the opened name
  FRAMENAMEPARTS parts{};    // its split
  std::string strPrefix;     // everything before the digit run
  std::string strSuffix;     // between the digit run and the extension ("" when the digits end the stem)
  std::string strExtension;  // from the dot on ("" when the name has none)
  int cDigits = 0;           // 0 to 9
  std::uint32_t dwFirst = 0;  // the opened name's number
  std::uint32_t dwMax = 0;    // 10 to the power cDigits, minus 1
};

// Splits strFile by the module's rule (SplitFrameName). Always succeeds.
FrameNaming ParseFrameName(const std::string& strFile);

// The name of file number n (BuildFrameName). Without a digit run every
// number names the opened file itself.
std::string MakeFrameName(const FrameNaming& naming, std::uint32_t n);

// A regular file that can be opened for reading, the module's test for a
// frame file that exists.
bool FrameFileExists(const std::string& strName);
// True when strName is there but is neither a regular file nor a folder (a
// FIFO, a socket, a device): a frame that cannot be read, not a missing
// one. Found by stat alone, which never blocks.
bool IsSpecialFile(const std::string& strName);
// True when something is there under strName (a folder, a file that may not
// be read, a FIFO) that is no frame file the module can open: a frame that
// fails, never a missing number.
bool IsUnreadableEntry(const std::string& strName);

// Where a sequence of cFrames frames from the opened number ends, and why.
struct SequenceEnd {
  enum Reason { kNoDigits, kDigitLimit, kMissing } reason = kMissing;
  std::string strMissing;   // kMissing: the first number that is not there
  bool fLaterExists = false;  // kMissing: a higher number exists after the gap
  std::string strNextExisting;  // the lowest such name
};

// What the module's count saw past the end, when it listed the folder
// (IPictrainSequence::ListedAfterEnd): the lowest later number it showed.
struct ListedEnd {
  bool fListed = false;  // the count listed the folder; nothing else is known without it
  bool fFound = false;
  std::uint32_t dwNumber = 0;
};

// Finds why a sequence of cFrames frames stops: looks through the directory
// (or, if it cannot be listed, at the next 1000 numbers) for a frame beyond
// the first missing one. With the count's own listing the directory is not
// read again: its lowest later name is taken when it is a frame file (any
// other, or a listing that showed none, leaves the same answer as a look
// of our own would, except that a name it showed and that is no frame file
// makes us look through the directory after all).
SequenceEnd FindSequenceEnd(const FrameNaming& naming, std::uint32_t cFrames, const ListedEnd& listed = {});

// A name written as ffmpeg's image sequences are, with one %d or %0Nd in
// its file title ("shot_%04d.bmp"), turned into the first frame's name: for
// a source, the lowest number whose file is there (a %0Nd takes N digits
// exactly, a %d digits without leading zeros); for a destination, number 1
// (a %d: one digit). A name without such a pattern, or one that is itself a
// file, is kept. False with *pstrError when a source pattern matches no file.
bool ExpandFramePattern(const std::string& strName, bool fSource, std::string* pstrOut, std::string* pstrError);
