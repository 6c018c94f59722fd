// Bitmap files: the header forms the reader takes, what it refuses, and
// what the writer makes.
#include <cstring>

#include "frames/bmp.h"
#include "support/testsupport.h"

namespace {

// A core-header file: 4 bits, 16 triplets (b, g, r) = (i, 2i, 3i), 3 x 2.
Bytes CoreHeaderFile() {
  Bytes f(14 + 12);
  f[0] = 'B';
  f[1] = 'M';
  PutLe32(&f, 14, 12);  // bcSize
  PutLe16(&f, 18, 3);   // bcWidth
  PutLe16(&f, 20, 2);   // bcHeight
  PutLe16(&f, 22, 1);   // bcPlanes
  PutLe16(&f, 24, 4);   // bcBitCount
  for (int i = 0; i < 16; i++) f.insert(f.end(), {BYTE(i), BYTE(2 * i), BYTE(3 * i)});
  f.insert(f.end(), {0x01, 0x20, 0, 0, 0xFE, 0xD0, 0, 0});
  return f;
}

Bytes Grey8File(LONG w, LONG h) {
  std::vector<RGBQUAD> grey(256);
  for (int i = 0; i < 256; i++) grey[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  std::vector<Bytes> rows;
  for (LONG y = 0; y < h; y++) {
    Bytes row;
    for (LONG x = 0; x < w; x++) row.push_back(BYTE(x * 16 + y));
    rows.push_back(row);
  }
  return MakeBMPFile(w, h, 8, grey, PadRowsBottomUp(rows));
}

}  // namespace

class BMPTest : public PlatformTest {};

TEST_F(BMPTest, CoreHeaderBecomesInfoHeaderWithQuads) {
  TestFrame fr;
  ASSERT_EQ(ReadFromBytes(ReadBMP, CoreHeaderFile(), &fr), AVIERR_OK);
  EXPECT_EQ(fr.cbFormat, 104u);
  EXPECT_EQ(fr.bi().biSize, 40u);
  EXPECT_EQ(fr.bi().biClrUsed, 16u);
  EXPECT_EQ(fr.bi().biSizeImage, 8u);
  EXPECT_EQ(fr.colors()[5].rgbBlue, 5);
  EXPECT_EQ(fr.colors()[5].rgbGreen, 10);
  EXPECT_EQ(fr.colors()[5].rgbRed, 15);
  EXPECT_EQ(fr.colors()[5].rgbReserved, 0);
  EXPECT_EQ(fr.cbData, 8u);
  ASSERT_EQ(ExpandTo8Bits(&fr), AVIERR_OK);
  EXPECT_EQ(FramePixelIndices(&fr), (Bytes{15, 14, 13, 0, 1, 2}));
}

TEST_F(BMPTest, ReaderCases) {
  struct Row {
    const char* name;
    std::function<Bytes()> make;
    HRESULT hr;
    DWORD cbFormat;
    DWORD cbData;
  };
  const Row rows[] = {
      {"24-bit, no table", [] { return MakeBMPFile(2, 2, 24, {}, Bytes(16, 7)); }, AVIERR_OK, 40, 16},
      {"biSizeImage 0 is filled in",
       [] {
         Bytes f = MakeBMPFile(3, 2, 24, {}, Bytes(24, 7));
         PutLe32(&f, 34, 0);
         return f;
       },
       AVIERR_OK, 40, 24},
      {"108-byte header kept",
       [] {
         Bytes f = MakeBMPFile(1, 1, 8, {{1, 2, 3, 0}, {4, 5, 6, 0}}, {9, 0, 0, 0});
         PutLe32(&f, 14, 108);
         f.insert(f.begin() + 54, 68, 0xAB);
         return f;
       },
       AVIERR_OK, 108 + 8, 4},
      {"bits where bfOffBits says",
       [] {
         Bytes f = MakeBMPFile(1, 1, 24, {}, {1, 2, 3, 0});
         f.insert(f.begin() + 54, 10, 0xCC);
         PutLe32(&f, 10, 64);
         return f;
       },
       AVIERR_OK, 40, 4},
      {"bit fields keep their masks",
       [] {
         Bytes f = MakeBMPFile(1, 1, 32, {}, {1, 2, 3, 4});
         PutLe32(&f, 30, BI_BITFIELDS);
         f.insert(f.begin() + 54, {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0});
         return f;
       },
       AVIERR_OK, 52, 4},
      {"8-bit run-length passed on",
       [] {
         Bytes f = MakeBMPFile(4, 1, 8, std::vector<RGBQUAD>(256), {4, 9, 0, 1});
         PutLe32(&f, 30, BI_RLE8);
         PutLe32(&f, 46, 0);  // biClrUsed 0: 256 colours
         return f;
       },
       AVIERR_OK, 40 + 1024, 4},
      {"biSize 20", [] {
         Bytes f = MakeBMPFile(1, 1, 24, {}, {1, 2, 3, 0});
         PutLe32(&f, 14, 20);
         return f;
       }, AVIERR_BADFORMAT, 0, 0},
      {"30 bytes", [] {
         Bytes f = MakeBMPFile(1, 1, 24, {}, {});
         f.resize(30);
         return f;
       },
       AVIERR_FILEREAD, 0, 0},
      {"biSizeImage short of the rows",
       [] {
         Bytes f = MakeBMPFile(4, 4, 24, {}, Bytes(48, 0));
         PutLe32(&f, 34, 47);
         return f;
       },
       AVIERR_BADFORMAT, 0, 0},
      {"more colours than 4 bits index", [] { return MakeBMPFile(1, 1, 4, std::vector<RGBQUAD>(17), {0, 0, 0, 0}); },
       AVIERR_BADFORMAT, 0, 0},
      {"bits cut short", [] {
         Bytes f = MakeBMPFile(4, 4, 24, {}, Bytes(48, 0));
         f.resize(f.size() - 1);
         return f;
       }, AVIERR_FILEREAD, 0, 0},
      {"palette cut short", [] {
         Bytes f = MakeBMPFile(1, 1, 8, std::vector<RGBQUAD>(256), {});
         f.resize(500);
         return f;
       }, AVIERR_FILEREAD, 0, 0},
      {"huge declared sizes", [] {
         Bytes f = MakeBMPFile(1, 1, 8, {}, {0, 0, 0, 0});
         PutLe32(&f, 30, BI_RLE8);
         PutLe32(&f, 34, 0x7FFFFFF0);
         return f;
       }, AVIERR_FILEREAD, 0, 0},
      {"top-down rows", [] { return MakeBMPFile(1, -1, 24, {}, {1, 2, 3, 0}); }, AVIERR_BADFORMAT, 0, 0},
  };
  for (const Row& r : rows) {
    TestFrame fr;
    EXPECT_EQ(ReadFromBytes(ReadBMP, r.make(), &fr), r.hr) << r.name;
    if (r.hr != AVIERR_OK) continue;
    EXPECT_EQ(fr.cbFormat, r.cbFormat) << r.name;
    EXPECT_EQ(fr.cbData, r.cbData) << r.name;
    EXPECT_EQ(fr.bi().biSizeImage, fr.cbData) << r.name;
  }
}

TEST_F(BMPTest, LaterBitsAreTakenFromTheirOffset) {
  Bytes f = MakeBMPFile(1, 1, 24, {}, {1, 2, 3, 0});
  f.insert(f.begin() + 54, 10, 0xCC);
  PutLe32(&f, 10, 64);
  TestFrame fr;
  ASSERT_EQ(ReadFromBytes(ReadBMP, f, &fr), AVIERR_OK);
  EXPECT_EQ(Bytes(fr.bits(), fr.bits() + 4), (Bytes{1, 2, 3, 0}));
}

TEST_F(BMPTest, WriterMakesHeaderFormatBits) {
  TestFrame fr;
  std::vector<RGBQUAD> colors(256, {1, 2, 3, 0});
  SetFormat(&fr, 100, 100, 8, colors);
  Bytes bits(10000, 0x42);
  TempDir dir;
  ASSERT_EQ(WriteToFile(WriteBMP, dir / "a.bmp", bits, &fr), AVIERR_OK);
  Bytes f = ReadBytes(dir / "a.bmp");
  ASSERT_EQ(f.size(), 14u + 1064 + 10000);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(f[2] | f[3] << 8 | f[4] << 16, 11078);
  EXPECT_EQ(f[10] | f[11] << 8, 1078);
  EXPECT_EQ(std::memcmp(f.data() + 14, fr.lpFormat, 1064), 0);

  TestFrame back;
  ASSERT_EQ(ReadFromFile(ReadBMP, dir / "a.bmp", &back), AVIERR_OK);
  EXPECT_EQ(back.cbFormat, 1064u);
  EXPECT_EQ(Bytes(back.bits(), back.bits() + back.cbData), bits);
}

TEST_F(BMPTest, WriterRefusals) {
  TempDir dir;
  struct Row {
    const char* name;
    WORD bits;
    DWORD compression;
    size_t cbBits;
  } rows[] = {
      {"16 bits", 16, BI_RGB, 8}, {"run-length", 8, BI_RLE8, 8}, {"bits short of the rows", 8, BI_RGB, 7},
  };
  for (const Row& r : rows) {
    TestFrame fr;
    SetFormat(&fr, 2, 2, r.bits, r.bits == 8 ? std::vector<RGBQUAD>(256) : std::vector<RGBQUAD>{});
    FrameHeader(&fr)->biCompression = r.compression;
    EXPECT_EQ(WriteToFile(WriteBMP, dir / "x.bmp", Bytes(r.cbBits), &fr), AVIERR_BADFORMAT) << r.name;
  }
  TestFrame shortTable;
  SetFormat(&shortTable, 2, 2, 8, std::vector<RGBQUAD>(16));
  FrameHeader(&shortTable)->biClrUsed = 0;  // 256 colours, 16 held
  EXPECT_EQ(WriteToFile(WriteBMP, dir / "x.bmp", Bytes(8), &shortTable), AVIERR_BADFORMAT);
}

TEST_F(BMPTest, ReaderAndWriterUnderEveryFault) {
  const Bytes file = Grey8File(5, 3);
  for (PLATFORMSERVICE svc : {SVC_ALLOC, SVC_READ, SVC_SEEK}) {
    WalkFaults(
        svc,
        [&] {
          TestFrame fr;
          return ReadFromBytes(ReadBMP, file, &fr);
        },
        [&](long n, HRESULT hr) {
          EXPECT_EQ(hr, svc == SVC_ALLOC ? AVIERR_MEMORY : AVIERR_FILEREAD) << svc << " " << n;
        });
  }
  TestFrame core;
  WalkFaults(
      SVC_ALLOC, [&] { return ReadFromBytes(ReadBMP, CoreHeaderFile(), &core); },
      [](long, HRESULT hr) { EXPECT_EQ(hr, AVIERR_MEMORY); });

  TempDir dir;
  TestFrame fr;
  ASSERT_EQ(ReadFromBytes(ReadBMP, file, &fr), AVIERR_OK);
  Bytes bits(fr.bits(), fr.bits() + fr.cbData);
  for (PLATFORMSERVICE svc : {SVC_WRITE, SVC_FLUSH}) {
    long cFaults = 0;
    WalkFaults(
        svc, [&] { return WriteToFile(WriteBMP, dir / "w.bmp", bits, &fr); },
        [&](long n, HRESULT hr) {
          cFaults++;
          EXPECT_EQ(hr, AVIERR_FILEWRITE) << svc << " " << n;
        });
    // The flush walk covers the flush and the close's own flush.
    if (svc == SVC_FLUSH) {
      EXPECT_EQ(cFaults, 2);
    }
  }
}
