// WriteTIFF: the exact files it writes for small frames, its refusals, the
// round trip through ReadTIFF, and fault walks.
#include <cstring>

#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiffbuilder.h"

namespace {

using TiffWriteTest = PlatformTest;


struct Entry {
  WORD tag, type;
  DWORD count, value;
};

Bytes Directory(const std::vector<Entry>& entries) {
  Bytes out = Le16(static_cast<DWORD>(entries.size()));
  for (const Entry& e : entries) out = Cat({out, Le16(e.tag), Le16(e.type), Le32(e.count), Le32(e.value)});
  return Cat({out, Le32(0)});
}

// The component block of a colour map: value i = c(i) x 256 for i below n.
Bytes MapBlock(const std::vector<RGBQUAD>& colors, BYTE RGBQUAD::*component) {
  Bytes out;
  for (int i = 0; i < 256; i++) out = Cat({out, Le16(i < int(colors.size()) ? DWORD(colors[i].*component) << 8 : 0)});
  return out;
}

std::vector<RGBQUAD> Palette(int n) {
  std::vector<RGBQUAD> colors;
  for (int i = 0; i < n; i++) colors.push_back({BYTE(i), BYTE(255 - i), BYTE(i * 3), 0});
  return colors;
}

// A frame of 3 x 2 pixels at 8 bits: the colour map at 8, the rows at 1544
// (top row first, 3 bytes each), the directory at 1550, 1688 bytes in all.
TEST_F(TiffWriteTest, Palette8Exact) {
  TempDir dir;
  TestFrame f;
  std::vector<RGBQUAD> colors = Palette(256);
  colors[5] = {255, 255, 255, 0};  // white: 65280 in each block
  SetFormat(&f, 3, 2, 8, colors);
  // DIB rows bottom first, padded to 4 bytes.
  const Bytes bits = {4, 5, 6, 0xEE, 1, 2, 3, 0xEE};
  ASSERT_EQ(WriteToFile(WriteTIFF, dir / "a.tif", bits, &f), AVIERR_OK);
  const Bytes file = ReadBytes(dir / "a.tif");
  const Bytes expected = Cat({
      {'I', 'I', 42, 0}, Le32(1550),
      MapBlock(colors, &RGBQUAD::rgbRed), MapBlock(colors, &RGBQUAD::rgbGreen), MapBlock(colors, &RGBQUAD::rgbBlue),
      {1, 2, 3, 4, 5, 6},
      Directory({{254, 3, 1, 0}, {256, 3, 1, 3}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 3},
                 {273, 4, 1, 1544}, {278, 4, 1, 2}, {279, 4, 1, 6}, {284, 3, 1, 1}, {320, 3, 768, 8}}),
  });
  ASSERT_EQ(file.size(), 1688u);
  EXPECT_EQ(file, expected);
  EXPECT_EQ(Bytes(file.begin() + 8 + 10, file.begin() + 8 + 12), Le16(65280));
}

// A 24-bit frame of 1 x 1: BitsPerSample 8, 8, 8 at 8, the pixel at 14 as
// R, G, B, the directory at the odd offset 17, 155 bytes in all.
TEST_F(TiffWriteTest, Rgb24Exact) {
  TempDir dir;
  TestFrame f;
  SetFormat(&f, 1, 1, 24);
  ASSERT_EQ(WriteToFile(WriteTIFF, dir / "a.tif", {0x30, 0x20, 0x10, 0xEE}, &f), AVIERR_OK);
  const Bytes file = ReadBytes(dir / "a.tif");
  const Bytes expected = Cat({
      {'I', 'I', 42, 0}, Le32(17), Le16(8), Le16(8), Le16(8), {0x10, 0x20, 0x30},
      Directory({{254, 3, 1, 0}, {256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 3, 8}, {259, 3, 1, 1}, {262, 3, 1, 2},
                 {273, 4, 1, 14}, {277, 3, 1, 3}, {278, 4, 1, 1}, {279, 4, 1, 3}, {284, 3, 1, 1}}),
  });
  ASSERT_EQ(file.size(), 155u);
  EXPECT_EQ(file, expected);
}

