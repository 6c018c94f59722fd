// The PCX writer: the exact bytes of the encoding (pinned to the encoding
// as first written), the file around it, round trips through the reader,
// refusals and fault walks.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codecs/pcx/pcx.h"
#include "codecs/pcx/pcxline.h"
#include "codecs/pcx/pcxruns.h"
#include "pcxbuilder.h"

namespace {

using PcxWriteTest = PlatformTest;

// Writes a frame to a file and returns the file's bytes.
Bytes WritePcxBytes(CFrameBuffers* pfr, const Bytes& bits, HRESULT* phr = nullptr) {
  TempDir dir;
  HRESULT hr = WriteToFile(WritePCX, dir / "f.pcx", bits, pfr);
  if (phr) *phr = hr;
  return hr == AVIERR_OK ? ReadBytes(dir / "f.pcx") : Bytes{};
}

// The encoded scan lines of an 8-bit file (between header and block).
Bytes Body8(const Bytes& file) {
  if (file.size() < 128 + 769) return {};
  return Bytes(file.begin() + 128, file.end() - 769);
}

// One 8-bit row of the given bytes: the exact encoding.
TEST_F(PcxWriteTest, EncodesRuns) {
  struct Case {
    const char* name;
    Bytes line;
    Bytes encoded;
  } cases[] = {
      {"pair", {0x05, 0x05}, {0xC2, 0x05}},
      {"single_high", {0xC5}, {0xC1, 0xC5}},
      {"single_low", {0x3F}, {0x3F}},
      {"mixed", {0x01, 0xC0, 0xC0, 0x02}, {0x01, 0xC2, 0xC0, 0x02}},
      {"run_63", Repeat(0x07, 63), {0xFF, 0x07}},
      {"run_64", Repeat(0x07, 64), {0xFF, 0x07, 0x07}},
      {"run_64_high", Repeat(0xC7, 64), {0xFF, 0xC7, 0xC1, 0xC7}},
      {"run_130", Repeat(0x07, 130), {0xFF, 0x07, 0xFF, 0x07, 0xC4, 0x07}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFrame fr;
    const LONG w = static_cast<LONG>(c.line.size());
    SetFormat(&fr, w, 1, 8, Colors(256));
    Bytes bits = c.line;
    bits.resize((c.line.size() + 3) & ~size_t{3}, 0xAB);  // row padding is never encoded
    HRESULT hr;
    Bytes file = WritePcxBytes(&fr, bits, &hr);
    ASSERT_EQ(HexResult(hr), HexResult(AVIERR_OK));
    EXPECT_EQ(Body8(file), c.encoded);
  }
}

// The encoding as first written, byte for byte: at each byte, the equal
// bytes that follow it (at most 62 more) make a run; a lone byte of 0xC0
// and above goes as a run of one.
Bytes ReferenceEncoding(const Bytes& line) {
  Bytes out;
  size_t x = 0;
  while (x < line.size()) {
    size_t n = 0;
    while (x + n + 1 < line.size() && line[x + n + 1] == line[x + n] && n < 62) n++;
    if (n >= 1) {
      out.insert(out.end(), {static_cast<BYTE>(0xC0 | (n + 1)), line[x]});
      x += n + 1;
    } else {
      if (line[x] >= 0xC0) out.push_back(0xC1);
      out.push_back(line[x++]);
    }
  }
  return out;
}

// Whatever the writer's inner loop does, its lines are the reference's bytes:
// runs of every length around 63 and the 8-byte steps, literals of every
// value, line lengths around the steps.
TEST_F(PcxWriteTest, EncodingPinnedToReference) {
  unsigned seed = 3;
  auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
  for (int iCase = 0; iCase < 300; iCase++) {
    SCOPED_TRACE(iCase);
    Bytes line;
    const size_t cb = 1 + next() % 400;
    while (line.size() < cb) {
      const BYTE v = static_cast<BYTE>(next() % (iCase % 2 ? 256 : 4));
      const size_t n = next() % 3 == 0 ? 1 + next() % 140 : 1;
      line.insert(line.end(), std::min(n, cb - line.size()), v);
    }
    TestFrame fr;
    SetFormat(&fr, static_cast<LONG>(cb), 1, 8, Colors(256));
    Bytes bits = line;
    bits.resize((cb + 3) & ~size_t{3}, 0xAB);
    HRESULT hr;
    Bytes file = WritePcxBytes(&fr, bits, &hr);
    ASSERT_EQ(HexResult(hr), HexResult(AVIERR_OK));
    ASSERT_EQ(Body8(file), ReferenceEncoding(line));
  }
}

// Every line encoder (the portable ones, and the SSSE3 and AVX-512 ones
// where the processor has them) gives the reference's bytes and stores
// nothing past its room: runs of one and two (a photograph's planes), runs
// around 63 and crossing the encoders' 16- and 64-byte steps, long runs,
// values around 0xC0, lines of every length to 70 and odd ones past the
// steps.
TEST(PcxLineEncoders, AgreeWithReference) {
  struct ENCODER {
    const char* szName;
    PCXLINEENCODER pfn;
  };
  std::vector<ENCODER> encoders = {{"portable", EncodePCXLinePortable}, {"mostly singles", EncodePCXLineMostlySingles}};
  if (PCXLineEncoderSSSE3() != nullptr) encoders.push_back({"SSSE3", PCXLineEncoderSSSE3()});
  else std::printf("no SSSE3 here: the portable encoders only\n");
  if (PCXLineEncoderAVX512() != nullptr) encoders.push_back({"AVX-512", PCXLineEncoderAVX512()});
  else std::printf("no AVX-512 here: its encoder is not tried\n");
  unsigned seed = 21;
  auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
  // Run lengths: short, about the piece limit, long.
  const unsigned rgcMaxRun[] = {2, 3, 70, 200, 1};
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 70; n++) lengths.push_back(n);
  for (size_t n : {127, 128, 129, 191, 193, 255, 1001, 1921}) lengths.push_back(n);
  for (size_t cb : lengths)
    for (int iKind = 0; iKind < 10; iKind++) {
      SCOPED_TRACE(::testing::Message() << cb << " bytes, kind " << iKind);
      Bytes line;
      const unsigned cMaxRun = rgcMaxRun[iKind % 5];
      while (line.size() < cb) {
        // Values near 0xC0 half the time, any value the rest.
        const BYTE v = static_cast<BYTE>(iKind < 5 ? 0xBE + next() % 4 : next() % 256);
        const unsigned cRun = cMaxRun > 3 && next() % 2 ? 60 + next() % 8 : 1 + next() % cMaxRun;
        line.insert(line.end(), std::min<size_t>(cRun, cb - line.size()), v);
      }
      const Bytes want = ReferenceEncoding(line);
      for (const ENCODER& e : encoders) {
        SCOPED_TRACE(e.szName);
        Bytes out(2 * cb + kPCXLineSlack + 8, 0x5A);
        const DWORD cbOut = e.pfn(line.data(), static_cast<UINT>(cb), out.data());
        ASSERT_EQ(Bytes(out.begin(), out.begin() + cbOut), want);
        for (size_t i = 2 * cb + kPCXLineSlack; i < out.size(); i++) ASSERT_EQ(out[i], 0x5A) << i;
      }
    }
}

// The writer's run starts, found with SSE2 on x86-64, are those of the
// portable arithmetic and of a byte-by-byte look: on runs of every length
// from 1 to 20 and values around 0x80 and 0xC0, at every alignment.
TEST_F(PcxWriteTest, RunStartsVectorAndPortableAgree) {
  unsigned seed = 11;
  auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
  for (int iCase = 0; iCase < 200; iCase++) {
    SCOPED_TRACE(iCase);
    Bytes line;
    while (line.size() < 64 + 17) {
      const BYTE v = static_cast<BYTE>(iCase % 2 ? next() : 0x7E + next() % 4 + (next() % 2) * 0x40);
      line.insert(line.end(), 1 + next() % (iCase % 5 == 0 ? 20 : 3), v);
    }
    for (size_t off = 1; off <= 16; off++) {
      const BYTE* pb = line.data() + off;
      std::uint64_t qwWant = 0;
      for (int j = 0; j < 64; j++)
        if (pb[j] != pb[j - 1]) qwWant |= std::uint64_t{1} << j;
      ASSERT_EQ(PCXRunStarts64Portable(pb), qwWant);
      ASSERT_EQ(PCXRunStarts64(pb), qwWant);
    }
  }
}

// 24-bit frames too: each row's red, green and blue lines are the
// reference's bytes, on noise of few and of many values with runs, smooth
// shading, widths 1 to 70 (about the plane split's 16- and 64-pixel steps)
// and lines of hundreds of bytes.
TEST_F(PcxWriteTest, EncodingPinnedToReference24) {
  unsigned seed = 5;
  auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
  for (int iCase = 0; iCase < 150; iCase++) {
    SCOPED_TRACE(iCase);
    const int w = iCase < 70 ? iCase + 1 : 100 + static_cast<int>(next() % 700), h = 3;
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    Bytes bits(stride * h, 0xAB);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        for (int k = 0; k < 3; k++) {
          BYTE v;
          switch (iCase % 3) {
            case 0: v = static_cast<BYTE>(next() % 3 == 0 ? 0xC5 : 7); break;
            case 1: v = static_cast<BYTE>(next() % 256); break;
            default: v = static_cast<BYTE>((x * (k + 1)) / 3 + y * 50 + next() % 2); break;
          }
          if (x > 0 && next() % 4 == 0) v = bits[y * stride + 3 * (x - 1) + k];
          bits[y * stride + 3 * x + k] = v;
        }
    TestFrame fr;
    SetFormat(&fr, w, h, 24, {});
    HRESULT hr;
    Bytes file = WritePcxBytes(&fr, bits, &hr);
    ASSERT_EQ(HexResult(hr), HexResult(AVIERR_OK));
    Bytes expected;
    for (int y = h - 1; y >= 0; y--)
      for (int k = 2; k >= 0; k--) {
        Bytes line;
        for (int x = 0; x < w; x++) line.push_back(bits[y * stride + 3 * x + k]);
        const Bytes enc = ReferenceEncoding(line);
        expected.insert(expected.end(), enc.begin(), enc.end());
      }
    ASSERT_EQ(Bytes(file.begin() + 128, file.end()), expected);
  }
}

// The header of an 8-bit frame 5 pixels wide, its lines (top first, each
// exactly 5 bytes, no run from one line into the next) and the palette
// block of 16 colours and 240 zero entries.
TEST_F(PcxWriteTest, WritesEightBitFile) {
  Colors colors;
  for (int k = 0; k < 16; k++) colors.push_back(RGBQUAD{BYTE(k), BYTE(2 * k), BYTE(3 * k), 0});
  TestFrame fr;
  SetFormat(&fr, 5, 2, 8, colors);
  // Bottom row 9 9 9 9 9, top row 1 2 3 9 9; padding bytes 0xAB.
  const Bytes bits = {9, 9, 9, 9, 9, 0xAB, 0xAB, 0xAB, 1, 2, 3, 9, 9, 0xAB, 0xAB, 0xAB};
  HRESULT hr;
  Bytes file = WritePcxBytes(&fr, bits, &hr);
  ASSERT_EQ(hr, AVIERR_OK);
  Bytes header(128, 0);
  header[0] = 0x0A, header[1] = 5, header[2] = 1, header[3] = 8;
  header[8] = 4, header[10] = 1;  // Xmax 4, Ymax 1
  header[65] = 1;                 // planes
  header[66] = 5;                 // bytes per line: the width, odd
  header[68] = 1;                 // palette information
  ASSERT_EQ(file.size(), 128u + 5 + 2 + 769);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 128), header);
  EXPECT_EQ(Body8(file), (Bytes{1, 2, 3, 0xC2, 9, 0xC5, 9}));
  Bytes block{0x0C};
  for (int k = 0; k < 16; k++) block.insert(block.end(), {BYTE(3 * k), BYTE(2 * k), BYTE(k)});
  block.resize(769, 0);
  EXPECT_EQ(Bytes(file.end() - 769, file.end()), block);

  // Read back: the same pixels, 256 entries, the frame's colours first.
  TestFrame back;
  ASSERT_EQ(ReadFromBytes(ReadPCX, file, &back), AVIERR_OK);
  EXPECT_EQ(back.bi().biClrUsed, 256u);
  SetBits(&fr, bits);
  EXPECT_EQ(FramePixelsRGB(&back), FramePixelsRGB(&fr));
  EXPECT_EQ(std::memcmp(back.colors(), colors.data(), 4 * 16), 0);
  for (int k = 16; k < 256; k++) EXPECT_EQ(back.colors()[k].rgbRed | back.colors()[k].rgbGreen | back.colors()[k].rgbBlue, 0);
}

