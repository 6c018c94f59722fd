// The frame model: growth, DIB sizes, palette helpers, widening to 8 bits.
#include <cstring>

#include "frames/fileio.h"
#include "support/testsupport.h"

// Checks the frame buffer and bitmap helpers against small hand-made inputs whose expected results
// are written out or computed beside them. The widening tests build a frame with SetFormat and
// then SetBits, call ExpandTo8Bits and compare result code, header fields and bytes; the others
// work on bare buffers and numbers. Out-of-memory paths are reached by arming PlatformFailNth just
// before the call. Pixel rows are stored bottom row first, each padded to four bytes.
class FrameTest : public PlatformTest {};

TEST_F(FrameTest, GrowOnlyReusesAndFailsClean) {
  TestFrame fr;
  ASSERT_EQ(GrowFrameBuffer(&fr.lpData, &fr.cbDataBuffer, 100), AVIERR_OK);
  LPVOID lpFirst = fr.lpData;
  ASSERT_EQ(GrowFrameBuffer(&fr.lpData, &fr.cbDataBuffer, 50), AVIERR_OK);
  EXPECT_EQ(fr.lpData, lpFirst);
  EXPECT_EQ(fr.cbDataBuffer, 100u);
  // 200 bytes exceed the 100 held, so this call must allocate. On failure the old buffer is not
  // kept: pointer and size are reset together, so the size never claims bytes that are gone.
  PlatformFailNth(SVC_ALLOC, 1);
  EXPECT_EQ(GrowFrameBuffer(&fr.lpData, &fr.cbDataBuffer, 200), AVIERR_MEMORY);
  EXPECT_EQ(fr.lpData, nullptr);
  EXPECT_EQ(fr.cbDataBuffer, 0u);
}

TEST_F(FrameTest, DIBSizesBoundaries) {
  struct Row {
    LONG w, h;
    WORD bits;
    HRESULT hr;
    DWORD stride, image;
  } rows[] = {
      {3000, 2, 24, AVIERR_OK, 9000, 18000},      // past the old 16-bit row limit
      {12, 2, 1, AVIERR_OK, 4, 8},                //
      {9, 1, 4, AVIERR_OK, 8, 8},                 //
      {8189, 1, 8, AVIERR_OK, 8192, 8192},        // above the 8,188-pixel limit of 16-bit strides
      {0x7FFFFFFF, 1, 32, AVIERR_BADFORMAT, 0, 0},  // overflows 32 bits
      {65536, 65536, 24, AVIERR_BADFORMAT, 0, 0},   //
      {0, 1, 8, AVIERR_BADFORMAT, 0, 0},           //
      {1, 0, 8, AVIERR_BADFORMAT, 0, 0},           //
      {1, -1, 8, AVIERR_BADFORMAT, 0, 0},          //
      {1, 1, 0, AVIERR_BADFORMAT, 0, 0},           //
  };
  for (const Row& r : rows) {
    DWORD stride = 0, image = 0;
    // The stride is width times bits rounded up to 32 bits: 9 pixels of 4 bits make 36 bits, hence
    // 64 bits or 8 bytes.
    EXPECT_EQ(DIBSizes(r.w, r.h, r.bits, &stride, &image), r.hr) << r.w << "x" << r.h << "x" << r.bits;
    if (r.hr == AVIERR_OK) {
      EXPECT_EQ(stride, r.stride);
      EXPECT_EQ(image, r.image);
    }
  }
}

TEST_F(FrameTest, TripletsToQuadsInPlaceMatchesSeparate) {
  for (UINT n : {1u, 2u, 3u, 256u}) {
    Bytes triplets(3 * n);
    for (size_t i = 0; i < triplets.size(); i++) triplets[i] = static_cast<BYTE>(i * 7 + 1);
    Bytes separate(4 * n, 0xEE);
    RGBTripletsToQuads(triplets.data(), separate.data(), n);
    // The buffer has room for the quads, but the triplets fill its first 3 * n bytes. Writing quad
    // 0 covers bytes 0 to 3, and byte 3 already belongs to triplet 1, so a plain forward walk
    // would destroy its own input.
    Bytes inplace(4 * n, 0xEE);
    std::memcpy(inplace.data(), triplets.data(), triplets.size());
    RGBTripletsToQuads(inplace.data(), inplace.data(), n);
    EXPECT_EQ(inplace, separate) << n;
    for (UINT i = 0; i < n; i++) {
      EXPECT_EQ(separate[4 * i], triplets[3 * i + 2]);
      EXPECT_EQ(separate[4 * i + 1], triplets[3 * i + 1]);
      EXPECT_EQ(separate[4 * i + 2], triplets[3 * i]);
      EXPECT_EQ(separate[4 * i + 3], 0);
    }
  }
}

