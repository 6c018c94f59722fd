// Frame names through the module's naming code, and where a sequence ends.
#include "naming.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {
constexpr std::uint32_t kcProbe = 1000;  // numbers probed after a gap when the directory cannot be listed

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
}  // namespace

// The strings are cut out by the offsets and counts SplitFrameName fills in. For
// "a/shot_0012_b.bmp" the prefix is "a/shot_" (7 characters), the 4 digits follow, and the suffix
// "_b" starts at 7 + 4 = 11.
FrameNaming ParseFrameName(const std::string& strFile) {
  FrameNaming naming;
  naming.strTemplate = strFile;
  SplitFrameName(strFile.c_str(), static_cast<int>(strFile.size()), &naming.parts);
  const FRAMENAMEPARTS& parts = naming.parts;
  naming.strPrefix = strFile.substr(0, static_cast<std::size_t>(parts.cchPrefix));
  naming.strSuffix = strFile.substr(static_cast<std::size_t>(parts.cchPrefix + parts.cDigits),
                                    static_cast<std::size_t>(parts.cchSuffix));
  // A negative ichExtension stands for a name without an extension; strExtension then stays empty.
  if (parts.ichExtension >= 0) naming.strExtension = strFile.substr(static_cast<std::size_t>(parts.ichExtension));
  naming.cDigits = parts.cDigits;
  naming.dwFirst = parts.dwNumber;
  naming.dwMax = parts.dwMaxNumber;
  return naming;
}

std::string MakeFrameName(const FrameNaming& naming, std::uint32_t n) {
  // Room for the prefix, the widest number (10 digits), the suffix and the extension.
  std::vector<char> rgch(naming.strPrefix.size() + 10 + naming.strSuffix.size() + naming.strExtension.size() + 1);
  // The name is built from the template and its parts, while the buffer was sized from the cut
  // strings, so all of them must come from the same ParseFrameName call. The last byte of the
  // buffer leaves room for a terminator.
  const int cch = BuildFrameName(naming.strTemplate.c_str(), &naming.parts, n, rgch.data(), static_cast<int>(rgch.size()));
  return std::string(rgch.data(), static_cast<std::size_t>(cch));
}

bool FrameFileExists(const std::string& strName) {
  const int fd = open(strName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);  // a FIFO must not block
  if (fd < 0) return false;
  struct stat st;
  // The type is asked of the open descriptor, so it is that of the very file opened. A folder can
  // be opened read-only too, which is why opening alone proves nothing.
  const bool fRegular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return fRegular;
}

