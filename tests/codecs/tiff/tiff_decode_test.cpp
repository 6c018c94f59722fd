// The chunk decoders on their own: PackBits and Deflate over crafted bytes
// (runs cut short, streams that hold more or fewer bytes than the chunk,
// damaged streams), the bit reversal and the predictor; each with the exact
// bytes it gives and the code it returns.
#include <cstring>
#include <string>

#include "codecs/tiff/tiffdecode.h"
#include "codecs/tiff/tiffkinds.h"

namespace {

struct DecodeCase {
  const char* name;
  Bytes in;
  DWORD cbOut;
  HRESULT hr;
  Bytes out = {};  // the bytes stored, when the result is AVIERR_OK
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

std::vector<DecodeCase> PackBitsCases() {
  return {
      {"Literal", {0x02, 7, 8, 9}, 3, AVIERR_OK, {7, 8, 9}},
      {"Run", {0xFE, 5}, 3, AVIERR_OK, {5, 5, 5}},
      {"Run128", {0x81, 6}, 128, AVIERR_OK, Bytes(128, 6)},
      {"NoOpSkipped", {0x80, 0x00, 4, 0x80, 0xFF, 1}, 3, AVIERR_OK, {4, 1, 1}},
      {"RunPastTheEndCut", {0xFB, 3, 0x00, 9}, 4, AVIERR_OK, {3, 3, 3, 3}},
      {"LiteralPastTheEndCut", {0x03, 1, 2}, 2, AVIERR_OK, {1, 2}},
      {"RestIgnored", {0x00, 1, 0x7F}, 1, AVIERR_OK, {1}},
      {"EndsBeforeLastByte", {0xFE, 5}, 4, AVIERR_FILEREAD},
      {"LiteralCutShort", {0x03, 1, 2}, 4, AVIERR_FILEREAD},
      {"RunWithoutItsByte", {0x00, 1, 0xFE}, 3, AVIERR_FILEREAD},
      {"Empty", {}, 1, AVIERR_FILEREAD},
  };
}

class TiffPackBitsTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TiffPackBitsTest, Decodes) {
  const DecodeCase& c = GetParam();
  Bytes out(c.cbOut, 0xEE);
  EXPECT_EQ(HexResult(DecodeTIFFPackBits(c.in.data(), static_cast<DWORD>(c.in.size()), out.data(), c.cbOut)),
            HexResult(c.hr));
  if (c.hr == AVIERR_OK) {
    EXPECT_EQ(out, c.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffPackBitsTest, ::testing::ValuesIn(PackBitsCases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

Bytes Iota(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<BYTE>(i * 7 + i / 5);
  return b;
}

// Deflate: a stream of exactly the chunk, of a whole last strip (more rows
// than the image has left), of fewer bytes than the chunk, of more than a
// whole chunk, cut short and damaged.
TEST(TiffInflateTest, Streams) {
  const Bytes data = Iota(1000);
  const Bytes z = DeflateEncode(data);
  Bytes out(1000);
  EXPECT_EQ(InflateTIFF(z.data(), DWORD(z.size()), out.data(), 1000, 1000), AVIERR_OK);
  EXPECT_EQ(out, data);
  // A last strip written whole: 600 bytes wanted, room for 1000.
  Bytes part(1000, 0);
  EXPECT_EQ(InflateTIFF(z.data(), DWORD(z.size()), part.data(), 600, 1000), AVIERR_OK);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 600, part.begin()));
  // Fewer bytes than the chunk's rows.
  Bytes big(2000);
  EXPECT_EQ(InflateTIFF(z.data(), DWORD(z.size()), big.data(), 2000, 2000), AVIERR_FILEREAD);
  // More than a whole chunk: not a chunk of this image.
  EXPECT_EQ(InflateTIFF(z.data(), DWORD(z.size()), out.data(), 500, 500), AVIERR_BADFORMAT);
  // Cut short, and damaged.
  EXPECT_EQ(InflateTIFF(z.data(), DWORD(z.size() / 2), out.data(), 1000, 1000), AVIERR_BADFORMAT);
  Bytes bad = z;
  bad[0] ^= 0xFF;
  EXPECT_EQ(InflateTIFF(bad.data(), DWORD(bad.size()), out.data(), 1000, 1000), AVIERR_BADFORMAT);
}

TEST(TiffFixupTest, ReverseBits) {
  Bytes b = {0x01, 0x80, 0xF0, 0xA5, 0x00};
  ReverseTIFFBits(b.data(), DWORD(b.size()));
  EXPECT_EQ(b, (Bytes{0x80, 0x01, 0x0F, 0xA5, 0x00}));
}

TEST(TiffFixupTest, Predictor) {
  // 8 bits, 3 samples, two rows of two pixels: sums from the second pixel on.
  Bytes b = {10, 20, 30, 1, 2, 0xFF, 5, 6, 7, 0xFB, 0xFA, 0xF9};
  UndoTIFFPredictor(b.data(), 6, 2, 3, 8, false);
  EXPECT_EQ(b, (Bytes{10, 20, 30, 11, 22, 29, 5, 6, 7, 0, 0, 0}));
  // 16 bits, one sample, in each byte order: 0x01FF + 0x0002 = 0x0201, and
  // 0xFFFF + 0x0002 wraps to 0x0001.
  Bytes le = {0xFF, 0x01, 0x02, 0x00, 0x02, 0x00};
  UndoTIFFPredictor(le.data(), 6, 1, 1, 16, false);
  EXPECT_EQ(le, (Bytes{0xFF, 0x01, 0x01, 0x02, 0x03, 0x02}));
  Bytes be = {0xFF, 0xFF, 0x00, 0x02};
  UndoTIFFPredictor(be.data(), 4, 1, 1, 16, true);
  EXPECT_EQ(be, (Bytes{0xFF, 0xFF, 0x00, 0x01}));
}

}  // namespace
