// Floating-point samples of 16, 24, 32 and 64 bits, plain and through the
// floating-point predictor, both byte orders: each level mapped from
// SMinSampleValue..SMaxSampleValue (0.0..1.0 without them), rounded and
// clamped, NaN as 0; and the floating-point kinds that are refused, with
// their reasons.
#include <cmath>
#include <limits>

#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiffkinds.h"
#include "frames/reason.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Eight values every format holds exactly, and what they give over 0..1
// and over -1..3.
const std::vector<double> kValues = {0.0, 0.5, 1.0, 2.0, -1.0, kNaN, kInf, 0.25};
const Bytes kOverUnit = {0, 128, 255, 255, 0, 0, 255, 64};
const Bytes kOverMinus1To3 = {64, 96, 128, 191, 0, 0, 255, 80};

// v in a binary format of cbSample bytes (2 half, 3 the 24-bit format with
// a 7-bit exponent biased by 63, 4 single, 8 double), as a number whose
// bytes are written most significant first.
std::uint64_t EncodeFloat(double v, int cbSample) {
  if (cbSample == 8) return std::bit_cast<std::uint64_t>(v);
  if (cbSample == 4) return std::bit_cast<std::uint32_t>(static_cast<float>(v));
  const int cFraction = cbSample == 2 ? 10 : 16, cExponent = cbSample == 2 ? 5 : 7, bias = cbSample == 2 ? 15 : 63;
  const std::uint64_t sign = std::signbit(v) ? std::uint64_t{1} << (cFraction + cExponent) : 0;
  const std::uint64_t allOnes = (std::uint64_t{1} << cExponent) - 1;
  if (std::isnan(v)) return allOnes << cFraction | 1;
  if (std::isinf(v)) return sign | allOnes << cFraction;
  if (v == 0.0) return sign;
  int e;
  const double m = std::frexp(std::fabs(v), &e);  // m in [0.5, 1)
  const std::uint64_t fraction = static_cast<std::uint64_t>(std::ldexp(m * 2 - 1, cFraction));
  return sign | std::uint64_t(e - 1 + bias) << cFraction | fraction;
}

struct FloatCase {
  const char* name;
  WORD bits;
  bool predictor3;           // Predictor 3 after Deflate; else uncompressed
  bool range;                // SMinSampleValue -1, SMaxSampleValue 3 as DOUBLE
  WORD samplesPerPixel = 1;  // 3: RGB, each pixel's three samples the same value
};

// A 4 x 2 image of kValues, row by row.
Bytes BuildFloat(bool fBig, const FloatCase& c) {
  const int cb = c.bits / 8;
  const DWORD spp = c.samplesPerPixel;
  TiffBuilder b(fBig);
  Bytes rows;
  for (DWORD y = 0; y < 2; y++) {
    std::vector<std::uint64_t> samples;
    for (DWORD x = 0; x < 4; x++)
      for (DWORD s = 0; s < spp; s++) samples.push_back(EncodeFloat(kValues[y * 4 + x], cb));
    Bytes row;
    if (c.predictor3) {
      // Byte planes, most significant first, each byte differenced from
      // the one a pixel before.
      for (int k = 0; k < cb; k++)
        for (std::uint64_t v : samples) row.push_back(BYTE(v >> (8 * (cb - 1 - k))));
      for (size_t i = row.size(); i-- > spp;) row[i] = BYTE(row[i] - row[i - spp]);
    } else {
      for (std::uint64_t v : samples)
        for (int k = 0; k < cb; k++) row.push_back(BYTE(v >> (8 * (fBig ? cb - 1 - k : k))));
    }
    rows.insert(rows.end(), row.begin(), row.end());
  }
  const Bytes strip = c.predictor3 ? DeflateEncode(rows) : rows;
  const DWORD at = b.Data(strip);
  b.Short(256, {4}).Short(257, {2}).Short(258, std::vector<DWORD>(spp, c.bits));
  b.Short(259, {c.predictor3 ? 8u : 1u}).Short(262, {spp == 3 ? 2u : 1u});
  b.Long(273, {at}).Short(277, {spp}).Long(279, {static_cast<DWORD>(strip.size())});
  if (c.predictor3) b.Short(317, {3});
  b.Short(339, std::vector<DWORD>(spp, 3));
  if (c.range) {
    // DOUBLE values lie at an offset.
    Bytes min, max;
    for (int k = 0; k < 8; k++) {
      const int shift = 8 * (fBig ? 7 - k : k);
      min.push_back(BYTE(std::bit_cast<std::uint64_t>(-1.0) >> shift));
      max.push_back(BYTE(std::bit_cast<std::uint64_t>(3.0) >> shift));
    }
    b.Raw(340, 12, 1, b.Data(min)).Raw(341, 12, 1, b.Data(max));
  }
  return b.Build();
}

