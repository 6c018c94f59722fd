// pictrain_player: a player's loop through the module's interfaces. One
// handler object opens a sequence of 60 frames and reads them in order,
// each Read followed by a few milliseconds of the host's own work (a busy
// wait, as a player converting and showing the frame keeps its core busy),
// and the frames per second are what the loop reaches. Each format is run
// with the module's read-ahead off (PICTRAIN_READAHEAD=0) and on (as the
// module decides from the host's pace; PICTRAIN_READAHEAD=1 given to the
// program makes "on" read ahead whatever the pace), the two
// taking turns in one run, so that a busy spell of the shared machine falls
// on both; the table gives the median of the rounds and the ratio.
//
//   pictrain_player [--data=DIR] [--module=PATH] [--work-ms=5] [--frames=60] [--rounds=5]
//                   [--only=TEXT] [--mode=off|on]
//
// --only runs the formats whose name holds TEXT; --mode runs one side only
// (for a profile: its fps then stand alone).
// DIR holds images/ made by bench/make_images.py; each sequence is made of
// hard links to one picture there, in a folder of its own under DIR/player.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pictrain/host.h"

#ifndef PICTRAIN_MODULE_PATH
#define PICTRAIN_MODULE_PATH "libpictrain.so"
#endif
#ifndef PICTRAIN_BENCH_DATA
#define PICTRAIN_BENCH_DATA "build/bench/bench-data"
#endif

using pictrain::ComRef;
using Clock = std::chrono::steady_clock;