// A 24-bit frame: DIB bytes 0x30 0x20 0x10 go to the red, green and blue
// plane lines as 0x10, 0x20, 0x30, each plane encoded by itself (no run from
// one plane into the next even where the bytes are equal).
TEST_F(PcxWriteTest, WritesRgbPlanes) {
  TestFrame fr;
  SetFormat(&fr, 2, 1, 24);
  const Bytes bits = {0x30, 0x20, 0x10, 0x09, 0x09, 0x09, 0, 0};
  HRESULT hr;
  Bytes file = WritePcxBytes(&fr, bits, &hr);
  ASSERT_EQ(hr, AVIERR_OK);
  EXPECT_EQ(file[65], 3);
  EXPECT_EQ(file[66], 2);
  EXPECT_EQ(file[68], 0);
  EXPECT_EQ(Bytes(file.begin() + 128, file.end()), (Bytes{0x10, 0x09, 0x20, 0x09, 0x30, 0x09}));
  // Equal bytes across the planes stay apart.
  const Bytes grey = {0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0, 0};
  file = WritePcxBytes(&fr, grey, &hr);
  ASSERT_EQ(hr, AVIERR_OK);
  EXPECT_EQ(Bytes(file.begin() + 128, file.end()), (Bytes{0xC2, 0x09, 0xC2, 0x09, 0xC2, 0x09}));
}

