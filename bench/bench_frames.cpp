// The frame core: a bitmap read from a memory file, widening to 8 bits, and
// one-byte reads through the buffered file services.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "frames/bmp.h"
#include "frames/fileio.h"
#include "formats/formats.h"

namespace {

// Builds a whole BMP in memory: 14 bytes of file header, 40 of bitmap header, a palette up to 8
// bits, then the pixels. At 640 x 480 and 8 bits that is 54 + 1,024 + 307,200 = 308,278 bytes.
std::vector<BYTE> BitmapFile(LONG w, LONG h, WORD bits) {
  DWORD stride, image;
  DIBSizes(w, h, bits, &stride, &image);
  DWORD cColors = bits <= 8 ? 1u << bits : 0;
  std::vector<BYTE> f(54 + 4 * cColors + image);
  BITMAPINFOHEADER bi{40, w, h, 1, bits, BI_RGB, image, 0, 0, cColors, 0};
  f[0] = 'B';
  f[1] = 'M';
  std::memcpy(f.data() + 14, &bi, 40);
  // Starts behind the headers, so palette and pixels alike get the repeating pattern.
  for (size_t i = 54; i < f.size(); i++) f[i] = BYTE(i * 31);
  return f;
}

// Takes the vector by reference so that the handle is opened on the caller's bytes, not on a copy
// that ends with this call.
HMMIO MemoryFile(std::vector<BYTE>& bytes) {
  HMMIO h = nullptr;
  OpenMemoryFile(bytes.data(), static_cast<LONG>(bytes.size()), &h);
  return h;
}

void BM_ReadBMP(benchmark::State& state) {
  std::vector<BYTE> file = BitmapFile(static_cast<LONG>(state.range(0)), static_cast<LONG>(state.range(1)),
                                      static_cast<WORD>(state.range(2)));
  CFrameBuffers fr;
  InitFrameBuffers(&fr);
  for (auto _ : state) {
    // Every pass needs a new handle, so opening the memory file is timed too.
    if (ReadFrameFile(MemoryFile(file), &fr) != AVIERR_OK) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fr.cbData));
  FreeFrameBuffers(&fr);
}
// The arguments are width, height and bits per pixel.
BENCHMARK(BM_ReadBMP)->Args({640, 480, 8})->Args({1920, 1080, 24})->Args({1920, 1080, 1})->Args({1920, 1080, 4});

void BM_OneByteReads(benchmark::State& state) {
  char szPath[] = "/tmp/pictrain-bench-XXXXXX";
  int fd = mkstemp(szPath);
  // 1 MiB, so each pass makes 1,048,576 successful one-byte reads and a last one that ends the
  // loop.
  std::vector<BYTE> bytes(1 << 20, 7);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  for (auto _ : state) {
    HMMIO h = mmioOpen(szPath, nullptr, MMIO_READ);
    BYTE b;
    while (mmioRead(h, reinterpret_cast<HPSTR>(&b), 1) == 1) benchmark::DoNotOptimize(b);
    mmioClose(h, 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  std::remove(szPath);
}
BENCHMARK(BM_OneByteReads);

}  // namespace
