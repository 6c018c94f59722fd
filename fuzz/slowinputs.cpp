// The slow-input check: every file named on the command line (or found in
// a directory named there) read from the file itself through the frame
// dispatch, as ReadFrame reads a frame, and timed. The fuzz targets read
// from memory; a reader whose cost per byte only shows from a file (a seek
// pattern that costs the system a call per directory entry, say) shows
// here. A file fails when its best of three reads takes longer than
// kMicrosPerByte per input byte plus kMillisPerFile, or when it leaves a
// file open or a block behind; the worst time per byte is printed.
//
// Files named after --refused are decompression bombs (a frame past the
// pixel cap, declared over a few bytes to some MB): each must be refused,
// in under kMillisRefusal and with the process growing by less than
// kcbRefusal, measured in a child of its own (its peak resident size
// against that of a child that reads nothing).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/formats.h"

namespace {

// Generous: a reader doing linear work needs a few nanoseconds per byte,
// even under the sanitizers. Linear in what it reads and in the frame it
// hands out: a fax page of a few hundred bytes is a 2 MB frame (how large a
// frame a byte may claim is each decoder's stated bound, tested on its own).
constexpr double kMicrosPerByte = 1.0;
constexpr double kNanosPerFrameByte = 25.0;
constexpr double kMillisPerFile = 50.0;
constexpr int kcRuns = 3;
constexpr double kMillisRefusal = 50.0;
constexpr long kcbRefusal = 10L << 20;

struct TIMING {
  std::string path;
  std::uintmax_t cb;
  double dMillis;  // the best of kcRuns
  DWORD cbFrame;   // the frame's bits, 0 when refused
};

// Reads the file once; false when the rules every reader keeps are broken.
bool ReadOnce(const std::string& path, double* pdMillis, DWORD* pcbFrame) {
  const long cBlocks = PlatformLiveBlocks();
  const long cFiles = PlatformOpenFiles();
  CFrameBuffers fr;
  InitFrameBuffers(&fr);
  const auto tStart = std::chrono::steady_clock::now();
  HRESULT hr = AVIERR_FILEOPEN;
  HMMIO hmmio = mmioOpen(path.c_str(), nullptr, MMIO_READ | MMIO_DENYWRITE);
  if (hmmio != nullptr) hr = ReadFrameFile(hmmio, &fr);
  const auto tEnd = std::chrono::steady_clock::now();
  *pcbFrame = hr == AVIERR_OK ? fr.cbData : 0;
  FreeFrameBuffers(&fr);
  *pdMillis = std::chrono::duration<double, std::milli>(tEnd - tStart).count();
  if (hmmio == nullptr) {
    std::printf("FAIL %s: cannot be opened\n", path.c_str());
    return false;
  }
  if (hr != AVIERR_OK && hr != AVIERR_FILEREAD && hr != AVIERR_BADFORMAT && hr != AVIERR_MEMORY) {
    std::printf("FAIL %s: result 0x%08X\n", path.c_str(), static_cast<unsigned>(hr));
    return false;
  }
  if (PlatformOpenFiles() != cFiles || PlatformLiveBlocks() != cBlocks) {
    std::printf("FAIL %s: a file or a block was left behind\n", path.c_str());
    return false;
  }
  return true;
}

// Reads path (or nothing, for the baseline) in a child; its time in ms and
// its peak resident size in bytes. False when the child failed or the file
// was read.
bool RefuseInChild(const std::string& path, double* pdMillis, long* pcbPeak) {
  int rgfd[2];
  if (pipe(rgfd) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(rgfd[0]);
    double dMillis = 0;
    HRESULT hr = AVIERR_BADFORMAT;
    if (!path.empty()) {
      CFrameBuffers fr;
      InitFrameBuffers(&fr);
      const auto tStart = std::chrono::steady_clock::now();
      HMMIO hmmio = mmioOpen(path.c_str(), nullptr, MMIO_READ | MMIO_DENYWRITE);
      hr = hmmio == nullptr ? AVIERR_FILEOPEN : ReadFrameFile(hmmio, &fr);
      dMillis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tStart).count();
      FreeFrameBuffers(&fr);
    }
    if (write(rgfd[1], &dMillis, sizeof(dMillis)) != sizeof(dMillis)) _exit(2);
    _exit(hr == AVIERR_BADFORMAT || hr == AVIERR_FILEREAD ? 0 : 1);
  }
  close(rgfd[1]);
  const bool fTime = read(rgfd[0], pdMillis, sizeof(*pdMillis)) == sizeof(*pdMillis);
  close(rgfd[0]);
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid) return false;
  *pcbPeak = ru.ru_maxrss * 1024L;
  return fTime && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool CheckRefusals(const std::vector<std::string>& paths) {
  double dMillis = 0;
  long cbBase = 0;
  if (!RefuseInChild("", &dMillis, &cbBase)) return false;
  bool fOk = true;
  for (const std::string& path : paths) {
    long cbPeak = 0;
    if (!RefuseInChild(path, &dMillis, &cbPeak)) {
      std::printf("FAIL %s: not refused\n", path.c_str());
      fOk = false;
      continue;
    }
    const long cbGrown = std::max(0L, cbPeak - cbBase);
    const bool fFast = dMillis < kMillisRefusal, fSmall = cbGrown < kcbRefusal;
    std::printf("%s %s: refused in %.3f ms, %.1f MB grown\n", fFast && fSmall ? "ok  " : "FAIL", path.c_str(), dMillis,
                static_cast<double>(cbGrown) / (1 << 20));
    fOk = fOk && fFast && fSmall;
  }
  return fOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths, refused;
  for (int i = 1; i < argc; i++) {
    if (std::string(argv[i]) == "--refused") {
      for (i++; i < argc; i++) refused.push_back(argv[i]);
      break;
    }
    std::filesystem::path path(argv[i]);
    if (!std::filesystem::exists(path)) continue;  // a folder with no fixtures yet
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        if (entry.is_regular_file()) paths.push_back(entry.path().string());
    } else {
      paths.push_back(path.string());
    }
  }
  std::sort(paths.begin(), paths.end());

  bool fOk = true;
  std::vector<TIMING> timings;
  for (const std::string& path : paths) {
    TIMING t{path, std::filesystem::file_size(path), 0, 0};
    for (int run = 0; run < kcRuns; run++) {
      double dMillis = 0;
      if (!ReadOnce(path, &dMillis, &t.cbFrame)) fOk = false;
      t.dMillis = run == 0 ? dMillis : std::min(t.dMillis, dMillis);
    }
    const double dBound = kMillisPerFile + kMicrosPerByte * static_cast<double>(t.cb) / 1000.0 +
                          kNanosPerFrameByte * static_cast<double>(t.cbFrame) / 1e6;
    if (t.dMillis > dBound) {
      std::printf("FAIL %s: %ju bytes read to a frame of %lu bytes in %.1f ms, more than %.1f ms\n", path.c_str(), t.cb,
                  static_cast<unsigned long>(t.cbFrame), t.dMillis, dBound);
      fOk = false;
    }
    timings.push_back(t);
  }

  // The worst per byte, and the slowest file.
  auto perByte = [](const TIMING& t) { return t.dMillis * 1000.0 / static_cast<double>(std::max<std::uintmax_t>(t.cb, 1)); };
  auto worst = std::max_element(timings.begin(), timings.end(),
                                [&](const TIMING& a, const TIMING& b) { return perByte(a) < perByte(b); });
  auto slowest = std::max_element(timings.begin(), timings.end(),
                                  [](const TIMING& a, const TIMING& b) { return a.dMillis < b.dMillis; });
  std::printf("read %zu files from disk\n", timings.size());
  if (worst != timings.end()) {
    std::printf("worst per byte: %s, %ju bytes in %.3f ms (%.3f us/byte)\n", worst->path.c_str(), worst->cb,
                worst->dMillis, perByte(*worst));
    std::printf("slowest: %s, %ju bytes in %.3f ms\n", slowest->path.c_str(), slowest->cb, slowest->dMillis);
  }
  if (!refused.empty() && !CheckRefusals(refused)) fOk = false;
  return fOk ? 0 : 1;
}
