// The host's own conversions (pictrain convert): a frame as the module
// might hand it out, of any header, table and bits, turned into one each
// writer takes. The input is one byte choosing the writer and the dither,
// two bytes (little-endian) giving the format's length, the format (the
// header, masks and colour table), then the bits. A success must be an
// uncompressed frame of a depth the writer takes, its bits exactly its
// rows and its table at most 256 colours.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The host's header only: it sees the module's types through the public
// header, as pictrain does, not the frame core's (fuzzsupport.h).
#include "dibconvert.h"

namespace {
[[noreturn]] void FuzzFail(const char* szWhy) {
  std::fprintf(stderr, "fuzz: %s\n", szWhy);
  std::abort();
}
}  // namespace

// The pixel cap at 4 M pixels here, so that a run-length frame of a few
// bytes (which may declare any size within the cap) stays within the
// fuzzer's memory limit while the cap's own edge is still reached.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("PICTRAIN_MAX_PIXELS", "4000000", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The writers' depths as the module answers them (bmp, pcx, gif, tif).
  static const std::uint64_t rgfDepths[] = {(1u << 1) | (1u << 4) | (1u << 8) | (1u << 24) | (1ull << 32),
                                            (1u << 8) | (1u << 24), 1u << 8, (1u << 8) | (1u << 24)};
  if (size < 3) return 0;
  WriterRules rules;
  rules.strName = "fuzzed";
  rules.fccFormat = (data[0] & 3) == 0 ? PICTRAIN_FORMAT_BMP : PICTRAIN_FORMAT_UNKNOWN;
  rules.fDepths = rgfDepths[data[0] & 3];
  const Dither dither = (data[0] & 4) != 0 ? Dither::kNone : Dither::kFloydSteinberg;
  const std::uint8_t bMode = data[0];
  std::size_t cbFormat = data[1] | std::size_t{data[2]} << 8;
  data += 3, size -= 3;
  if (cbFormat < sizeof(BITMAPINFOHEADER) || cbFormat > size) return 0;

  FrameData fd;
  fd.rgbFormat.assign(data, data + cbFormat);
  fd.rgbBits.assign(data + cbFormat, data + size);
  std::memcpy(&fd.bih, data, sizeof(BITMAPINFOHEADER));
  const BITMAPINFOHEADER bihIn = fd.bih;
  std::string strWhy;
  if (!ConvertForFormat(rules, dither, &fd, &strWhy)) {
    if (strWhy.empty()) FuzzFail("a refusal without a reason");
    return 0;
  }
  if (fd.bih.biCompression != BI_RGB || fd.bih.biWidth != bihIn.biWidth || fd.bih.biHeight != bihIn.biHeight)
    FuzzFail("the converted frame is not uncompressed, or not of the same size");
  const std::uint64_t cx = static_cast<std::uint64_t>(fd.bih.biWidth);
  const std::uint64_t cy = fd.bih.biHeight < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(fd.bih.biHeight))
                                               : static_cast<std::uint64_t>(fd.bih.biHeight);
  const std::uint64_t cbRows = (cx * fd.bih.biBitCount + 31) / 32 * 4 * cy;
  if (fd.rgbBits.size() < cbRows) FuzzFail("the bits are shorter than the rows");
  const int c = fd.bih.biBitCount;
  if (!rules.Takes(c)) FuzzFail("a depth the writer does not take");
  if (fd.rgbFormat.size() < sizeof(BITMAPINFOHEADER)) FuzzFail("the format lost its header");
  // Then to a depth, as a file's own or as asked for (bits 3 to 5 of the
  // first byte pick it).
  static const int rgcDepth[] = {1, 2, 4, 8, 24, 32, 1, 4};
  const int cDepth = rgcDepth[(bMode >> 3) & 7];
  const bool fForced = (bMode & 0x40) != 0;
  if (ChangeDepth(rules, cDepth, fForced, dither, &fd, &strWhy)) {
    const int cOut = fd.bih.biBitCount;
    const std::uint64_t cbRowsOut = (cx * static_cast<std::uint64_t>(cOut) + 31) / 32 * 4 * cy;
    if (fd.rgbBits.size() < cbRowsOut) FuzzFail("the bits at the new depth are shorter than the rows");
    if (fForced && cOut != cDepth) FuzzFail("a depth asked for and not given, without a refusal");
  } else if (strWhy.empty()) {
    FuzzFail("a depth refused without a reason");
  }
  // Touch every byte, so that the sanitizer sees any left uninitialised.
  volatile std::uint8_t bSum = 0;
  for (BYTE b : fd.rgbBits) bSum = bSum + b;
  for (BYTE b : fd.rgbFormat) bSum = bSum + b;
  return 0;
}