bool IsSpecialFile(const std::string& strName) {
  struct stat st;
  return stat(strName.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool IsUnreadableEntry(const std::string& strName) {
  struct stat st;
  // Only "no such name" and "a part of the path is no folder" count as absent. With any other
  // failure, such as a folder that may not be searched, the entry is reported as unreadable rather
  // than missing.
  if (stat(strName.c_str(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
  return !FrameFileExists(strName);
}

namespace {
// The lowest number above dwMissing whose frame file is in the directory of
// the prefix. False when the directory cannot be listed.
bool ListLaterFrame(const FrameNaming& naming, std::uint32_t dwMissing, bool* pfFound, std::uint32_t* pdwFound) {
  *pfFound = false;
  const std::size_t ichSlash = naming.strPrefix.rfind('/');
  // The slash stays on the folder, so a prefix such as "/shot_" lists "/" and not an empty name.
  const std::string strDir = ichSlash == std::string::npos ? "." : naming.strPrefix.substr(0, ichSlash + 1);
  const std::string strTitle = ichSlash == std::string::npos ? naming.strPrefix : naming.strPrefix.substr(ichSlash + 1);
  DIR* pdir = opendir(strDir.c_str());
  if (pdir == nullptr) return false;
  const std::string strAfter = naming.strSuffix + naming.strExtension;
  while (const dirent* pent = readdir(pdir)) {
    const std::string strEntry = pent->d_name;
    // The one extra character is the least a number needs. It also keeps title and ending from
    // overlapping in a short entry, so the length of the digits below cannot wrap.
    if (strEntry.size() < strTitle.size() + strAfter.size() + 1) continue;
    if (strEntry.compare(0, strTitle.size(), strTitle) != 0) continue;
    if (strEntry.compare(strEntry.size() - strAfter.size(), strAfter.size(), strAfter) != 0) continue;
    const std::string strDigits = strEntry.substr(strTitle.size(), strEntry.size() - strTitle.size() - strAfter.size());
    // Ten digits hold any 32-bit number, and at most 9999999999 fits easily in the 64-bit sum; the
    // range is checked after the loop.
    if (strDigits.size() > 10) continue;
    std::uint64_t qwNumber = 0;
    bool fDigits = true;
    for (char ch : strDigits) {
      if (!IsDigit(ch)) fDigits = false;
      qwNumber = qwNumber * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    if (!fDigits || qwNumber <= dwMissing || qwNumber > UINT32_MAX) continue;
    const auto dwNumber = static_cast<std::uint32_t>(qwNumber);
    // Only a name the sequence itself would make counts (same padding).
    const std::string strName = MakeFrameName(naming, dwNumber);
    // strName carries the folder and strEntry does not, so only the tail is compared. In a
    // four-digit sequence "shot_12.bmp" gives 12, which is rebuilt as "shot_0012.bmp" and so does
    // not match.
    if (strName.size() < strEntry.size() || strName.compare(strName.size() - strEntry.size(), strEntry.size(), strEntry) != 0)
      continue;
    if (!FrameFileExists(strName)) continue;
    // readdir gives entries in no particular order, so the lowest number is known only after the
    // whole folder is read.
    if (!*pfFound || dwNumber < *pdwFound) {
      *pfFound = true;
      *pdwFound = dwNumber;
    }
  }
  closedir(pdir);
  return true;
}
}  // namespace

SequenceEnd FindSequenceEnd(const FrameNaming& naming, std::uint32_t cFrames, const ListedEnd& listed) {
  SequenceEnd end;
  // Without digits each number gives the same name, so no number can be called missing.
  if (naming.cDigits == 0) {
    end.reason = SequenceEnd::kNoDigits;
    return end;
  }
  // The module counts at most 10 to the power d files.
  if (cFrames > naming.dwMax) {
    // With two digits dwMax is 99, so 100 frames end here and 99 do not. strMissing stays empty
    // for this reason.
    end.reason = SequenceEnd::kDigitLimit;
    return end;
  }
  end.reason = SequenceEnd::kMissing;
  // Frames run from dwFirst without a gap: 10 frames from 5 are 5 to 14, and 15 is missing.
  const std::uint32_t dwMissing = naming.dwFirst + cFrames;
  end.strMissing = MakeFrameName(naming, dwMissing);

  bool fFound = false;
  std::uint32_t dwFound = 0;
  if (listed.fListed && !listed.fFound) {
    // The count's listing showed no later name.
  } else if (listed.fListed && listed.dwNumber > dwMissing && FrameFileExists(MakeFrameName(naming, listed.dwNumber))) {
    // The listed number is taken only once its file has been opened as a frame; otherwise the
    // folder search below decides.
    fFound = true;
    dwFound = listed.dwNumber;
  } else if (!ListLaterFrame(naming, dwMissing, &fFound, &dwFound)) {
    // Numbers are tried upwards, so the first hit is the lowest. The comparison ends the loop when
    // the 32-bit sum wraps to 0.
    for (std::uint32_t i = 1; i <= kcProbe && dwMissing + i > dwMissing; i++) {
      if (FrameFileExists(MakeFrameName(naming, dwMissing + i))) {
        fFound = true;
        dwFound = dwMissing + i;
        break;
      }
    }
  }
  if (fFound) {
    end.fLaterExists = true;
    end.strNextExisting = MakeFrameName(naming, dwFound);
  }
  return end;
}

bool ExpandFramePattern(const std::string& strName, bool fSource, std::string* pstrOut, std::string* pstrError) {
  *pstrOut = strName;
  const std::size_t ichTitle = strName.rfind('/') == std::string::npos ? 0 : strName.rfind('/') + 1;
  // The search starts at the file title, so a '%' in a folder's name is left alone.
  const std::size_t ichPercent = strName.find('%', ichTitle);
  if (ichPercent == std::string::npos) return true;
  // %d, or %0Nd with N from 1 to 9; one of them, and no other '%'.
  std::size_t ich = ichPercent + 1;
  int cDigits = 0;
  // For "%04d" this takes the 4 and moves on to the 'd'. "%4d" and "%00d" fail here, then fail the
  // test for 'd', and the name is kept as written.
  if (ich + 2 < strName.size() && strName[ich] == '0' && strName[ich + 1] >= '1' && strName[ich + 1] <= '9') {
    cDigits = strName[ich + 1] - '0';
    ich += 2;
  }
  if (ich >= strName.size() || strName[ich] != 'd') return true;
  const std::string strPrefix = strName.substr(0, ichPercent), strSuffix = strName.substr(ich + 1);
  if (strSuffix.find('%') != std::string::npos) return true;
  struct stat st;
  if (stat(strName.c_str(), &st) == 0) return true;  // a file of that very name
  // A destination needs no folder listing: "shot_%04d.bmp" becomes three zeros and a 1,
  // "shot_0001.bmp", and "shot_%d.bmp" becomes "shot_1.bmp".
  if (!fSource) {
    *pstrOut = strPrefix + (cDigits > 1 ? std::string(static_cast<std::size_t>(cDigits - 1), '0') : "") + "1" + strSuffix;
    return true;
  }
  const std::string strDir = ichTitle == 0 ? "." : strName.substr(0, ichTitle);
  const std::string strTitlePrefix = strPrefix.substr(ichTitle);
  DIR* pdir = opendir(strDir.c_str());
  if (pdir == nullptr) {
    *pstrError = strName + ": its folder cannot be listed: " + std::strerror(errno);
    return false;
  }
  bool fFound = false;
  std::uint64_t qwBest = 0;
  std::string strBest;
  while (const dirent* pent = readdir(pdir)) {
    const std::string strEntry = pent->d_name;
    if (strEntry.size() <= strTitlePrefix.size() + strSuffix.size() || strEntry.compare(0, strTitlePrefix.size(), strTitlePrefix) != 0 ||
        strEntry.compare(strEntry.size() - strSuffix.size(), strSuffix.size(), strSuffix) != 0)
      continue;
    const std::string strDigits = strEntry.substr(strTitlePrefix.size(), strEntry.size() - strTitlePrefix.size() - strSuffix.size());
    // strDigits is not empty, by the length test above; with at most nine characters, all digits,
    // stoull cannot throw.
    if (strDigits.size() > 9 || strDigits.find_first_not_of("0123456789") != std::string::npos) continue;
    // "%04d" takes "0012" but not "12"; "%d" takes "12" and "0" but not "012". Each number thus
    // has one spelling, and two entries cannot tie for the lowest.
    if (cDigits != 0 ? strDigits.size() != static_cast<std::size_t>(cDigits) : (strDigits.size() > 1 && strDigits[0] == '0'))
      continue;
    const std::uint64_t qw = std::stoull(strDigits);
    if (!fFound || qw < qwBest) fFound = true, qwBest = qw, strBest = strEntry;
  }
  closedir(pdir);
  if (!fFound) {
    *pstrError = strName + ": no file matches the pattern";
    return false;
  }
  *pstrOut = (ichTitle == 0 ? "" : strName.substr(0, ichTitle)) + strBest;
  return true;
}
