// DecodeTIFFCCITT alone, over arbitrary code streams. The input's first
// four bytes say what to decode: byte 0 the compression (bits 0 and 1: 2,
// 3, 4 or 32771) and T4Options bit 0 (bit 2); bytes 1 and 2 the row's
// width less one (little-endian, 1 to 65,536 pixels); byte 3 the rows less
// one (1 to 256). The stream follows. Checks the documented codes, a
// reason for every refusal and none for a success, no block left, and
// (under the sanitizers) that no byte outside the stream, the rows and the
// work lists is touched.
#include <cstring>
#include <vector>

#include "codecs/tiff/tiffdecode.h"
#include "frames/fileio.h"
#include "frames/reason.h"
#include "fuzz/fuzzsupport.h"

namespace {

constexpr std::size_t kParamSize = 4;
constexpr WORD kCompressions[4] = {kCompressionCCITTRLE, kCompressionCCITTFax3, kCompressionCCITTFax4,
                                   kCompressionCCITTRLEW};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kParamSize || size > 0x7FFFFFFF) return 0;
  const WORD wCompression = kCompressions[data[0] & 3];
  const bool f2D = (data[0] & 4) != 0;
  const DWORD dwWidth = DWORD{GetU16(data + 1)} + 1;
  const DWORD cRows = DWORD{data[3]} + 1;
  const long cBlocks = PlatformLiveBlocks();
  // Exactly the stream, the rows and the lists: the sanitizers catch any
  // access beyond them.
  std::vector<BYTE> in(data + kParamSize, data + size);
  std::vector<BYTE> out(std::size_t{cRows} * ((dwWidth + 7) / 8));
  const DWORD cChanges = TIFFCCITTChanges(dwWidth, static_cast<DWORD>(in.size()));
  std::vector<DWORD> changes(2 * std::size_t{cChanges});
  const TIFFCCITT params{wCompression, f2D, dwWidth, 0, changes.data(), cChanges};
  ClearFailReason();
  const HRESULT hr =
      DecodeTIFFCCITT(in.data(), static_cast<DWORD>(in.size()), out.data(), static_cast<DWORD>(out.size()), params);
  if (hr != AVIERR_OK && hr != AVIERR_BADFORMAT && hr != AVIERR_FILEREAD) FuzzFail("undocumented result code");
  if ((hr == AVIERR_OK) != (FailReason()[0] == '\0')) FuzzFail("a refusal without a reason, or a success with one");
  if (PlatformLiveBlocks() != cBlocks) FuzzFail("block leaked");
  return 0;
}
