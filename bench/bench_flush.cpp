// What the flush to disk costs per frame: a 1920 x 1080 24-bit frame (6 MB)
// written as a BMP beside its target and moved over it, once as the module
// does it when a frame replaces another (IAVIStream::Write: the data put on
// the disk before the move; a frame under a new name is not flushed) and
// once by the same steps without that flush. The files go where TMPDIR
// says (else /tmp): the figure is the file system's there.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frames/bmp.h"
#include "frames/fileio.h"
#include "server/server.h"

namespace {

constexpr LONG kWidth = 1920, kHeight = 1080;

std::string BenchDir() {
  const char* szTmp = std::getenv("TMPDIR");
  std::string dir = std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/pictrain-flush-XXXXXX";
  return mkdtemp(dir.data()) ? dir : std::string();
}

std::vector<BYTE> Format() {
  std::vector<BYTE> fmt(40);
  BITMAPINFOHEADER bi{40, kWidth, kHeight, 1, 24, BI_RGB, kWidth * 3 * kHeight, 0, 0, 0, 0};
  std::memcpy(fmt.data(), &bi, 40);
  return fmt;
}

std::vector<BYTE> Bits() {
  std::vector<BYTE> bits(static_cast<size_t>(kWidth) * 3 * kHeight);
  for (size_t i = 0; i < bits.size(); i++) bits[i] = BYTE(i * 7 + i / 5760);
  return bits;
}

// Through the module, as a host writes: the frame, flushed to disk, moved
// over the one written before.
void BM_WriteFrameToDisk(benchmark::State& state) {
  const std::string dir = BenchDir();
  std::vector<BYTE> fmt = Format(), bits = Bits();
  LPVOID pv = nullptr;
  DllGetClassObject(CLSID_SequenceHandler, IID_IClassFactory, &pv);
  auto* pcf = static_cast<IClassFactory*>(pv);
  pcf->CreateInstance(nullptr, IID_IAVIFile, &pv);
  pcf->Release();
  auto* pfile = static_cast<IAVIFile*>(pv);
  AVISTREAMINFO si{};
  si.fccType = streamtypeVIDEO;
  si.dwRate = 15;
  si.dwScale = 1;
  PAVISTREAM ps = nullptr;
  if (dir.empty() || pfile->Open((dir + "/frame0001.bmp").c_str(), OF_CREATE | OF_WRITE) != AVIERR_OK ||
      pfile->CreateStream(&ps, &si) != AVIERR_OK || ps->SetFormat(0, fmt.data(), 40) != AVIERR_OK) {
    state.SkipWithError("cannot create the sequence");
  } else {
    for (auto _ : state)
      if (ps->Write(0, 1, bits.data(), static_cast<LONG>(bits.size()), AVIIF_KEYFRAME, nullptr, nullptr) != AVIERR_OK)
        state.SkipWithError("write failed");
  }
  if (ps != nullptr) ps->Release();
  pfile->Release();
  std::remove((dir + "/frame0001.bmp").c_str());
  std::remove(dir.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bits.size()));
}
BENCHMARK(BM_WriteFrameToDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same steps without the flush to disk: new file, writer, flush of the
// buffer, close, move.
void BM_WriteFrameNoDiskFlush(benchmark::State& state) {
  const std::string dir = BenchDir();
  const std::string name = dir + "/frame0001.bmp", temp = name + ".tmp";
  std::vector<BYTE> fmt = Format(), bits = Bits();
  CFrameBuffers fr;
  InitFrameBuffers(&fr);
  GrowFrameBuffer(&fr.lpFormat, &fr.cbFormatBuffer, 40);
  std::memcpy(fr.lpFormat, fmt.data(), 40);
  fr.cbFormat = 40;
  for (auto _ : state) {
    HMMIO hmmio = mmioOpen(temp.c_str(), nullptr, MMIO_CREATENEW | MMIO_WRITE);
    bool fOk = hmmio != nullptr && WriteBMP(hmmio, bits.data(), static_cast<LONG>(bits.size()), &fr) == AVIERR_OK;
    fOk = fOk && mmioFlush(hmmio, 0) == 0;
    fOk = fOk && mmioClose(hmmio, 0) == 0;
    fOk = fOk && MoveFileEx(temp.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!fOk) state.SkipWithError("write failed");
  }
  FreeFrameBuffers(&fr);
  std::remove(name.c_str());
  std::remove(dir.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bits.size()));
}
BENCHMARK(BM_WriteFrameNoDiskFlush)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
