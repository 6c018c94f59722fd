// The slow-input check: every file named on the command line (or found in
// a directory named there) read from the file itself through the frame
// dispatch, as ReadFrame reads a frame, and timed. The fuzz targets read
// from memory; a reader whose cost per byte only shows from a file (a seek
// pattern that costs the system a call per directory entry, say) shows
// here. A file fails when its best of three reads takes longer than
// kMicrosPerByte per input byte plus kMillisPerFile, or when it leaves a
// file open or a block behind; the worst time per byte is printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/formats.h"

namespace {

// Generous: a reader doing linear work needs a few nanoseconds per byte,
// even under the sanitizers.
constexpr double kMicrosPerByte = 1.0;
constexpr double kMillisPerFile = 50.0;
constexpr int kcRuns = 3;

struct TIMING {
  std::string path;
  std::uintmax_t cb;
  double dMillis;  // the best of kcRuns
};

// Reads the file once; false when the rules every reader keeps are broken.
bool ReadOnce(const std::string& path, double* pdMillis) {
  const long cBlocks = PlatformLiveBlocks();
  const long cFiles = PlatformOpenFiles();
  CFrameBuffers fr;
  InitFrameBuffers(&fr);
  const auto tStart = std::chrono::steady_clock::now();
  HRESULT hr = AVIERR_FILEOPEN;
  HMMIO hmmio = mmioOpen(path.c_str(), nullptr, MMIO_READ | MMIO_DENYWRITE);
  if (hmmio != nullptr) hr = ReadFrameFile(hmmio, &fr);
  const auto tEnd = std::chrono::steady_clock::now();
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; i++) {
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
    TIMING t{path, std::filesystem::file_size(path), 0};
    for (int run = 0; run < kcRuns; run++) {
      double dMillis = 0;
      if (!ReadOnce(path, &dMillis)) fOk = false;
      t.dMillis = run == 0 ? dMillis : std::min(t.dMillis, dMillis);
    }
    const double dBound = kMillisPerFile + kMicrosPerByte * static_cast<double>(t.cb) / 1000.0;
    if (t.dMillis > dBound) {
      std::printf("FAIL %s: %ju bytes read in %.1f ms, more than %.1f ms\n", path.c_str(), t.cb, t.dMillis, dBound);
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
  return fOk ? 0 : 1;
}
