// DecodeTIFFLZW alone, over arbitrary code streams. The input's first two
// bytes give the bytes the chunk must decode to, less one (little-endian,
// 1 to 65,536); the stream follows. Checks the documented codes, no block
// left, and (under the sanitizers) that no byte outside the output is
// touched.
#include <vector>

#include "codecs/tiff/tiffdecode.h"
#include "frames/fileio.h"
#include "fuzz/fuzzsupport.h"

namespace {

constexpr std::size_t kParamSize = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kParamSize || size > 0x7FFFFFFF) return 0;
  const DWORD cbOut = DWORD{GetU16(data)} + 1;
  const long cBlocks = PlatformLiveBlocks();
  LPVOID lpTable;
  if (AllocBlock(GMEM_FIXED, sizeof(TIFFLZWTABLE), &lpTable) != AVIERR_OK) FuzzFail("table");
  // Exactly the stream and exactly the output: the sanitizers catch any
  // access beyond either.
  std::vector<BYTE> in(data + kParamSize, data + size);
  std::vector<BYTE> out(cbOut);
  const HRESULT hr =
      DecodeTIFFLZW(in.data(), static_cast<DWORD>(in.size()), out.data(), cbOut, static_cast<TIFFLZWTABLE*>(lpTable));
  FreeBlock(lpTable);
  if (hr != AVIERR_OK && hr != AVIERR_BADFORMAT && hr != AVIERR_FILEREAD) FuzzFail("undocumented result code");
  if (PlatformLiveBlocks() != cBlocks) FuzzFail("block leaked");
  return 0;
}