const FloatCase kCases[] = {
    {"Half", 16, false, false},
    {"Half24", 24, false, true},
    {"Single", 32, false, false},
    {"Double", 64, false, true},
    {"HalfPredictor3", 16, true, true},
    {"Float24Predictor3", 24, true, false},
    {"SinglePredictor3", 32, true, true},
    {"DoublePredictor3", 64, true, false},
    {"SingleRgbPredictor3", 32, true, false, 3},
    {"HalfRgb", 16, false, true, 3},
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }

class TiffFloatTest : public PlatformTest, public ::testing::WithParamInterface<FloatCase> {};

TEST_P(TiffFloatTest, LevelsBothByteOrders) {
  const FloatCase& c = GetParam();
  const Bytes& levels = c.range ? kOverMinus1To3 : kOverUnit;
  Bytes expected;
  for (BYTE v : levels) expected.insert(expected.end(), {v, v, v});
  for (bool fBig : {false, true}) {
    SCOPED_TRACE(fBig ? "MM" : "II");
    TestFrame f;
    ASSERT_EQ(HexResult(ReadFromBytes(ReadTIFF, BuildFloat(fBig, c), &f)), HexResult(AVIERR_OK));
    EXPECT_EQ(f.bi().biBitCount, c.samplesPerPixel == 3 ? 24 : 8);
    EXPECT_EQ(FramePixelsRGB(&f), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffFloatTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FloatCase>& info) { return std::string(info.param.name); });

using TiffFloatRefusalTest = PlatformTest;

TEST_F(TiffFloatRefusalTest, FaultWalks) {
  ExpectReadFaultWalks(BuildFloat(true, {"", 32, true, true, 3}), m_cFiles, m_cBlocks);
}

// Each refusal with its reason.
TEST_F(TiffFloatRefusalTest, Reasons) {
  struct Refusal {
    std::function<void(TiffBuilder&)> extra;
    const char* reason;
  };
  const Refusal refusals[] = {
      {[](TiffBuilder& b) { b.Short(258, {8}).Short(339, {3}); },
       "TIFF SampleFormat 3 (floating point) at 8 bits is not read (16, 24, 32 or 64)"},
      {[](TiffBuilder& b) { b.Short(339, {4}); }, "TIFF SampleFormat 4 at 32 bits is not read"},
      {[](TiffBuilder& b) { b.Short(339, {1}).Short(259, {8}).Short(317, {3}); },
       "TIFF Predictor 3 (floating point) with SampleFormat 1 is not read"},
      {[](TiffBuilder& b) { b.Short(259, {8}).Short(317, {4}); },
       "TIFF Predictor 4 is not read (1, 2, or 3 for floating point)"},
      {[](TiffBuilder& b) { b.Short(340, {2}).Short(341, {2}); },
       "TIFF SMinSampleValue 2 to SMaxSampleValue 2 is no range of levels"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.reason);
    // A 1 x 1 float image, the entries after the usual ones taking over.
    TiffBuilder b(false);
    const DWORD at = b.Data({0, 0, 0x80, 0x3F});
    b.Short(256, {1}).Short(257, {1}).Short(258, {32}).Short(262, {1}).Long(273, {at}).Long(279, {4});
    b.Short(339, {3});
    r.extra(b);
    ClearFailReason();
    TestFrame f;
    EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, b.Build(), &f)), HexResult(AVIERR_BADFORMAT));
    EXPECT_STREQ(FailReason(), r.reason);
  }
}

}  // namespace
