// Finding the reason behind a refusal by looking at the path or the file.
#include "reasons.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "module.h"

// Turns a failure into text by trying the operation again or by asking the object that failed.
// Paths are opened, and folders get a trial file, so that errno supplies the words.
// FrameReadReason ranks the sources: the path's own trouble first, then the module's words, then
// the result code. In the path and folder probes an empty string means that no obstacle was found.
std::string ErrnoText(int nErrno) { return std::strerror(nErrno); }

// O_NONBLOCK: a FIFO (or a device) named like a frame must not hold the
// open until a writer comes; fstat then tells what it is, before any read.
std::string ReadPathReason(const std::string& strPath) {
  const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return ErrnoText(errno);
  struct stat st;
  std::string strReason;
  if (fstat(fd, &st) != 0)
    strReason = ErrnoText(errno);
  else if (S_ISDIR(st.st_mode))
    strReason = ErrnoText(EISDIR);
  else if (!S_ISREG(st.st_mode))
    strReason = "not a regular file";
  // The errno text is already copied into strReason, so a close that changes errno cannot alter
  // the answer.
  close(fd);
  return strReason;
}

std::string ModuleReason(IUnknown* punk) {
  ComRef<IPictrainSequence> seq;
  if (punk == nullptr || FAILED(punk->QueryInterface(IID_IPictrainSequence, seq.PutVoid()))) return "";
  HRESULT hr = S_OK;
  char szReason[PICTRAIN_CCH_REASON] = {};
  // Only S_OK counts: another success code, such as S_FALSE, also yields an empty reason.
  if (seq->GetLastReason(&hr, nullptr, szReason, sizeof(szReason)) != S_OK) return "";
  return szReason;
}

std::string FrameReadReason(const std::string& strPath, HRESULT hr, const std::string& strModule) {
  std::string strReason = ReadPathReason(strPath);
  if (!strReason.empty()) return strReason;
  if (!strModule.empty()) return strModule;
  return "the file cannot be read (" + DescribeResult(hr) + ")";
}

std::string WriteProbeReason(const std::string& strFolder, std::uint64_t cb) {
  std::string strProbe = strFolder + "/.pictrain-probe-XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable, terminated buffer; unlink
  // later uses that same name.
  std::vector<char> rgch(strProbe.begin(), strProbe.end());
  rgch.push_back('\0');
  const int fd = mkstemp(rgch.data());
  if (fd < 0) return ErrnoText(errno);
  std::string strReason;
  static const char rgbZero[65536] = {};
  // For cb = 100000 this writes 65536 bytes, then 34464; a short write just leaves more for the
  // next pass.
  for (std::uint64_t cbLeft = cb; cbLeft > 0 && strReason.empty();) {
    const std::size_t cbChunk = cbLeft < sizeof(rgbZero) ? static_cast<std::size_t>(cbLeft) : sizeof(rgbZero);
    const ssize_t cbDone = write(fd, rgbZero, cbChunk);
    if (cbDone <= 0)
      strReason = ErrnoText(cbDone < 0 ? errno : ENOSPC);
    else
      cbLeft -= static_cast<std::uint64_t>(cbDone);
  }
  // Some file systems report a full disk or an I/O error only when data is flushed, so successful
  // writes alone prove too little.
  if (strReason.empty() && fsync(fd) != 0) strReason = ErrnoText(errno);
  if (close(fd) != 0 && strReason.empty()) strReason = ErrnoText(errno);
  unlink(rgch.data());
  return strReason;
}
