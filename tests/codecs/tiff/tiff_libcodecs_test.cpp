// Zstandard, LZMA and WebP strips, compressed here by the same libraries:
// each read to its rows; data cut short or damaged refused with its reason;
// and each bound held before anything is decoded or allocated.
#include <lzma.h>
#include <webp/encode.h>
#include <zstd.h>

#include <random>

#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiffbuilder.h"
#include "frames/reason.h"

namespace {

Bytes ZstdEncode(const Bytes& data) {
  Bytes out(ZSTD_compressBound(data.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 19));
  return out;
}

Bytes LzmaEncode(const Bytes& data) {
  Bytes out(lzma_stream_buffer_bound(data.size()));
  size_t pos = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), out.data(), &pos,
                                    out.size()),
            LZMA_OK);
  out.resize(pos);
  return out;
}

// RGB rows (w x h) as a lossless WebP image.
Bytes WebpEncode(const Bytes& rgb, DWORD w, DWORD h) {
  uint8_t* out = nullptr;
  const size_t cb = WebPEncodeLosslessRGB(rgb.data(), int(w), int(h), int(w * 3), &out);
  Bytes webp(out, out + cb);
  WebPFree(out);
  return webp;
}

// One strip of RGB rows, w x h, stored as given; byteCount overrides the
// strip's byte count.
Bytes RgbTiff(const Bytes& strip, DWORD w, DWORD h, WORD compression, std::optional<DWORD> byteCount = {}) {
  TiffBuilder b(false);
  const DWORD at = b.Data(strip);
  // SGILog's and SGILog24's LogLuv: 16-bit samples of log luminance and
  // chromaticity.
  const bool fLogLuv = compression == 34676 || compression == 34677;
  const DWORD bits = fLogLuv ? 16 : 8;
  b.Long(256, {w}).Long(257, {h}).Short(258, {bits, bits, bits}).Short(259, {compression});
  b.Short(262, {fLogLuv ? 32845u : 2u});
  b.Long(273, {at}).Short(277, {3}).Long(278, {h}).Long(279, {byteCount.value_or(DWORD(strip.size()))});
  return b.Build();
}

Bytes Rows(DWORD w, DWORD h) {
  std::mt19937 gen(7);
  Bytes rgb(size_t{w} * h * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = BYTE(i / 5 + gen() % 16);
  return rgb;
}

struct CodecCase {
  const char* name;
  WORD compression;
  std::function<Bytes(const Bytes&, DWORD, DWORD)> encode;
  const char* cutReason;      // the start of the reason for data cut short
  const char* damagedReason;  // and for damaged data
  HRESULT cutResult;
};

const CodecCase kCodecs[] = {
    {"Zstd", 50000, [](const Bytes& rgb, DWORD, DWORD) { return ZstdEncode(rgb); },
     "TIFF Zstandard data ends after", "TIFF Zstandard data is damaged: ", AVIERR_FILEREAD},
    {"Lzma", 34925, [](const Bytes& rgb, DWORD, DWORD) { return LzmaEncode(rgb); }, "TIFF LZMA data ends after",
     "TIFF LZMA data is damaged", AVIERR_FILEREAD},
    {"Webp", 50001, [](const Bytes& rgb, DWORD w, DWORD h) { return WebpEncode(rgb, w, h); },
     "TIFF WebP data is damaged or cut short", "TIFF WebP", AVIERR_BADFORMAT},
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

class TiffLibCodecTest : public PlatformTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(TiffLibCodecTest, ReadsCutShortAndDamaged) {
  const CodecCase& c = GetParam();
  const DWORD w = 29, h = 17;
  const Bytes rgb = Rows(w, h);
  const Bytes strip = c.encode(rgb, w, h);
  TestFrame f;
  ASSERT_EQ(HexResult(ReadFromBytes(ReadTIFF, RgbTiff(strip, w, h, c.compression), &f)), HexResult(AVIERR_OK));
  EXPECT_EQ(FramePixelsRGB(&f), rgb);

  Bytes cut = strip;
  cut.resize(cut.size() * 2 / 3);
  ClearFailReason();
  EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, RgbTiff(cut, w, h, c.compression), &f)), HexResult(c.cutResult));
  EXPECT_EQ(std::string(FailReason()).substr(0, std::strlen(c.cutReason)), c.cutReason);

  Bytes damaged = strip;
  for (size_t i = 0; i < 12 && i < damaged.size(); i++) damaged[i] = BYTE(damaged[i] ^ 0x5A);
  ClearFailReason();
  EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, RgbTiff(damaged, w, h, c.compression), &f)),
            HexResult(AVIERR_BADFORMAT));
  EXPECT_EQ(std::string(FailReason()).substr(0, std::strlen(c.damagedReason)), c.damagedReason);
}

TEST_P(TiffLibCodecTest, FaultWalks) {
  const CodecCase& c = GetParam();
  ExpectReadFaultWalks(RgbTiff(c.encode(Rows(9, 5), 9, 5), 9, 5, c.compression), m_cFiles, m_cBlocks);
}

INSTANTIATE_TEST_SUITE_P(Codecs, TiffLibCodecTest, ::testing::ValuesIn(kCodecs),
                         [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

using TiffLibCodecBoundTest = PlatformTest;

// Zstandard's 32,768, LZMA's 16,384, SGILog's 49 and SGILog24's 1 byte of
// rows a byte: a strip of 10 bytes may stand for 327,680, 163,840, 490 and
// 10 bytes of rows, not a row more (rows of 3 bytes: one pixel wide).
TEST_F(TiffLibCodecBoundTest, RowsBeyondTheBoundRefusedBeforeDecoding) {
  const Bytes strip(10, 0);
  // (Ten zero bytes are no Zstandard frame, and less than an .xz header.)
  const std::vector<std::tuple<WORD, DWORD, HRESULT, const char*>> bounds = {
      {50000, 327680 / 3, AVIERR_BADFORMAT, "TIFF Zstandard data is damaged"},
      {34925, 163840 / 3, AVIERR_FILEREAD, "TIFF LZMA data ends after 0"},
      {34676, 490 / 3, AVIERR_FILEREAD, "TIFF SGILog data ends in row 0 of 163"},
      {34677, 10 / 3, AVIERR_OK, ""}};
  for (const auto& [compression, rows, hr, reason] : bounds) {
    SCOPED_TRACE(compression);
    TestFrame f;
    // Within the bound: decoded, and refused for what the bytes hold.
    ClearFailReason();
    EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, RgbTiff(strip, 1, rows, compression, 10), &f)), HexResult(hr));
    EXPECT_EQ(std::string(FailReason()).substr(0, std::strlen(reason)), reason);
    // Two rows more: refused before.
    ClearFailReason();
    EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, RgbTiff(strip, 1, rows + 2, compression, 10), &f)),
              HexResult(AVIERR_FILEREAD));
    EXPECT_EQ(std::string(FailReason()), "TIFF file is cut short: strip 0 of 10 bytes cannot hold its " +
                                             std::to_string(rows + 2) + " rows");
  }
}

// A WebP image of another size than the strip's is refused before it is
// decoded.
TEST_F(TiffLibCodecBoundTest, WebpOfAnotherSizeRefused) {
  const Bytes strip = WebpEncode(Rows(8, 8), 8, 8);
  ClearFailReason();
  TestFrame f;
  EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, RgbTiff(strip, 8, 4, 50001), &f)), HexResult(AVIERR_BADFORMAT));
  EXPECT_STREQ(FailReason(), "TIFF WebP chunk is 8 x 8 pixels where the directory has 8 x 4");
}

}  // namespace
