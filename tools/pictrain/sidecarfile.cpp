/*
 * Reads a sidecar into a SidecarFile, writes one back by replacing the file, and computes the
 * SHA-256 of a file. Both readers open their files through OpenRegular, so folders, FIFOs and
 * devices are refused alike. Parsing and formatting of the sidecar's fields are left to
 * ParseSidecar and FormatSidecar; the checksum lines are collected here by a callback and written
 * here after the formatted text. Digests are kept in lowercase throughout, because they are
 * compared as plain strings.
 */
#include "sidecarfile.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Opens a regular file for reading without blocking on a FIFO or a device.
int OpenRegular(const std::string& strName, std::string* pstrError) {
  const int fd = open(strName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *pstrError = std::strerror(errno);
    return -1;
  }
  struct stat st;
  // Checked on the open descriptor, not the name, so the file tested is the one that will be read
  // even if the name is moved meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *pstrError = "not a regular file";
    close(fd);
    return -1;
  }
  return fd;
}

// Callback for ParseSidecar, with pv the checksums map. It takes exactly 64 characters from
// pchHex, which needs no terminator, and a number given twice keeps the later digest.
void AddChecksum(void* pv, std::uint32_t dwNumber, const char* pchHex) {
  std::string strHex(pchHex, 64);
  for (char& ch : strHex)
    if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
  (*static_cast<std::map<std::uint32_t, std::string>*>(pv))[dwNumber] = strHex;
}

}  // namespace

std::string RateText(std::uint32_t dwRate, std::uint32_t dwScale) {
  return dwScale == 1 ? std::to_string(dwRate) : std::to_string(dwRate) + "/" + std::to_string(dwScale);
}

bool ReadSidecarFile(const std::string& strName, SidecarFile* psf, std::string* pstrError) {
  pstrError->clear();
  struct stat st;
  // Only a missing file returns with *pstrError empty. Other stat failures go on to OpenRegular,
  // which words the error.
  if (stat(strName.c_str(), &st) != 0 && errno == ENOENT) return false;
  const int fd = OpenRegular(strName, pstrError);
  if (fd < 0) return false;
  std::vector<char> rgch;
  char buf[65536];
  for (;;) {
    const ssize_t cb = read(fd, buf, sizeof(buf));
    if (cb < 0 && errno == EINTR) continue;
    if (cb < 0) {
      *pstrError = std::strerror(errno);
      close(fd);
      return false;
    }
    if (cb == 0) break;
    rgch.insert(rgch.end(), buf, buf + cb);
    // Stops once past the limit, so a huge file costs at most one buffer more than kcbSidecarMax.
    if (rgch.size() > kcbSidecarMax) break;
  }
  close(fd);
  char szReason[kcchSidecarLine];
  psf->checksums.clear();
  // An oversized text is passed as one byte over the limit, which keeps it distinct from one that
  // just fits.
  if (!ParseSidecar(rgch.data(), static_cast<std::uint32_t>(rgch.size() > kcbSidecarMax ? kcbSidecarMax + 1 : rgch.size()),
                    &psf->sc, szReason, sizeof(szReason), AddChecksum, &psf->checksums)) {
    // Drops the checksums gathered before the line that failed, so no partial set is left.
    psf->checksums.clear();
    *pstrError = szReason;
    return false;
  }
  return true;
}

bool WriteSidecarFile(const std::string& strName, const SidecarFile& sf, std::string* pstrError) {
  std::vector<char> rgch(4096);
  const std::uint32_t cb = FormatSidecar(&sf.sc, rgch.data(), static_cast<std::uint32_t>(rgch.size()));
  if (cb == 0) {
    *pstrError = "the sidecar's text does not fit";
    return false;
  }
  std::string strText(rgch.data(), cb);
  // Appended outside the 4096-byte buffer, so the number of checksums is not bound by its size.
  for (const auto& [dwNumber, strHex] : sf.checksums) strText += "sha256 = " + std::to_string(dwNumber) + " " + strHex + "\n";

  // A short name of our own beside it, so that the temporary name fits
  // wherever the sidecar's own name does.
  const std::size_t ichSlash = strName.rfind('/');
  // The slash stays on: "shots/a.seq" gives "shots/", and the temporary name is put straight after
  // it. The "." of a bare name serves only for the folder flush below.
  const std::string strFolder = ichSlash == std::string::npos ? "." : strName.substr(0, ichSlash + 1);
  std::random_device random;
  char szRandom[17];
  std::snprintf(szRandom, sizeof(szRandom), "%08x%08x", random(), random());
  const std::string strTemp = (ichSlash == std::string::npos ? std::string() : strFolder) + ".seq-" + szRandom;
  // O_EXCL makes an existing file of that name an error instead of overwriting it.
  const int fd = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *pstrError = std::strerror(errno);
    return false;
  }
  std::size_t ib = 0;
  bool fOk = true;
  while (fOk && ib < strText.size()) {
    // A write may take only part of the text; ib carries on from there.
    const ssize_t cbWritten = write(fd, strText.data() + ib, strText.size() - ib);
    if (cbWritten < 0 && errno == EINTR) continue;
    if (cbWritten <= 0) fOk = false;
    else ib += static_cast<std::size_t>(cbWritten);
  }
  // The data must be on the disk before the rename, or a crash could leave the sidecar's name on
  // an incomplete file.
  if (fOk && fdatasync(fd) != 0) fOk = false;
  if (!fOk) *pstrError = std::strerror(errno);
  if (close(fd) != 0 && fOk) {
    fOk = false;
    *pstrError = std::strerror(errno);
  }
  if (fOk && rename(strTemp.c_str(), strName.c_str()) != 0) {
    fOk = false;
    *pstrError = std::strerror(errno);
  }
  if (!fOk) {
    // The old sidecar is still in place here, as the rename is the last step that can fail the
    // call.
    unlink(strTemp.c_str());
    return false;
  }
  const int fdFolder = open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdFolder >= 0) {
    fsync(fdFolder);
    close(fdFolder);
  }
  return true;
}

// *pstrError should be empty on entry: the general message at the end is set only when no system
// error stands there. *pstrHex is changed only on success.
bool FileSha256(const std::string& strName, std::string* pstrHex, std::string* pstrError) {
  const int fd = OpenRegular(strName, pstrError);
  if (fd < 0) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool fOk = ctx != nullptr && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  std::vector<unsigned char> buf(1 << 16);
  while (fOk) {
    const ssize_t cb = read(fd, buf.data(), buf.size());
    if (cb < 0 && errno == EINTR) continue;
    if (cb < 0) {
      *pstrError = std::strerror(errno);
      fOk = false;
      break;
    }
    if (cb == 0) break;
    fOk = EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(cb)) == 1;
  }
  close(fd);
  unsigned char rgbDigest[EVP_MAX_MD_SIZE];
  unsigned int cbDigest = 0;
  if (fOk) fOk = EVP_DigestFinal_ex(ctx.get(), rgbDigest, &cbDigest) == 1;
  if (!fOk) {
    if (pstrError->empty()) *pstrError = "the checksum could not be computed";
    return false;
  }
  pstrHex->clear();
  for (unsigned i = 0; i < cbDigest; i++) {
    // High half first, so the byte 0xa7 becomes "a7" and the 32 bytes of a digest become 64
    // digits.
    pstrHex->push_back("0123456789abcdef"[rgbDigest[i] >> 4]);
    pstrHex->push_back("0123456789abcdef"[rgbDigest[i] & 15]);
  }
  return true;
}
