// WriteGIF: the file around the encoder's sub-blocks, and back through
// ReadGIF.
#include "codecs/gif/gif.h"
#include "frames/fileio.h"
#include "gifhelpers.h"

namespace {

using GifWriteTest = PlatformTest;

// Walks svc's faults over fnWrite: each failing run gives hrExpected with
// as many files open as before (cFiles) and no block left but the frame's
// two buffers (beyond cBlocks). Returns how many runs failed.
long WalkWriteFaults(PLATFORMSERVICE svc, HRESULT hrExpected, long cFiles, long cBlocks,
                     const std::function<HRESULT()>& fnWrite) {
  long cFaults = 0;
  WalkFaults(svc, fnWrite, [&](long n, HRESULT hr) {
    cFaults++;
    EXPECT_EQ(HexResult(hr), HexResult(hrExpected)) << "call " << n;
    EXPECT_EQ(PlatformOpenFiles(), cFiles);
    EXPECT_EQ(PlatformLiveBlocks(), cBlocks + 2);
  });
  return cFaults;
}

// A 1 x 1 frame whose pixel is 0 with a 256-colour table: 799 bytes.
TEST_F(GifWriteTest, OnePixelFile) {
  TestFrame fr;
  std::vector<RGBQUAD> colors = TestPalette();
  SetFormat(&fr, 1, 1, 8, colors);
  TempDir dir;
  ASSERT_EQ(WriteToFile(WriteGIF, dir / "a.gif", {0, 0, 0, 0}, &fr), AVIERR_OK);
  Bytes expected = {'G', 'I', 'F', '8', '7', 'a', 0x01, 0x00, 0x01, 0x00, 0xF7, 0x00, 0x00};
  for (const RGBQUAD& q : colors) expected.insert(expected.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
  expected.insert(expected.end(), {0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x07});
  expected.insert(expected.end(), {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00, 0x3B});
  ASSERT_EQ(expected.size(), 799u);
  EXPECT_EQ(ReadBytes(dir / "a.gif"), expected);
}

// The colour table: 16 colours and 240 black entries; with biClrUsed 0 the
// 256 entries of the format.
TEST_F(GifWriteTest, ColourTable) {
  TempDir dir;
  for (size_t n : {size_t{16}, size_t{256}}) {
    TestFrame fr;
    std::vector<RGBQUAD> colors = TestPalette(n);
    for (auto& q : colors) q.rgbRed = static_cast<BYTE>(q.rgbRed | 1);  // no entry black
    SetFormat(&fr, 2, 1, 8, colors);
    if (n == 256) static_cast<BITMAPINFOHEADER*>(fr.lpFormat)->biClrUsed = 0;
    ASSERT_EQ(WriteToFile(WriteGIF, dir / "c.gif", {0, 1, 0, 0}, &fr), AVIERR_OK);
    Bytes file = ReadBytes(dir / "c.gif");
    ASSERT_GT(file.size(), 13 + 768u);
    Bytes table(file.begin() + 13, file.begin() + 13 + 768);
    Bytes expected;
    for (const RGBQUAD& q : colors) expected.insert(expected.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
    expected.resize(768, 0);
    EXPECT_EQ(table, expected) << n;
  }
}

struct RefusalCase {
  std::string name;
  LONG width, height;
  WORD bitCount;
  DWORD compression;
  DWORD clrUsed;    // written into the header after the format is built
  LONG cbBitsLess;  // bytes fewer than the frame needs
};

class GifWriteRefusal : public PlatformTest, public ::testing::WithParamInterface<RefusalCase> {};

// Formats the writer cannot store: AVIERR_BADFORMAT, nothing written, the
// file closed.
TEST_P(GifWriteRefusal, LeavesEmptyFile) {
  const RefusalCase& c = GetParam();
  TestFrame fr;
  const size_t cColors = c.bitCount <= 8 ? (size_t{1} << c.bitCount) : 0;
  std::vector<RGBQUAD> colors = TestPalette(cColors > 256 ? 256 : cColors);
  if (c.clrUsed > 256) colors.resize(c.clrUsed);
  SetFormat(&fr, c.width, c.height, c.bitCount, colors);
  auto* pbi = static_cast<BITMAPINFOHEADER*>(fr.lpFormat);
  pbi->biCompression = c.compression;
  if (c.clrUsed != 0) pbi->biClrUsed = c.clrUsed;
  const LONG h = c.height < 0 ? -c.height : c.height;
  const size_t stride = ((static_cast<size_t>(c.width < 0 ? 0 : c.width) * c.bitCount + 31) & ~size_t{31}) / 8;
  Bytes bits(stride * h - static_cast<size_t>(c.cbBitsLess), 0);
  TempDir dir;
  EXPECT_EQ(HexResult(WriteToFile(WriteGIF, dir / "r.gif", bits, &fr)), HexResult(AVIERR_BADFORMAT));
  EXPECT_EQ(PlatformOpenFiles(), m_cFiles);
  EXPECT_TRUE(ReadBytes(dir / "r.gif").empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, GifWriteRefusal,
                         ::testing::Values(RefusalCase{"FourBits", 4, 4, 4, BI_RGB, 0, 0},
                                           RefusalCase{"TwentyFourBits", 4, 4, 24, BI_RGB, 0, 0},
                                           RefusalCase{"RunLength", 4, 4, 8, BI_RLE8, 0, 0},
                                           RefusalCase{"MoreThan256Colours", 4, 4, 8, BI_RGB, 300, 0},
                                           RefusalCase{"HeightZero", 4, 0, 8, BI_RGB, 0, 0},
                                           RefusalCase{"WidthZero", 0, 4, 8, BI_RGB, 0, 0},
                                           RefusalCase{"BitsShort", 4, 4, 8, BI_RGB, 0, 1},
                                           RefusalCase{"WiderThan16Bits", 65536, 1, 8, BI_RGB, 0, 0}),
                         [](const auto& info) { return info.param.name; });

// Frames written and read back: same size, palette and pixels; the screen
// and the image have the same size and the image sits at (0, 0).
TEST_F(GifWriteTest, ReadRoundTrips) {
  struct Case {
    Picture picture;
    int width, height;
  };
  std::vector<Case> cases;
  for (int w = 1; w <= 300; w += 7) cases.push_back({static_cast<Picture>(w % 4), w, 1 + w % 5});
  cases.push_back({Picture::kGradient, 320, 240});
  cases.push_back({Picture::kNoise, 257, 129});
  cases.push_back({Picture::kFlat, 300, 1});
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.picture) << " " << c.width << "x" << c.height);
    TestFrame fr;
    SetFormat(&fr, c.width, c.height, 8, TestPalette());
    const Bytes pixels = MakePicture(c.picture, c.width, c.height, static_cast<unsigned>(c.width));
    ASSERT_EQ(WriteToFile(WriteGIF, dir / "rt.gif", ToDIB(pixels, c.width, c.height), &fr), AVIERR_OK);
    const Bytes file = ReadBytes(dir / "rt.gif");
    ASSERT_GT(file.size(), 792u);
    EXPECT_EQ(Bytes(file.begin() + 6, file.begin() + 10), Bytes(file.begin() + 786, file.begin() + 790));
    EXPECT_EQ(Bytes(file.begin() + 782, file.begin() + 786), Bytes(4, 0));
    EXPECT_EQ(Bytes(file.end() - 2, file.end()), (Bytes{0x00, 0x3B}));
    TestFrame back;
    ASSERT_EQ(ReadFromFile(ReadGIF, dir / "rt.gif", &back), AVIERR_OK);
    EXPECT_EQ(back.bi().biWidth, c.width);
    EXPECT_EQ(back.bi().biHeight, c.height);
    EXPECT_EQ(back.bi().biClrUsed, 256u);
    EXPECT_EQ(FramePixelIndices(&back), pixels);
    EXPECT_EQ(0, std::memcmp(back.colors(), fr.colors(), 256 * sizeof(RGBQUAD)));
  }
}

// A top-down frame (negative height) is written as the same picture stored
// bottom-up is, byte for byte; its copy turned round fails as every other
// allocation does.
TEST_F(GifWriteTest, TopDownAsBottomUp) {
  const int width = 37, height = 23;
  const Bytes pixels = MakePicture(Picture::kNoise, width, height);
  const Bytes bottomUp = ToDIB(pixels, width, height);
  const size_t stride = bottomUp.size() / height;
  Bytes topDown(bottomUp.size());
  for (int r = 0; r < height; r++)
    std::memcpy(topDown.data() + r * stride, bottomUp.data() + (height - 1 - r) * stride, stride);
  TestFrame up, down;
  SetFormat(&up, width, height, 8, TestPalette());
  SetFormat(&down, width, -height, 8, TestPalette());
  TempDir dir;
  ASSERT_EQ(WriteToFile(WriteGIF, dir / "up.gif", bottomUp, &up), AVIERR_OK);
  ASSERT_EQ(WriteToFile(WriteGIF, dir / "down.gif", topDown, &down), AVIERR_OK);
  EXPECT_EQ(ReadBytes(dir / "down.gif"), ReadBytes(dir / "up.gif"));
  EXPECT_GT(WalkWriteFaults(SVC_ALLOC, AVIERR_MEMORY, m_cFiles, m_cBlocks,
                            [&] { return WriteToFile(WriteGIF, dir / "f.gif", topDown, &down); }),
            1);
}

// Failing writes and allocations: the right code, the file closed, no block
// left; the writer leaves the frame's buffers alone.
TEST_F(GifWriteTest, Faults) {
  TestFrame fr;
  SetFormat(&fr, 300, 200, 8, TestPalette());
  const Bytes pixels = MakePicture(Picture::kNoise, 300, 200);
  SetBits(&fr, ToDIB(pixels, 300, 200));
  TempDir dir;
  for (auto [svc, hrExpected] : {std::pair{SVC_WRITE, AVIERR_FILEWRITE}, std::pair{SVC_ALLOC, AVIERR_MEMORY}}) {
    EXPECT_GT(WalkWriteFaults(svc, hrExpected, m_cFiles, m_cBlocks,
                              [&] { return WriteToFile(WriteGIF, dir / "f.gif", ToDIB(pixels, 300, 200), &fr); }),
              0);
  }
  EXPECT_EQ(FramePixelIndices(&fr), pixels);
}

}  // namespace
