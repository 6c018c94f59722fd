// The LZW encoder and decoder against each other: the input becomes an 8-bit
// frame (its first three bytes the size, the rest the pixels, repeated with
// a drift so that large frames fill and clear the string table), which is
// encoded into a file, decoded again and compared pixel for pixel.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codecs/gif/gifcodec.h"
#include "frames/fileio.h"
#include "fuzz/fuzzsupport.h"

namespace {

// One scratch file per process, removed when the process ends.
char g_szScratch[96];

const char* ScratchPath() {
  if (g_szScratch[0] == 0) {
    const char* pszDir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::snprintf(g_szScratch, sizeof(g_szScratch), "%s/fuzz_gifroundtrip.%ld.gif", pszDir,
                  static_cast<long>(getpid()));
    std::atexit([] { unlink(g_szScratch); });
  }
  return g_szScratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const WORD wWidth = static_cast<WORD>(1 + data[0] + 256 * (data[1] & 3));  // 1 to 1,024
  const WORD wHeight = static_cast<WORD>(1 + data[2] % 64);                  // 1 to 64
  const std::size_t cbPixels = size - 3;
  const DWORD cbStride = (wWidth + 3u) & ~3u;
  std::vector<BYTE> bits(static_cast<std::size_t>(cbStride) * wHeight, 0);
  std::size_t i = 0;
  for (WORD y = 0; y < wHeight; y++)
    for (WORD x = 0; x < wWidth; x++, i++)
      bits[static_cast<std::size_t>(y) * cbStride + x] = static_cast<BYTE>(data[3 + i % cbPixels] + i / cbPixels);

  const char* pszPath = ScratchPath();
  const long cBlocks = PlatformLiveBlocks();
  std::vector<BYTE> work(kGIFEncodeWorkSize > kGIFDecodeWorkSize ? kGIFEncodeWorkSize : kGIFDecodeWorkSize);

  HMMIO hmmio = mmioOpen(pszPath, nullptr, MMIO_CREATE | MMIO_EXCLUSIVE | MMIO_WRITE);
  if (hmmio == nullptr) FuzzFail("scratch file");
  // The decoder reads the minimum code size first.
  const BYTE bCodeSize = 8;
  if (WriteExact(hmmio, &bCodeSize, 1) != AVIERR_OK) FuzzFail("write");
  if (EncodeGIFImage(hmmio, work.data(), bits.data(), wWidth, wHeight, cbStride) != AVIERR_OK) FuzzFail("encode");
  if (mmioClose(hmmio, 0) != 0) FuzzFail("close");

  hmmio = mmioOpen(pszPath, nullptr, MMIO_READ);
  if (hmmio == nullptr) FuzzFail("reopen");
  std::vector<BYTE> decoded(bits.size(), 0);
  HRESULT hr = DecodeGIFImage(hmmio, work.data(), 256, wWidth, wHeight, false, decoded.data(), cbStride);
  mmioClose(hmmio, 0);
  if (hr != AVIERR_OK) FuzzFail("decode");
  for (WORD y = 0; y < wHeight; y++)
    for (WORD x = 0; x < wWidth; x++)
      if (decoded[static_cast<std::size_t>(y) * cbStride + x] != bits[static_cast<std::size_t>(y) * cbStride + x])
        FuzzFail("pixels differ");
  if (PlatformLiveBlocks() != cBlocks) FuzzFail("block leaked");
  return 0;
}
