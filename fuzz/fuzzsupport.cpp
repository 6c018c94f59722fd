/*
 * Runs one frame reader on fuzzer input held in a memory file and aborts when a rule is broken, so
 * that the fuzzer records the input. The result must be among the allowed codes, and on success
 * the buffers must agree with their header. Counts of open files and live blocks taken before the
 * run must match afterwards.
 */
#include "fuzz/fuzzsupport.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

[[noreturn]] void FuzzFail(const char* szWhy) {
  std::fprintf(stderr, "fuzz: %s\n", szWhy);
  std::abort();
}

void FuzzReader(FUZZREADER pfnRead, const std::uint8_t* pb, std::size_t cb, std::initializer_list<HRESULT> allowed) {
  if (cb > 0x7FFFFFFF) return;
  const long cBlocks = PlatformLiveBlocks();
  const long cFiles = PlatformOpenFiles();
  std::vector<std::uint8_t> copy(pb, pb + cb);
  // The extra byte keeps data() non-null for empty input; the length passed on remains cb.
  copy.push_back(0);
  MMIOINFO mmioinfo{};
  mmioinfo.fccIOProc = FOURCC_MEM;
  mmioinfo.pchBuffer = reinterpret_cast<HPSTR>(copy.data());
  mmioinfo.cchBuffer = static_cast<LONG>(cb);
  HMMIO hmmio = mmioOpen(nullptr, &mmioinfo, MMIO_READ);
  if (hmmio == nullptr) FuzzFail("memory file");

  CFrameBuffers fr;
  InitFrameBuffers(&fr);
  HRESULT hr = pfnRead(hmmio, &fr);
  bool fAllowed = false;
  for (HRESULT hrAllowed : allowed) fAllowed = fAllowed || hr == hrAllowed;
  if (!fAllowed) FuzzFail("undocumented result code");
  if (PlatformOpenFiles() != cFiles) FuzzFail("file left open");
  if (hr == AVIERR_OK) {
    if (fr.lpFormat == nullptr || fr.cbFormat < sizeof(BITMAPINFOHEADER) || fr.cbFormat > fr.cbFormatBuffer)
      FuzzFail("format does not fit its buffer");
    const BITMAPINFOHEADER* pbi = FrameHeader(&fr);
    if (fr.cbData != pbi->biSizeImage || fr.cbData > fr.cbDataBuffer) FuzzFail("bits do not fit their buffer");
    // Touch every byte of both buffers so that the sanitizer sees them.
    volatile std::uint8_t bSum = 0;
    // bSum is volatile so that these reads are not optimized away.
    for (DWORD i = 0; i < fr.cbFormat; i++) bSum = bSum + static_cast<std::uint8_t*>(fr.lpFormat)[i];
    for (DWORD i = 0; i < fr.cbData; i++) bSum = bSum + static_cast<std::uint8_t*>(fr.lpData)[i];
  }
  // Freed after failures too, before blocks are counted.
  FreeFrameBuffers(&fr);
  if (PlatformLiveBlocks() != cBlocks) FuzzFail("block leaked");
}
