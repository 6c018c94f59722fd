// YCbCr not coded as JPEG: blocks of 1, 2 or 4 pixels each way, clipped at
// the image's right and bottom edges, both byte orders and a compression,
// each turned into RGB as libtiff's RGBA interface turns it; and the
// layouts that are refused, with their reasons.
#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiffkinds.h"
#include "frames/reason.h"

namespace {

// A w x h image in blocks of sh x sv luma samples; pixel (x, y) has luma
// 10 + 7x + 31y and grey chroma (128), except the first block, whose chroma
// is (128, 228): its pixels of luma 100 are (240, 29, 100) in libtiff's
// fixed point with the default coefficients.
Bytes BuildYCbCr(bool fBig, DWORD w, DWORD h, DWORD sh, DWORD sv, WORD compression,
                 const std::function<void(TiffBuilder&)>& extra = {}) {
  Bytes data;
  for (DWORD by = 0; by < (h + sv - 1) / sv; by++)
    for (DWORD bx = 0; bx < (w + sh - 1) / sh; bx++) {
      for (DWORD dy = 0; dy < sv; dy++)
        for (DWORD dx = 0; dx < sh; dx++) {
          const DWORD x = bx * sh + dx, y = by * sv + dy;
          data.push_back(bx == 0 && by == 0 ? 100 : BYTE(10 + 7 * x + 31 * y));
        }
      data.push_back(128);
      data.push_back(bx == 0 && by == 0 ? 228 : 128);
    }
  const Bytes strip = compression == 8 ? DeflateEncode(data) : data;
  TiffBuilder b(fBig);
  const DWORD at = b.Data(strip);
  b.Short(256, {w}).Short(257, {h}).Short(258, {8, 8, 8}).Short(259, {compression}).Short(262, {6});
  b.Long(273, {at}).Short(277, {3}).Long(278, {h}).Long(279, {DWORD(strip.size())}).Short(530, {sh, sv});
  if (extra) extra(b);
  return b.Build();
}

Bytes ExpectedYCbCr(DWORD w, DWORD h, DWORD sh, DWORD sv) {
  Bytes rgb;
  for (DWORD y = 0; y < h; y++)
    for (DWORD x = 0; x < w; x++) {
      if (x < sh && y < sv) {
        rgb.insert(rgb.end(), {240, 29, 100});
      } else {
        const BYTE v = BYTE(10 + 7 * x + 31 * y);
        rgb.insert(rgb.end(), {v, v, v});
      }
    }
  return rgb;
}

using TiffYCbCrTest = PlatformTest;

TEST_F(TiffYCbCrTest, BlocksBothByteOrders) {
  for (const auto& [sh, sv] : std::vector<std::pair<DWORD, DWORD>>{{1, 1}, {2, 1}, {2, 2}, {4, 1}, {4, 4}, {1, 2}})
    for (WORD compression : {1, 8})
      for (bool fBig : {false, true}) {
        SCOPED_TRACE(std::to_string(sh) + " x " + std::to_string(sv) + (compression == 8 ? " Deflate" : "") +
                     (fBig ? " MM" : " II"));
        TestFrame f;
        ASSERT_EQ(HexResult(ReadFromBytes(ReadTIFF, BuildYCbCr(fBig, 7, 5, sh, sv, compression), &f)),
                  HexResult(AVIERR_OK));
        EXPECT_EQ(f.bi().biBitCount, 24);
        EXPECT_EQ(FramePixelsRGB(&f), ExpectedYCbCr(7, 5, sh, sv));
      }
}

TEST_F(TiffYCbCrTest, FaultWalks) {
  ExpectReadFaultWalks(BuildYCbCr(false, 7, 5, 2, 2, 8), m_cFiles, m_cBlocks);
}

// Fields of no sense read to some picture, never to arithmetic that
// overflows (the sanitizer builds check): a black code of 2^32 - 1, and a
// CIELab white point whose x is NaN.
TEST_F(TiffYCbCrTest, FieldsOfNoSense) {
  const Bytes ycbcr = BuildYCbCr(false, 4, 2, 2, 2, 1, [](TiffBuilder& b) {
    Bytes rationals;
    for (DWORD v : {0xFFFFFFFFu, 1u, 255u, 1u, 0xFFFFFFFFu, 1u, 255u, 1u, 128u, 0u, 255u, 1u}) {
      const Bytes x = b.U32(v);
      rationals.insert(rationals.end(), x.begin(), x.end());
    }
    b.Raw(532, 5, 6, b.Data(rationals));
  });
  TestFrame f;
  EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, ycbcr, &f)), HexResult(AVIERR_OK));

  TiffBuilder b(false);
  const DWORD at = b.Data({50, 10, 246, 100, 0, 0});
  Bytes nan;
  for (DWORD v : {0x7FC00000u, 0x3E99999Au}) {  // FLOAT x NaN, y 0.3
    const Bytes x = b.U32(v);
    nan.insert(nan.end(), x.begin(), x.end());
  }
  b.Short(256, {2}).Short(257, {1}).Short(258, {8, 8, 8}).Short(262, {8}).Long(273, {at}).Short(277, {3});
  b.Long(279, {6}).Raw(318, 11, 2, b.Data(nan));
  EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, b.Build(), &f)), HexResult(AVIERR_OK));
}

TEST_F(TiffYCbCrTest, Refusals) {
  struct Refusal {
    const char* name;
    Bytes file;
    const char* reason;
  };
  const Refusal refusals[] = {
      {"Subsampling3", BuildYCbCr(false, 6, 3, 3, 1, 1), "TIFF YCbCrSubSampling 3, 1 is not read (1, 2 or 4 each)"},
      {"Planes", BuildYCbCr(false, 4, 2, 1, 1, 1, [](TiffBuilder& b) { b.Short(284, {2}); }),
       "TIFF YCbCr in separate planes is not read"},
      {"Predictor", BuildYCbCr(false, 4, 2, 2, 2, 8, [](TiffBuilder& b) { b.Short(317, {2}); }),
       "TIFF YCbCr with Predictor 2 is not read"},
      {"Bits16", BuildYCbCr(false, 4, 2, 2, 2, 1, [](TiffBuilder& b) { b.Short(258, {16, 16, 16}); }),
       "TIFF YCbCr of 3 samples of 16 bits is not read (3 of 8)"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    ClearFailReason();
    TestFrame f;
    EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, r.file, &f)), HexResult(AVIERR_BADFORMAT));
    EXPECT_STREQ(FailReason(), r.reason);
  }
}

}  // namespace