// The colour count: biClrUsed 16 writes 16 colours and zeros after; 0
// writes 256 and is stored back as 256.
TEST_F(TiffWriteTest, ColorMapsOf16And256) {
  TempDir dir;
  for (int n : {16, 0}) {
    TestFrame f;
    std::vector<RGBQUAD> colors = Palette(n == 0 ? 256 : n);
    SetFormat(&f, 2, 1, 8, colors);
    if (n == 0) FrameHeader(&f)->biClrUsed = 0;
    ASSERT_EQ(WriteToFile(WriteTIFF, dir / "a.tif", {1, 15, 0, 0}, &f), AVIERR_OK);
    EXPECT_EQ(f.bi().biClrUsed, n == 0 ? 256u : 16u);
    const Bytes file = ReadBytes(dir / "a.tif");
    ASSERT_EQ(file.size(), 8u + 1536 + 2 + 138);
    EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 8 + 512), MapBlock(colors, &RGBQUAD::rgbRed));
    EXPECT_EQ(Bytes(file.begin() + 520, file.begin() + 1032), MapBlock(colors, &RGBQUAD::rgbGreen));
    EXPECT_EQ(Bytes(file.begin() + 1032, file.begin() + 1544), MapBlock(colors, &RGBQUAD::rgbBlue));
  }
}

// The colour table starts biSize bytes into the format: a 108-byte header
// keeps its colours.
TEST_F(TiffWriteTest, ColorTableAfterLongerHeader) {
  TempDir dir;
  TestFrame f;
  const std::vector<RGBQUAD> colors = Palette(4);
  const DWORD cbFormat = 108 + 4 * 4;
  ASSERT_EQ(GrowFrameBuffer(&f.lpFormat, &f.cbFormatBuffer, cbFormat), AVIERR_OK);
  f.cbFormat = cbFormat;
  std::memset(f.lpFormat, 0xCC, cbFormat);
  BITMAPINFOHEADER bi{108, 2, 1, 1, 8, BI_RGB, 4, 0, 0, 4, 0};
  std::memcpy(f.lpFormat, &bi, sizeof(bi));
  std::memcpy(static_cast<BYTE*>(f.lpFormat) + 108, colors.data(), 16);
  ASSERT_EQ(WriteToFile(WriteTIFF, dir / "a.tif", {3, 1, 0, 0}, &f), AVIERR_OK);
  TestFrame back;
  ASSERT_EQ(ReadFromFile(ReadTIFF, dir / "a.tif", &back), AVIERR_OK);
  EXPECT_EQ(FramePixelsRGB(&back), (Bytes{9, 252, 3, 3, 254, 1}));
}