namespace {

struct PlayerCase {
  const char* szName;
  const char* szPicture;  // under images/
  const char* szExtension;
};

constexpr PlayerCase g_rgCases[] = {
    {"BMP 24-bit", "photo-bmp24.bmp", "bmp"},
    {"GIF photo", "photo-gif.gif", "gif"},
    {"PCX 24-bit", "photo-pcx24.pcx", "pcx"},
    {"TIFF 24-bit LZW", "photo-tif24-lzw.tif", "tif"},
};

// The host's work on a frame: the core kept busy for the time given.
void HostWork(std::chrono::microseconds us) {
  const Clock::time_point tEnd = Clock::now() + us;
  while (Clock::now() < tEnd) {
  }
}

// A folder of cFrames hard links (copies where links cannot be made) to
// the picture, named f0000.ext on; its first name in *pstrFirst.
bool MakeSequence(const std::string& strData, const PlayerCase& c, int cFrames, std::string* pstrFirst) {
  const std::string strPicture = strData + "/images/" + c.szPicture;
  const std::string strFolder = strData + "/player/" + c.szPicture;
  mkdir((strData + "/player").c_str(), 0777);
  mkdir(strFolder.c_str(), 0777);
  for (int i = 0; i <= cFrames; i++) {
    char szName[32];
    std::snprintf(szName, sizeof(szName), "/f%04d.%s", i, c.szExtension);
    const std::string strName = strFolder + szName;
    if (i == 0) *pstrFirst = strName;
    unlink(strName.c_str());
    // One past the last ends the sequence where the loop does.
    if (i == cFrames) continue;
    if (link(strPicture.c_str(), strName.c_str()) == 0) continue;
    const std::string strCopy = "cp '" + strPicture + "' '" + strName + "'";
    if (std::system(strCopy.c_str()) != 0) return false;
  }
  return true;
}

// One play of the sequence: Open, GetStream, then Read of every frame in
// order, each followed by the host's work. The seconds it took, or a
// negative value with the failure printed.
double PlayOnce(const pictrain::Module& module, const std::string& strFirst, int cFrames,
                std::chrono::microseconds usWork, std::vector<BYTE>* prgbBits) {
  const Clock::time_point tStart = Clock::now();
  ComRef<IAVIFile> file;
  HRESULT hr = module.CreateFile(&file);
  if (hr == AVIERR_OK) hr = file->Open(strFirst.c_str(), OF_READ);
  ComRef<IAVIStream> stream;
  if (hr == AVIERR_OK) hr = file->GetStream(stream.Put(), streamtypeVIDEO, 0);
  for (LONG lPos = 0; hr == AVIERR_OK && lPos < cFrames; lPos++) {
    LONG cb = 0, cSamples = 0;
    // The buffer is sized once, by the first frame (an empty buffer makes
    // the Read a size query): every later Read copies the frame out.
    if (prgbBits->empty()) {
      hr = stream->Read(lPos, 1, nullptr, 0, &cb, &cSamples);
      if (hr == AVIERR_OK) prgbBits->resize(static_cast<std::size_t>(cb));
    }
    if (hr == AVIERR_OK)
      hr = stream->Read(lPos, 1, prgbBits->data(), static_cast<LONG>(prgbBits->size()), &cb, &cSamples);
    if (hr == AVIERR_BUFFERTOOSMALL) {
      prgbBits->resize(static_cast<std::size_t>(cb));
      hr = stream->Read(lPos, 1, prgbBits->data(), cb, &cb, &cSamples);
    }
    if (hr == AVIERR_OK && cSamples != 1) hr = AVIERR_FILEREAD;
    if (hr == AVIERR_OK) HostWork(usWork);
  }
  if (hr != AVIERR_OK) {
    std::fprintf(stderr, "%s: %s\n", strFirst.c_str(), pictrain::ResultName(hr).c_str());
    return -1;
  }
  stream.Reset();
  file.Reset();
  return std::chrono::duration<double>(Clock::now() - tStart).count();
}

double Median(std::vector<double> rg) {
  std::sort(rg.begin(), rg.end());
  const std::size_t n = rg.size();
  return n % 2 ? rg[n / 2] : (rg[n / 2 - 1] + rg[n / 2]) / 2;
}

bool HasPrefix(const char* sz, const char* szPrefix, const char** pszValue) {
  const std::size_t cch = std::strlen(szPrefix);
  if (std::strncmp(sz, szPrefix, cch) != 0) return false;
  *pszValue = sz + cch;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string strData = PICTRAIN_BENCH_DATA, strModule = PICTRAIN_MODULE_PATH, strOnly, strMode;
  double msWork = 5;
  int cFrames = 60, cRounds = 5;
  for (int i = 1; i < argc; i++) {
    const char* szValue = nullptr;
    if (HasPrefix(argv[i], "--data=", &szValue)) strData = szValue;
    else if (HasPrefix(argv[i], "--module=", &szValue)) strModule = szValue;
    else if (HasPrefix(argv[i], "--work-ms=", &szValue)) msWork = std::atof(szValue);
    else if (HasPrefix(argv[i], "--frames=", &szValue)) cFrames = std::atoi(szValue);
    else if (HasPrefix(argv[i], "--rounds=", &szValue)) cRounds = std::atoi(szValue);
    else if (HasPrefix(argv[i], "--only=", &szValue)) strOnly = szValue;
    else if (HasPrefix(argv[i], "--mode=", &szValue)) strMode = szValue;
    else {
      std::fprintf(stderr, "usage: %s [--data=DIR] [--module=PATH] [--work-ms=5] [--frames=60] [--rounds=5] [--only=TEXT] [--mode=off|on]\n",
                   argv[0]);
      return 2;
    }
  }
  if (cFrames < 1 || cRounds < 1 || msWork < 0) {
    std::fprintf(stderr, "%s: frames and rounds must be at least 1, the work not negative\n", argv[0]);
    return 2;
  }
  pictrain::Module module;
  std::string strError;
  if (!module.Load(strModule, &strError)) {
    std::fprintf(stderr, "%s\n", strError.c_str());
    return 1;
  }
  const auto usWork = std::chrono::microseconds(static_cast<long long>(msWork * 1000));
  std::printf("| %d frames, %.1f ms of host work after each Read | read-ahead off, fps | on, fps | on / off |\n",
              cFrames, msWork);
  std::printf("|---|---|---|---|\n");
  int iExit = 0;
  std::vector<BYTE> rgbBits;
  const char* szEnv = std::getenv("PICTRAIN_READAHEAD");
  const std::string strForced = szEnv != nullptr ? szEnv : "";
  const char* szForced = szEnv != nullptr ? strForced.c_str() : nullptr;
  for (const PlayerCase& c : g_rgCases) {
    if (!strOnly.empty() && std::strstr(c.szName, strOnly.c_str()) == nullptr) continue;
    std::string strFirst;
    if (!MakeSequence(strData, c, cFrames, &strFirst)) {
      std::fprintf(stderr, "%s: cannot make the sequence (is %s/images there? bench/make_images.py)\n", c.szName,
                   strData.c_str());
      iExit = 1;
      continue;
    }
    std::vector<double> rgOff, rgOn;
    rgbBits.clear();
    bool fFailed = false;
    // A first play of each fills the system's cache and the buffers.
    for (int iRound = 0; iRound <= cRounds && !fFailed; iRound++) {
      for (int fOn = 0; fOn <= 1 && !fFailed; fOn++) {
        if (strMode == (fOn ? "off" : "on")) {
          (fOn ? rgOn : rgOff).push_back(1e9);
          continue;
        }
        // "on" as the module decides from the host's pace, or as asked.
        if (fOn && szForced != nullptr) setenv("PICTRAIN_READAHEAD", szForced, 1);
        else if (fOn) unsetenv("PICTRAIN_READAHEAD");
        else setenv("PICTRAIN_READAHEAD", "0", 1);
        const double s = PlayOnce(module, strFirst, cFrames, usWork, &rgbBits);
        if (s < 0) fFailed = true;
        if (iRound > 0) (fOn ? rgOn : rgOff).push_back(s);
      }
    }
    unsetenv("PICTRAIN_READAHEAD");
    if (fFailed) {
      iExit = 1;
      continue;
    }
    const double fpsOff = cFrames / Median(rgOff), fpsOn = cFrames / Median(rgOn);
    std::printf("| %s | %.1f | %.1f | %.2f |\n", c.szName, fpsOff, fpsOn, fpsOn / fpsOff);
    std::fflush(stdout);
  }
  return iExit;
}