// Frames of every depth the writer takes, odd widths and top-down ones,
// read back to the same pixels.
TEST_F(PcxWriteTest, RoundTrips) {
  struct Case {
    const char* name;
    LONG w, h;
    WORD bits;
    DWORD cColors;
  } cases[] = {{"8_odd", 13, 7, 8, 256}, {"8_few_colors", 3, 2, 8, 5}, {"24_odd", 13, 7, 24, 0},
               {"24_wide", 301, 3, 24, 0}, {"8_top_down", 5, -3, 8, 256}, {"24_top_down", 5, -3, 24, 0},
               // The header's 16-bit fields at their largest.
               {"8_widest", 65535, 1, 8, 256}, {"24_widest", 65535, 2, 24, 0}, {"8_tallest", 1, 65535, 8, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Colors colors;
    for (DWORD k = 0; k < c.cColors; k++) colors.push_back(RGBQUAD{BYTE(k * 7), BYTE(k * 13), BYTE(255 - k), 0});
    TestFrame fr;
    SetFormat(&fr, c.w, c.h, c.bits, colors);
    const LONG h = c.h < 0 ? -c.h : c.h;
    DWORD stride, image;
    ASSERT_EQ(DIBSizes(c.w, h, c.bits, &stride, &image), AVIERR_OK);
    Bytes bits(image);
    for (size_t i = 0; i < bits.size(); i++)
      bits[i] = static_cast<BYTE>(c.cColors ? (i * 7 + i / stride) % c.cColors : (i * 31 + i / 5) & 0xFF);
    HRESULT hr;
    Bytes file = WritePcxBytes(&fr, bits, &hr);
    ASSERT_EQ(HexResult(hr), HexResult(AVIERR_OK));

    // Expected pixels, top row first, from the frame as given.
    TestFrame want;
    SetFormat(&want, c.w, h, c.bits, colors);
    Bytes bottomUp = bits;
    if (c.h < 0)
      for (LONG r = 0; r < h; r++)
        std::memcpy(bottomUp.data() + r * stride, bits.data() + (h - 1 - r) * stride, stride);
    SetBits(&want, bottomUp);
    TestFrame back;
    ASSERT_EQ(ReadFromBytes(ReadPCX, file, &back), AVIERR_OK);
    EXPECT_EQ(back.bi().biHeight, h);
    EXPECT_EQ(FramePixelsRGB(&back), FramePixelsRGB(&want));
  }
}

// A colour count above 256 gives the first 256 entries.
TEST_F(PcxWriteTest, WritesAtMost256Colors) {
  Colors colors;
  for (int k = 0; k < 300; k++) colors.push_back(RGBQUAD{BYTE(k), BYTE(k + 1), BYTE(k + 2), 0});
  TestFrame fr;
  SetFormat(&fr, 1, 1, 8, colors);
  HRESULT hr;
  Bytes file = WritePcxBytes(&fr, {255, 0, 0, 0}, &hr);
  ASSERT_EQ(hr, AVIERR_OK);
  ASSERT_EQ(file.size(), 128u + 2 + 769);
  EXPECT_EQ(file[file.size() - 769], 0x0C);
  EXPECT_EQ(Bytes(file.end() - 3, file.end()), (Bytes{BYTE(255 + 2), BYTE(255 + 1), 255}));
}

// Formats the writer cannot store, and bits or formats too short for the
// frame they describe: AVIERR_BADFORMAT, the file closed.
TEST_F(PcxWriteTest, WriterRefusals) {
  struct Case {
    const char* name;
    LONG w, h;
    WORD bits;
    DWORD cColors;
    DWORD compression;
    LONG cbBitsLess;  // bytes fewer than the frame needs
  } cases[] = {
      {"1_bit", 8, 1, 1, 2, BI_RGB, 0},         {"4_bit", 8, 1, 4, 16, BI_RGB, 0},
      {"16_bit", 8, 1, 16, 0, BI_RGB, 0},       {"32_bit", 8, 1, 32, 0, BI_RGB, 0},
      {"rle8", 8, 1, 8, 256, BI_RLE8, 0},       {"bitfields_24", 8, 1, 24, 0, BI_BITFIELDS, 0},
      {"width_65536", 65536, 1, 8, 256, BI_RGB, 0}, {"height_65536", 1, 65536, 8, 256, BI_RGB, 0},
      {"bits_short", 8, 2, 8, 256, BI_RGB, 1},  {"colors_missing", 8, 1, 8, 0, BI_RGB, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFrame fr;
    SetFormat(&fr, c.w, c.h, c.bits, Colors(c.cColors));
    FrameHeader(&fr)->biCompression = c.compression;
    DWORD stride, image = 0;
    DIBSizes(c.w, c.h, c.bits, &stride, &image);
    HRESULT hr;
    WritePcxBytes(&fr, Bytes(image - c.cbBitsLess), &hr);
    EXPECT_EQ(HexResult(hr), HexResult(AVIERR_BADFORMAT));
    EXPECT_EQ(PlatformOpenFiles(), m_cFiles);
  }
}

// The bit count is looked at before anything is allocated, as the format
// check a host asks without writing decides it: without memory a 32-bit
// frame still gets AVIERR_BADFORMAT.
TEST_F(PcxWriteTest, BitCountBeforeMemory) {
  TestFrame fr;
  SetFormat(&fr, 2, 1, 32);
  PlatformFailNth(SVC_ALLOC, 1);
  HRESULT hr;
  WritePcxBytes(&fr, Bytes(8), &hr);
  EXPECT_EQ(HexResult(hr), HexResult(AVIERR_BADFORMAT));
}

// Every failing allocation, write, open and flush: the right code, the file
// closed, the buffers released.
TEST_F(PcxWriteTest, WriterFaultWalks) {
  for (WORD bitCount : {8, 24}) {
    for (PLATFORMSERVICE svc : {SVC_ALLOC, SVC_WRITE, SVC_OPEN, SVC_FLUSH}) {
      SCOPED_TRACE(testing::Message() << bitCount << " bits, service " << svc);
      TestFrame fr;
      SetFormat(&fr, 9, 3, bitCount, bitCount == 8 ? Colors(256) : Colors{});
      DWORD stride, image;
      ASSERT_EQ(DIBSizes(9, 3, bitCount, &stride, &image), AVIERR_OK);
      const Bytes bits(image, 0x42);
      const long cBlocks = PlatformLiveBlocks();
      TempDir dir;
      WalkFaults(
          svc, [&] { return WriteToFile(WritePCX, dir / "f.pcx", bits, &fr); },
          [&](long n, HRESULT hr) {
            SCOPED_TRACE(n);
            EXPECT_EQ(PlatformOpenFiles(), m_cFiles);
            EXPECT_EQ(PlatformLiveBlocks(), cBlocks);
            HRESULT want = svc == SVC_ALLOC ? AVIERR_MEMORY : svc == SVC_OPEN ? AVIERR_FILEOPEN : AVIERR_FILEWRITE;
            EXPECT_EQ(HexResult(hr), HexResult(want));
          });
    }
  }
}

}  // namespace