// Refusals: the code, and what the file holds afterwards.
TEST_F(TiffWriteTest, Refusals) {
  struct Case {
    const char* name;
    LONG width, height;
    WORD bitCount;
    DWORD compression, clrUsed;
    int cbBitsLess;       // bits this much shorter than the frame needs
    size_t cbFileAfter;   // bytes the file holds afterwards
  } cases[] = {
      {"FourBits", 2, 2, 4, BI_RGB, 16, 0, 0},       // refused before a byte is written
      {"SixteenBits", 2, 2, 16, BI_RGB, 0, 0, 0},
      {"Rle8", 2, 2, 8, BI_RLE8, 256, 0, 0},         // nothing written
      {"ClrUsed300", 2, 2, 8, BI_RGB, 300, 0, 0},
      {"BitsShort", 2, 2, 8, BI_RGB, 256, 1, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    TestFrame f;
    SetFormat(&f, c.width, c.height, c.bitCount, Palette(static_cast<int>(c.clrUsed)));
    FrameHeader(&f)->biCompression = c.compression;
    DWORD cbStride, cbImage;
    ASSERT_EQ(DIBSizes(c.width, std::abs(c.height), c.bitCount, &cbStride, &cbImage), AVIERR_OK);
    const std::string path = dir / (std::string(c.name) + ".tif");
    EXPECT_EQ(HexResult(WriteToFile(WriteTIFF, path, Bytes(cbImage - c.cbBitsLess, 7), &f)),
              HexResult(AVIERR_BADFORMAT))
        << c.name;
    const Bytes file = ReadBytes(path);
    EXPECT_EQ(file.size(), c.cbFileAfter) << c.name;
  }
}

// A top-down frame (negative height) is written as the same picture stored
// bottom-up is, byte for byte.
TEST_F(TiffWriteTest, TopDownAsBottomUp) {
  TempDir dir;
  for (WORD bits : {8, 24}) {
    const LONG width = 5, height = 3;
    const std::vector<RGBQUAD> colors = bits == 8 ? Palette(200) : std::vector<RGBQUAD>{};
    TestFrame up, down;
    SetFormat(&up, width, height, bits, colors);
    SetFormat(&down, width, -height, bits, colors);
    DWORD cbStride, cbImage;
    ASSERT_EQ(DIBSizes(width, height, bits, &cbStride, &cbImage), AVIERR_OK);
    Bytes data(cbImage), reversed(cbImage);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<BYTE>((i * 37 + 11) % 200);
    for (LONG r = 0; r < height; r++)
      std::memcpy(reversed.data() + r * cbStride, data.data() + (height - 1 - r) * cbStride, cbStride);
    ASSERT_EQ(WriteToFile(WriteTIFF, dir / "up.tif", data, &up), AVIERR_OK);
    ASSERT_EQ(WriteToFile(WriteTIFF, dir / "down.tif", reversed, &down), AVIERR_OK) << bits;
    EXPECT_EQ(ReadBytes(dir / "down.tif"), ReadBytes(dir / "up.tif")) << bits << " bits";
  }
}

// Every frame written reads back to the same size, depth, colours and pixels.
TEST_F(TiffWriteTest, RoundTrip) {
  TempDir dir;
  for (WORD bits : {8, 24}) {
    for (LONG width : {1, 3, 5, 33}) {
      const LONG height = 7;
      TestFrame f;
      SetFormat(&f, width, height, bits, bits == 8 ? Palette(200) : std::vector<RGBQUAD>{});
      Bytes data(f.bi().biSizeImage);
      for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<BYTE>((i * 37 + width) % 200);
      ASSERT_EQ(WriteToFile(WriteTIFF, dir / "a.tif", data, &f), AVIERR_OK);
      SetBits(&f, data);
      TestFrame back;
      ASSERT_EQ(ReadFromFile(ReadTIFF, dir / "a.tif", &back), AVIERR_OK);
      EXPECT_EQ(back.bi().biWidth, width);
      EXPECT_EQ(back.bi().biHeight, height);
      EXPECT_EQ(back.bi().biBitCount, bits);
      EXPECT_EQ(FramePixelsRGB(&back), FramePixelsRGB(&f)) << bits << " bits, width " << width;
      if (bits == 8) {
        EXPECT_EQ(std::memcmp(back.colors(), f.colors(), 4 * 200), 0);
      }
    }
  }
}

// Faults in every service the writer calls: the right code, the file
// closed by the writer, nothing leaked.
TEST_F(TiffWriteTest, FaultWalks) {
  TempDir dir;
  for (WORD bits : {8, 24}) {
    const struct {
      PLATFORMSERVICE svc;
      HRESULT hr;
    } walks[] = {{SVC_ALLOC, AVIERR_MEMORY}, {SVC_WRITE, AVIERR_FILEWRITE}, {SVC_SEEK, AVIERR_FILEWRITE},
                 {SVC_OPEN, AVIERR_FILEOPEN}, {SVC_FLUSH, AVIERR_FILEWRITE}};
    for (const auto& w : walks) {
      TestFrame f;
      SetFormat(&f, 3, 2, bits, bits == 8 ? Palette(256) : std::vector<RGBQUAD>{});
      const Bytes data(f.bi().biSizeImage, 1);
      const long cBlocks = PlatformLiveBlocks();
      long cFaults = 0;
      WalkFaults(
          w.svc, [&] { return WriteToFile(WriteTIFF, dir / "a.tif", data, &f); },
          [&](long n, HRESULT hr) {
            cFaults++;
            EXPECT_EQ(HexResult(hr), HexResult(w.hr)) << bits << " bits, fault " << n << " of service " << w.svc;
            EXPECT_EQ(PlatformOpenFiles(), m_cFiles);
            EXPECT_EQ(PlatformLiveBlocks(), cBlocks);
          });
      EXPECT_GT(cFaults, 0);
    }
  }
}

}  // namespace
