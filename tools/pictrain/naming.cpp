// Frame names through the module's naming code, and where a sequence ends.
#include "naming.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {
constexpr std::uint32_t kcProbe = 1000;  // numbers probed after a gap when the directory cannot be listed

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
}  // namespace

FrameNaming ParseFrameName(const std::string& strFile) {
  FrameNaming naming;
  naming.strTemplate = strFile;
  SplitFrameName(strFile.c_str(), static_cast<int>(strFile.size()), &naming.parts);
  const FRAMENAMEPARTS& parts = naming.parts;
  naming.strPrefix = strFile.substr(0, static_cast<std::size_t>(parts.cchPrefix));
  if (parts.ichExtension >= 0) naming.strExtension = strFile.substr(static_cast<std::size_t>(parts.ichExtension));
  naming.cDigits = parts.cDigits;
  naming.dwFirst = parts.dwNumber;
  naming.dwMax = parts.dwMaxNumber;
  return naming;
}

std::string MakeFrameName(const FrameNaming& naming, std::uint32_t n) {
  // Room for the prefix, the widest number (10 digits) and the extension.
  std::vector<char> rgch(naming.strPrefix.size() + 10 + naming.strExtension.size() + 1);
  const int cch = BuildFrameName(naming.strTemplate.c_str(), &naming.parts, n, rgch.data(), static_cast<int>(rgch.size()));
  return std::string(rgch.data(), static_cast<std::size_t>(cch));
}

bool FrameFileExists(const std::string& strName) {
  const int fd = open(strName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);  // a FIFO must not block
  if (fd < 0) return false;
  struct stat st;
  const bool fRegular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return fRegular;
}

bool IsSpecialFile(const std::string& strName) {
  struct stat st;
  return stat(strName.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

namespace {
// The lowest number above dwMissing whose frame file is in the directory of
// the prefix. False when the directory cannot be listed.
bool ListLaterFrame(const FrameNaming& naming, std::uint32_t dwMissing, bool* pfFound, std::uint32_t* pdwFound) {
  *pfFound = false;
  const std::size_t ichSlash = naming.strPrefix.rfind('/');
  const std::string strDir = ichSlash == std::string::npos ? "." : naming.strPrefix.substr(0, ichSlash + 1);
  const std::string strTitle = ichSlash == std::string::npos ? naming.strPrefix : naming.strPrefix.substr(ichSlash + 1);
  DIR* pdir = opendir(strDir.c_str());
  if (pdir == nullptr) return false;
  while (const dirent* pent = readdir(pdir)) {
    const std::string strEntry = pent->d_name;
    if (strEntry.size() < strTitle.size() + naming.strExtension.size() + 1) continue;
    if (strEntry.compare(0, strTitle.size(), strTitle) != 0) continue;
    if (strEntry.compare(strEntry.size() - naming.strExtension.size(), naming.strExtension.size(),
                         naming.strExtension) != 0)
      continue;
    const std::string strDigits =
        strEntry.substr(strTitle.size(), strEntry.size() - strTitle.size() - naming.strExtension.size());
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
    if (strName.size() < strEntry.size() || strName.compare(strName.size() - strEntry.size(), strEntry.size(), strEntry) != 0)
      continue;
    if (!FrameFileExists(strName)) continue;
    if (!*pfFound || dwNumber < *pdwFound) {
      *pfFound = true;
      *pdwFound = dwNumber;
    }
  }
  closedir(pdir);
  return true;
}
}  // namespace

SequenceEnd FindSequenceEnd(const FrameNaming& naming, std::uint32_t cFrames) {
  SequenceEnd end;
  if (naming.cDigits == 0) {
    end.reason = SequenceEnd::kNoDigits;
    return end;
  }
  // The module counts at most 10 to the power d files.
  if (cFrames > naming.dwMax) {
    end.reason = SequenceEnd::kDigitLimit;
    return end;
  }
  end.reason = SequenceEnd::kMissing;
  const std::uint32_t dwMissing = naming.dwFirst + cFrames;
  end.strMissing = MakeFrameName(naming, dwMissing);

  bool fFound = false;
  std::uint32_t dwFound = 0;
  if (!ListLaterFrame(naming, dwMissing, &fFound, &dwFound)) {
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