TEST_F(FrameTest, QuadsToTripletsZeroFillsTheRest) {
  Bytes quads(16 * 4);
  for (size_t i = 0; i < quads.size(); i++) quads[i] = static_cast<BYTE>(i + 1);
  Bytes triplets(768, 0xAA);
  QuadsToRGBTriplets(quads.data(), triplets.data(), 16);
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(triplets[3 * i], quads[4 * i + 2]);
    EXPECT_EQ(triplets[3 * i + 1], quads[4 * i + 1]);
    EXPECT_EQ(triplets[3 * i + 2], quads[4 * i]);
  }
  for (int i = 48; i < 768; i++) ASSERT_EQ(triplets[i], 0) << i;
  Bytes untouched(768, 0xAA);
  // 257 is one more than the 256 triplets that 768 bytes hold. The call must leave the target
  // alone, not fill it partly.
  QuadsToRGBTriplets(quads.data(), untouched.data(), 257);
  EXPECT_EQ(untouched, Bytes(768, 0xAA));
}

TEST_F(FrameTest, ExpandOneBitTwelveWide) {
  TestFrame fr;
  SetFormat(&fr, 12, 2, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}});
  // Row 0 (bottom): 1010 1010 1010; row 1 (top): 1100 0000 0011.
  SetBits(&fr, {0xAA, 0xA0, 0x00, 0x00, 0xC0, 0x30, 0x00, 0x00});
  // A count of zero stands for the full table of the depth, here two colours, and the widened
  // header must spell that out.
  FrameHeader(&fr)->biClrUsed = 0;
  ASSERT_EQ(ExpandTo8Bits(&fr), AVIERR_OK);
  EXPECT_EQ(fr.bi().biBitCount, 8);
  EXPECT_EQ(fr.bi().biSizeImage, 24u);
  EXPECT_EQ(fr.bi().biClrUsed, 2u);
  EXPECT_EQ(fr.cbData, 24u);
  Bytes want = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
  EXPECT_EQ(Bytes(fr.bits(), fr.bits() + 24), want);
}

TEST_F(FrameTest, ExpandFourBitNineWideKeepsTable) {
  TestFrame fr;
  std::vector<RGBQUAD> colors(16);
  for (int i = 0; i < 16; i++) colors[i] = {BYTE(i), BYTE(2 * i), BYTE(3 * i), 0};
  SetFormat(&fr, 9, 2, 4, colors);
  // Nine 4-bit pixels take four and a half bytes, so the low half of 0x80 is padding, as are the
  // three bytes after it.
  SetBits(&fr, {0x01, 0x23, 0x45, 0x67, 0x80, 0, 0, 0, 0xFE, 0xDC, 0xBA, 0x98, 0x70, 0, 0, 0});
  DWORD cbFormat = fr.cbFormat;
  ASSERT_EQ(ExpandTo8Bits(&fr), AVIERR_OK);
  EXPECT_EQ(fr.cbData, 24u);
  EXPECT_EQ(fr.bi().biClrUsed, 16u);
  EXPECT_EQ(fr.cbFormat, cbFormat);
  EXPECT_EQ(std::memcmp(fr.colors(), colors.data(), 64), 0);
  Bytes want = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 0, 0, 0};
  EXPECT_EQ(Bytes(fr.bits(), fr.bits() + 24), want);
}

TEST_F(FrameTest, ExpandTwoBitAndRefusals) {
  TestFrame fr;
  SetFormat(&fr, 5, 1, 2, {});
  // 0x1B is 00 01 10 11 in binary and the top bits of 0xC0 are 11, which gives 0, 1, 2, 3, 3.
  SetBits(&fr, {0x1B, 0xC0, 0, 0});
  ASSERT_EQ(ExpandTo8Bits(&fr), AVIERR_OK);
  EXPECT_EQ(Bytes(fr.bits(), fr.bits() + 5), (Bytes{0, 1, 2, 3, 3}));
  EXPECT_EQ(fr.bi().biClrUsed, 4u);

  for (WORD bits : {3, 5, 7}) {
    TestFrame bad;
    SetFormat(&bad, 4, 1, bits, {});
    SetBits(&bad, {0, 0, 0, 0});
    EXPECT_EQ(ExpandTo8Bits(&bad), AVIERR_BADFORMAT) << bits;
  }
  TestFrame flat;
  SetFormat(&flat, 4, 0, 1, {});
  SetBits(&flat, {0, 0, 0, 0});
  EXPECT_EQ(ExpandTo8Bits(&flat), AVIERR_BADFORMAT);
  // Bits shorter than the rows need are refused, never widened.
  TestFrame shortBits;
  // 40 pixels of 1 bit need 8 bytes a row, 16 for both rows, and only four are supplied.
  SetFormat(&shortBits, 40, 2, 1, {});
  SetBits(&shortBits, {0, 0, 0, 0});
  EXPECT_EQ(ExpandTo8Bits(&shortBits), AVIERR_BADFORMAT);
}

TEST_F(FrameTest, ExpandWithoutMemoryKeepsFrame) {
  TestFrame fr;
  SetFormat(&fr, 12, 2, 1, {});
  SetBits(&fr, {0xAA, 0xA0, 0, 0, 0xC0, 0x30, 0, 0});
  PlatformFailNth(SVC_ALLOC, 1);
  // Unlike a failed GrowFrameBuffer, a failed widening leaves the frame as it was, with its depth,
  // buffer and byte count.
  EXPECT_EQ(ExpandTo8Bits(&fr), AVIERR_MEMORY);
  EXPECT_EQ(fr.bi().biBitCount, 1);
  EXPECT_NE(fr.lpData, nullptr);
  EXPECT_EQ(fr.cbData, 8u);
}
