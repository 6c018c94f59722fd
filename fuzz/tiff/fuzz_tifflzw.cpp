// DecodeTIFFLZW alone, over arbitrary strips. The input's first six bytes
// choose the image: width - 1 and height - 1 (each 6 bits), the depth (1, 2,
// 4, 8 or 24 bits), RowsPerStrip (0: the tag absent), a flags byte (bit 0: a
// WhiteIsZero bilevel image, bit 1: a second strip) and the second strip's
// offset. The first strip starts right after them. Checks the documented
// codes, no file open and no block left, and (under the sanitizers) that no
// byte outside the frame's bits is touched.
#include <cstdlib>
#include <vector>

#include "codecs/tiff/tiffint.h"
#include "frames/fileio.h"
#include "fuzz/fuzzsupport.h"

namespace {

constexpr std::size_t kParamSize = 6;
constexpr WORD kBitCounts[] = {1, 2, 4, 8, 24};
constexpr DWORD kRowsPerStripAbsent = 65535;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kParamSize || size > 0x7FFFFFFF) return 0;
  const LONG lWidth = (data[0] & 0x3F) + 1;
  const LONG lHeight = (data[1] & 0x3F) + 1;
  const WORD biBitCount = kBitCounts[data[2] % 5];
  const BYTE bFlags = data[4];

  TIFFIMAGE image;
  image.dwRowsPerStrip = data[3] == 0 ? kRowsPerStripAbsent : data[3];
  image.dwImageLength = static_cast<DWORD>(lHeight);
  image.biBitCount = biBitCount;
  image.cbTIFFRow = (static_cast<DWORD>(lWidth) * biBitCount + 7) / 8;
  DWORD cbImage;
  if (DIBSizes(lWidth, lHeight, biBitCount, &image.cbDIBRow, &cbImage) != AVIERR_OK) FuzzFail("sizes");
  image.fInvert = biBitCount == 1 && (bFlags & 1) != 0;

  // One strip at kParamSize as a LONG in the field, or two as SHORTs.
  TIFFSTRIPS strips{};
  strips.fInline = true;
  if (bFlags & 2) {
    strips.cStrips = 2;
    strips.cbElement = 2;
    PutU16(strips.rgbField, kParamSize);
    PutU16(strips.rgbField + 2, data[5]);
  } else {
    strips.cStrips = 1;
    strips.cbElement = 4;
    PutU32(strips.rgbField, kParamSize);
  }
  strips.dwValue = kParamSize;

  const long cBlocks = PlatformLiveBlocks();
  const long cFiles = PlatformOpenFiles();
  std::vector<std::uint8_t> copy(data, data + size);
  HMMIO hmmio;
  if (OpenMemoryFile(copy.data(), static_cast<LONG>(size), &hmmio) != AVIERR_OK) FuzzFail("memory file");
  // Exactly the frame's bits: the sanitizers catch any write beyond them.
  std::vector<BYTE> bits(cbImage);
  const HRESULT hr = DecodeTIFFLZW(hmmio, false, strips, image, bits.data());
  mmioClose(hmmio, 0);
  if (hr != AVIERR_OK && hr != AVIERR_BADFORMAT && hr != AVIERR_FILEREAD && hr != AVIERR_MEMORY)
    FuzzFail("undocumented result code");
  if (PlatformOpenFiles() != cFiles) FuzzFail("file left open");
  if (PlatformLiveBlocks() != cBlocks) FuzzFail("block leaked");
  return 0;
}
