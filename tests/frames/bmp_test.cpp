// Bitmap files: the header forms the reader takes, what it refuses, and
// what the writer makes.
#include <cstring>

#include "frames/bmp.h"
#include "support/testsupport.h"

namespace {

// A core-header file: 4 bits, 16 triplets (b, g, r) = (i, 2i, 3i), 3 x 2.
Bytes CoreHeaderFile() {
  // The bytes start as zero and the offset at 10 is never set, so bfOffBits stays 0 and the reader
  // has to find the bits right behind the colour table, at 14 + 12 + 48 = 74.
  Bytes f(14 + 12);
  f[0] = 'B';
  f[1] = 'M';
  PutLe32(&f, 14, 12);  // bcSize
  PutLe16(&f, 18, 3);   // bcWidth
  PutLe16(&f, 20, 2);   // bcHeight
  PutLe16(&f, 22, 1);   // bcPlanes
  PutLe16(&f, 24, 4);   // bcBitCount
  // Core-header colours take three bytes each, with no reserved byte.
  for (int i = 0; i < 16; i++) f.insert(f.end(), {BYTE(i), BYTE(2 * i), BYTE(3 * i)});
  // Three 4-bit pixels fill 12 bits, padded to 4 bytes a row. The bottom row comes first: 01 20 is
  // 0, 1, 2 and FE D0 is 15, 14, 13.
  f.insert(f.end(), {0x01, 0x20, 0, 0, 0xFE, 0xD0, 0, 0});
  return f;
}

// The file with its info header grown (or shrunk) to cbHeader bytes, the
// bytes past the 40 zero.
Bytes WithHeaderSize(Bytes f, DWORD cbHeader) {
  // The zeros go in right behind the first 40 bytes, so the colours and bits move back unharmed.
  // With a smaller cbHeader nothing is cut out; the size field and the offset alone change.
  if (cbHeader > 40) f.insert(f.begin() + 54, cbHeader - 40, 0);
  PutLe32(&f, 14, cbHeader);
  // The bits' offset moves with the header. An 8-bit file with two colours has it at 54 + 8 = 62,
  // and a 64-byte header makes that 86.
  PutLe32(&f, 10, (f[10] | f[11] << 8) + cbHeader - 40);
  return f;
}

Bytes WithCompression(Bytes f, DWORD dwCompression) {
  // biCompression is 16 bytes into the info header, behind the 14 bytes of file header.
  PutLe32(&f, 30, dwCompression);
  return f;
}

// A 1 x 1 bit-field file (compression 3, or 6 with an alpha mask) of the
// given header size; masks red 0xFF0000, green 0xFF00, blue 0xFF, alpha
// 0xFF000000, inside a header of 52 bytes and more, after a 40-byte one.
Bytes BitFields(DWORD cbHeader, DWORD dwCompression, WORD wBitCount) {
  const DWORD cMasks = dwCompression == 6 ? 4 : 3;
  // The masks are stored little-endian in the order red, green, blue, alpha: 0, 0, 0xFF, 0 is
  // 0xFF0000.
  Bytes masks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF};
  masks.resize(4 * cMasks);
  // One pixel's row is padded to 4 bytes at each depth up to 32, so the same four bytes of bits
  // fit whatever wBitCount is.
  Bytes f = WithCompression(MakeBMPFile(1, 1, wBitCount, {}, {0x11, 0x22, 0x33, 0x44}), dwCompression);
  if (cbHeader == 40) {
    // Behind a 40-byte header the masks are a block of their own, and the bits start after them:
    // at 66 with three masks, at 70 with four.
    f.insert(f.begin() + 54, masks.begin(), masks.end());
    PutLe32(&f, 10, 54 + 4 * cMasks);
  } else {
    f = WithHeaderSize(f, cbHeader);
    // Inside a longer header the masks overwrite the zeros just added, as far as the header
    // reaches. With compression 3 and 56 bytes of header, 12 bytes are copied and the alpha mask
    // stays zero.
    std::copy(masks.begin(), masks.begin() + std::min<long>(masks.size(), cbHeader - 40), f.begin() + 54);
  }
  return f;
}

Bytes Grey8File(LONG w, LONG h) {
  std::vector<RGBQUAD> grey(256);
  for (int i = 0; i < 256; i++) grey[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  std::vector<Bytes> rows;
  for (LONG y = 0; y < h; y++) {
    Bytes row;
    // The column is in the high four bits and the row in the low four, so pixels differ from each
    // other up to 16 x 16.
    for (LONG x = 0; x < w; x++) row.push_back(BYTE(x * 16 + y));
    rows.push_back(row);
  }
  return MakeBMPFile(w, h, 8, grey, PadRowsBottomUp(rows));
}

}  // namespace

class BMPTest : public PlatformTest {};

// The reader turns the old header into the form its callers know: 40 bytes and 16 colours of 4
// bytes make 104, and fields the core header lacks, such as biClrUsed and biSizeImage, are filled
// in.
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
  // The indices come top row first, though the file stores the bottom row first.
  EXPECT_EQ(FramePixelIndices(&fr), (Bytes{15, 14, 13, 0, 1, 2}));
}

// One row for each header form, with the result and the two sizes expected. AVIERR_BADFORMAT
// stands for a header that contradicts itself or is of a kind not taken, AVIERR_FILEREAD for a
// file that ends too early.
TEST_F(BMPTest, ReaderCases) {
  struct Row {
    const char* name;
    std::function<Bytes()> make;
    HRESULT hr;
    // Compared only when the read succeeds; the refused rows give 0.
    DWORD cbFormat;
    DWORD cbData;
  };
  const Row rows[] = {
      {"24-bit, no table", [] { return MakeBMPFile(2, 2, 24, {}, Bytes(16, 7)); }, AVIERR_OK, 40, 16},
      {"biSizeImage 0 is filled in",
       [] {
         Bytes f = MakeBMPFile(3, 2, 24, {}, Bytes(24, 7));
         // Three 24-bit pixels take 9 bytes, padded to 12, so two rows give the 24 expected in
         // place of the 0.
         PutLe32(&f, 34, 0);
         return f;
       },
       AVIERR_OK, 40, 24},
      {"108-byte header kept",
       [] {
         Bytes f = MakeBMPFile(1, 1, 8, {{1, 2, 3, 0}, {4, 5, 6, 0}}, {9, 0, 0, 0});
         PutLe32(&f, 14, 108);
         // 68 bytes bring the 40 to 108. They hold 0xAB and not zero, and the format handed out
         // counts them along with the two colours.
         f.insert(f.begin() + 54, 68, 0xAB);
         return f;
       },
       AVIERR_OK, 108 + 8, 4},
      {"bits where bfOffBits says",
       [] {
         Bytes f = MakeBMPFile(1, 1, 24, {}, {1, 2, 3, 0});
         f.insert(f.begin() + 54, 10, 0xCC);
         // The ten filler bytes put the bits at 54 + 10 = 64.
         PutLe32(&f, 10, 64);
         return f;
       },
       AVIERR_OK, 40, 4},
      {"bit fields keep their masks",
       [] {
         Bytes f = MakeBMPFile(1, 1, 32, {}, {1, 2, 3, 4});
         PutLe32(&f, 30, BI_BITFIELDS);
         // Three masks of 4 bytes follow the header and are handed over as part of the format: 40
         // + 12 = 52.
         f.insert(f.begin() + 54, {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0});
         return f;
       },
       AVIERR_OK, 52, 4},
      {"8-bit run-length passed on",
       [] {
         // 4, 9 is a run of four pixels of colour 9, and 0, 1 ends the bitmap.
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
         // The file header is whole, but only 16 bytes of the info header follow it.
         f.resize(30);
         return f;
       },
       AVIERR_FILEREAD, 0, 0},
      {"biSizeImage short of the rows",
       [] {
         Bytes f = MakeBMPFile(4, 4, 24, {}, Bytes(48, 0));
         // Four rows of 12 bytes need 48, so the header is refused for claiming one byte less. The
         // row for bits cut short has an honest header and a short file, and gets a read error
         // instead.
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
         // 54 bytes of headers and 1024 of colours need 1078, so the file ends inside the table.
         f.resize(500);
         return f;
       }, AVIERR_FILEREAD, 0, 0},
      {"huge declared sizes", [] {
         Bytes f = MakeBMPFile(1, 1, 8, {}, {0, 0, 0, 0});
         // Run-length bits have no size that follows from width and height, so the reader must go
         // by biSizeImage, here nearly 2 GB in a tiny file. The answer has to be a read error.
         PutLe32(&f, 30, BI_RLE8);
         PutLe32(&f, 34, 0x7FFFFFF0);
         return f;
       }, AVIERR_FILEREAD, 0, 0},
      {"top-down rows", [] { return MakeBMPFile(1, -1, 24, {}, {1, 2, 3, 0}); }, AVIERR_OK, 40, 4},
      {"run-length with biSizeImage 0: bits to the end of the file",
       [] {
         // Two runs of four pixels, with 0, 0 ending the first line and 0, 1 the bitmap: 8 bytes,
         // which the reader must count from the file's length.
         Bytes f = MakeBMPFile(4, 2, 8, std::vector<RGBQUAD>(256), {4, 9, 0, 0, 4, 7, 0, 1});
         PutLe32(&f, 30, BI_RLE8);
         PutLe32(&f, 34, 0);
         return f;
       },
       AVIERR_OK, 40 + 1024, 8},
      {"4-bit run-length with biSizeImage 0",
       [] {
         // The byte 0x12 gives two colours in turn, so the run is 1, 2, 1, 2. The two zeros after
         // the end code still belong to the bits, which makes 6 bytes.
         Bytes f = MakeBMPFile(4, 1, 4, std::vector<RGBQUAD>(16), {4, 0x12, 0, 1, 0, 0});
         PutLe32(&f, 30, BI_RLE4);
         PutLe32(&f, 34, 0);
         return f;
       },
       AVIERR_OK, 40 + 64, 6},
      {"4-bit run-length without biClrUsed: 16 colours",
       [] {
         Bytes f = WithCompression(MakeBMPFile(4, 1, 4, std::vector<RGBQUAD>(16), {4, 0x12, 0, 1}), BI_RLE4);
         // No count means the full table for the depth: 16 colours of 4 bytes, 64 in all.
         PutLe32(&f, 46, 0);
         return f;
       },
       AVIERR_OK, 40 + 64, 4},
      {"64-byte OS/2 header, uncompressed",
       [] { return WithHeaderSize(MakeBMPFile(1, 1, 8, std::vector<RGBQUAD>(2), {1, 0, 0, 0}), 64); },
       AVIERR_OK, 64 + 8, 4},
      {"56-byte header with its four masks", [] { return BitFields(56, 3, 32); }, AVIERR_OK, 56, 4},
      {"52-byte header with its three masks", [] { return BitFields(52, 3, 16); }, AVIERR_OK, 52, 4},
      {"16-bit bit fields", [] { return BitFields(40, 3, 16); }, AVIERR_OK, 52, 4},
      // Kinds the reader does not take: refused, never a wrong picture.
      {"OS/2 Huffman 1D", [] { return WithCompression(WithHeaderSize(MakeBMPFile(8, 1, 1, std::vector<RGBQUAD>(2),
                                                                                   {0, 0, 0, 0}), 64), 3); },
       AVIERR_BADFORMAT, 0, 0},
      {"OS/2 24-bit run-length",
       [] { return WithCompression(WithHeaderSize(MakeBMPFile(1, 1, 24, {}, {1, 2, 3, 0}), 64), 4); },
       AVIERR_BADFORMAT, 0, 0},
      {"OS/2 header with bit fields' number 6",
       [] { return WithCompression(WithHeaderSize(MakeBMPFile(1, 1, 32, {}, {1, 2, 3, 0}), 64), 6); },
       AVIERR_BADFORMAT, 0, 0},
      {"JPEG inside", [] { return WithCompression(MakeBMPFile(1, 1, 24, {}, {1, 2, 3, 0}), 4); }, AVIERR_BADFORMAT, 0,
       0},
      {"PNG inside", [] { return WithCompression(MakeBMPFile(1, 1, 24, {}, {1, 2, 3, 0}), 5); }, AVIERR_BADFORMAT, 0,
       0},
      {"CMYK", [] { return WithCompression(MakeBMPFile(1, 1, 32, {}, {1, 2, 3, 0}), 11); }, AVIERR_BADFORMAT, 0, 0},
      {"compression 7", [] { return WithCompression(MakeBMPFile(1, 1, 32, {}, {1, 2, 3, 0}), 7); }, AVIERR_BADFORMAT,
       0, 0},
      {"header of 44 bytes", [] { return WithHeaderSize(MakeBMPFile(1, 1, 24, {}, {1, 2, 3, 0}), 44); },
       AVIERR_BADFORMAT, 0, 0},
      {"header of 128 bytes", [] { return WithHeaderSize(MakeBMPFile(1, 1, 24, {}, {1, 2, 3, 0}), 128); },
       AVIERR_BADFORMAT, 0, 0},
      {"3 bits per pixel", [] { return MakeBMPFile(1, 1, 3, std::vector<RGBQUAD>(8), {0, 0, 0, 0}); },
       AVIERR_BADFORMAT, 0, 0},
      {"12 bits per pixel", [] { return MakeBMPFile(1, 1, 12, {}, {0, 0, 0, 0}); }, AVIERR_BADFORMAT, 0, 0},
      {"8-bit run-length at 4 bits",
       [] { return WithCompression(MakeBMPFile(4, 1, 4, std::vector<RGBQUAD>(16), {4, 9, 0, 1}), BI_RLE8); },
       AVIERR_BADFORMAT, 0, 0},
      {"4-bit run-length at 8 bits",
       [] { return WithCompression(MakeBMPFile(4, 1, 8, std::vector<RGBQUAD>(16), {4, 9, 0, 1}), BI_RLE4); },
       AVIERR_BADFORMAT, 0, 0},
      {"bit fields at 24 bits", [] { return BitFields(40, 3, 24); }, AVIERR_BADFORMAT, 0, 0},
      {"bit fields at 8 bits", [] { return BitFields(40, 3, 8); }, AVIERR_BADFORMAT, 0, 0},
      {"top-down run-length",
       [] { return WithCompression(MakeBMPFile(4, -1, 8, std::vector<RGBQUAD>(16), {4, 9, 0, 1}), BI_RLE8); },
       AVIERR_BADFORMAT, 0, 0},
      {"run-length 0 pixels wide",
       [] { return WithCompression(MakeBMPFile(0, 1, 8, std::vector<RGBQUAD>(16), {0, 1}), BI_RLE8); },
       AVIERR_BADFORMAT, 0, 0},
      {"height -2^31", [] { return MakeBMPFile(1, INT32_MIN, 24, {}, {1, 2, 3, 0}); }, AVIERR_BADFORMAT, 0, 0},
  };
  for (const Row& r : rows) {
    TestFrame fr;
    const HRESULT hr = ReadFromBytes(ReadBMP, r.make(), &fr);
    EXPECT_EQ(HexResult(hr), HexResult(r.hr)) << r.name;
    // A wrong result has been reported by now, and the frame's sizes mean something only after a
    // successful read.
    if (hr != AVIERR_OK || r.hr != AVIERR_OK) continue;
    EXPECT_EQ(fr.cbFormat, r.cbFormat) << r.name;
    EXPECT_EQ(fr.cbData, r.cbData) << r.name;
    // Holds for every accepted form, also where the file gives 0: the header handed out states the
    // number of bytes handed out.
    EXPECT_EQ(fr.bi().biSizeImage, fr.cbData) << r.name;
  }
}

// ReaderCases compares sizes alone. This looks at the bytes, where a reader that ignored bfOffBits
// would show 0xCC.
TEST_F(BMPTest, LaterBitsAreTakenFromTheirOffset) {
  Bytes f = MakeBMPFile(1, 1, 24, {}, {1, 2, 3, 0});
  f.insert(f.begin() + 54, 10, 0xCC);
  PutLe32(&f, 10, 64);
  TestFrame fr;
  ASSERT_EQ(ReadFromBytes(ReadBMP, f, &fr), AVIERR_OK);
  EXPECT_EQ(Bytes(fr.bits(), fr.bits() + 4), (Bytes{1, 2, 3, 0}));
}

// Top-down files (negative height) are handed over bottom-up: the rows
// flipped, the height positive, the size that of the rows alone.
TEST_F(BMPTest, TopDownRowsAreFlipped) {
  struct Row {
    const char* name;
    Bytes file;
    LONG height;
    DWORD cbFormat;
    Bytes bits;  // bottom row first
  };
  // Four colours of 4 bytes bring the format to 40 + 16 = 56.
  auto grey = std::vector<RGBQUAD>(4);
  Bytes padded = MakeBMPFile(3, -2, 8, grey, {1, 2, 3, 0, 4, 5, 6, 0, 0xEE, 0xEE, 0xEE, 0xEE});
  // The four 0xEE bytes behind the rows are counted by biSizeImage. Had they been taken for part
  // of the rows, they would turn up in the flipped bits.
  PutLe32(&padded, 34, 12);  // biSizeImage beyond the rows: the rows alone are taken
  Bytes sizeZero = MakeBMPFile(3, -2, 8, grey, {1, 2, 3, 0, 4, 5, 6, 0});
  PutLe32(&sizeZero, 34, 0);
  // The helper makes a single pixel, so the height, the size and a second row are added here. The
  // first row stored is the top one and has to come out last.
  Bytes fields = BitFields(40, 3, 32);
  PutLe32(&fields, 22, static_cast<DWORD>(-2));
  PutLe32(&fields, 34, 8);
  fields.insert(fields.end(), {0x55, 0x66, 0x77, 0x88});
  const Row rows[] = {
      {"24 bits, 1 x 3", MakeBMPFile(1, -3, 24, {}, {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0}), 3, 40,
       {3, 3, 3, 0, 2, 2, 2, 0, 1, 1, 1, 0}},
      {"8 bits, biSizeImage 0", sizeZero, 2, 56, {4, 5, 6, 0, 1, 2, 3, 0}},
      {"8 bits, biSizeImage past the rows", padded, 2, 56, {4, 5, 6, 0, 1, 2, 3, 0}},
      {"bit fields", fields, 2, 52, {0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33, 0x44}},
  };
  for (const Row& r : rows) {
    TestFrame fr;
    ASSERT_EQ(HexResult(ReadFromBytes(ReadBMP, r.file, &fr)), HexResult(AVIERR_OK)) << r.name;
    EXPECT_EQ(fr.bi().biHeight, r.height) << r.name;
    EXPECT_EQ(fr.cbFormat, r.cbFormat) << r.name;
    EXPECT_EQ(fr.bi().biSizeImage, r.bits.size()) << r.name;
    EXPECT_EQ(Bytes(fr.bits(), fr.bits() + fr.cbData), r.bits) << r.name;
    // The rest of the format as stored.
    EXPECT_EQ(std::memcmp(static_cast<const BYTE*>(fr.lpFormat) + 40, r.file.data() + 54, fr.cbFormat - 40), 0)
        << r.name;
  }
}

// BI_ALPHABITFIELDS: its four masks, after a 40-byte header or inside a
// longer one, handed over as BI_BITFIELDS; the bits as stored.
TEST_F(BMPTest, AlphaBitFieldsBecomeBitFields) {
  // At 40 bytes the masks follow the header and add 16 to the format; at 56 and 108 they lie
  // inside it and add nothing.
  for (DWORD cbHeader : {40u, 56u, 108u}) {
    const Bytes file = BitFields(cbHeader, 6, 32);
    TestFrame fr;
    ASSERT_EQ(HexResult(ReadFromBytes(ReadBMP, file, &fr)), HexResult(AVIERR_OK)) << cbHeader;
    EXPECT_EQ(fr.bi().biCompression, BI_BITFIELDS) << cbHeader;
    EXPECT_EQ(fr.bi().biSize, cbHeader);
    EXPECT_EQ(fr.cbFormat, cbHeader == 40 ? 56u : cbHeader);
    const Bytes masks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF};
    // In both layouts the masks start 40 bytes into the format, so one comparison fits all three
    // headers.
    EXPECT_EQ(Bytes(static_cast<const BYTE*>(fr.lpFormat) + 40, static_cast<const BYTE*>(fr.lpFormat) + 56), masks);
    EXPECT_EQ(Bytes(fr.bits(), fr.bits() + fr.cbData), (Bytes{0x11, 0x22, 0x33, 0x44}));
  }
}

// Run-length bits without a size: everything from the bits' offset (after
// the table, or later where bfOffBits says) to the end of the file.
TEST_F(BMPTest, RunLengthWithoutSizeTakesTheRestOfTheFile) {
  // Two pixels of 7, end of line, two pixels of 9, end of bitmap.
  const Bytes rle = {2, 7, 0, 0, 2, 9, 0, 1};
  for (DWORD cbGap : {0u, 6u}) {
    Bytes f = WithCompression(MakeBMPFile(2, 2, 8, std::vector<RGBQUAD>(3), rle), BI_RLE8);
    PutLe32(&f, 34, 0);
    // Three colours end at 54 + 12 = 66. With the gap the bits start at 72, and the 0xCC bytes
    // between must not be counted among them.
    f.insert(f.begin() + 54 + 12, cbGap, 0xCC);
    PutLe32(&f, 10, 54 + 12 + cbGap);
    TestFrame fr;
    ASSERT_EQ(ReadFromBytes(ReadBMP, f, &fr), AVIERR_OK) << cbGap;
    EXPECT_EQ(fr.bi().biSizeImage, rle.size());
    EXPECT_EQ(Bytes(fr.bits(), fr.bits() + fr.cbData), rle) << cbGap;
  }
}

// Rows of 100 bytes need no padding, so the bits are exactly 100 x 100. The format is 40 + 256 * 4
// = 1064 bytes, the bits start at 14 + 1064 = 1078 and the file is 11078 long.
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
  // The format is written as it stands in the frame, colours included.
  EXPECT_EQ(std::memcmp(f.data() + 14, fr.lpFormat, 1064), 0);

  // Read back into a fresh frame, so that nothing of the first one can hide a field the writer
  // left out.
  TestFrame back;
  ASSERT_EQ(ReadFromFile(ReadBMP, dir / "a.bmp", &back), AVIERR_OK);
  EXPECT_EQ(back.cbFormat, 1064u);
  EXPECT_EQ(Bytes(back.bits(), back.bits() + back.cbData), bits);
}

// The writer takes what it can describe in full: each of these frames must give AVIERR_BADFORMAT.
// Two rows of 2 pixels at 8 bits need 8 bytes, so 7 is one too few.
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
    // Set after SetFormat, so that the run-length case differs from a writable frame in this field
    // alone.
    FrameHeader(&fr)->biCompression = r.compression;
    EXPECT_EQ(WriteToFile(WriteBMP, dir / "x.bmp", Bytes(r.cbBits), &fr), AVIERR_BADFORMAT) << r.name;
  }
  TestFrame shortTable;
  SetFormat(&shortTable, 2, 2, 8, std::vector<RGBQUAD>(16));
  // A count of 0 at 8 bits claims the full 256 colours, or 1024 bytes, while the format block
  // holds 64.
  FrameHeader(&shortTable)->biClrUsed = 0;  // 256 colours, 16 held
  EXPECT_EQ(WriteToFile(WriteBMP, dir / "x.bmp", Bytes(8), &shortTable), AVIERR_BADFORMAT);
}

// A failure inside the reader or writer must come back as the result for its kind: memory for
// allocations, file read for reads and seeks, file write for writes and flushes.
TEST_F(BMPTest, ReaderAndWriterUnderEveryFault) {
  const Bytes file = Grey8File(5, 3);
  const Bytes topDown = [&] {
    Bytes f = file;
    // Only the height's sign changes, so the walk also goes through the reader's flipping of rows.
    PutLe32(&f, 22, static_cast<DWORD>(-3));
    return f;
  }();
  for (const Bytes* pf : {&file, &topDown})
    for (PLATFORMSERVICE svc : {SVC_ALLOC, SVC_READ, SVC_SEEK}) {
      WalkFaults(
          svc,
          [&] {
            // The frame is made anew for each run, so no buffer from an earlier run can spare the
            // reader an allocation.
            TestFrame fr;
            return ReadFromBytes(ReadBMP, *pf, &fr);
          },
          [&](long n, HRESULT hr) {
            EXPECT_EQ(hr, svc == SVC_ALLOC ? AVIERR_MEMORY : AVIERR_FILEREAD) << svc << " " << n;
          });
    }
  // This frame lives outside the lambda and is used again from run to run, so the reader also
  // meets a frame that a failed read has left behind.
  TestFrame core;
  WalkFaults(
      SVC_ALLOC, [&] { return ReadFromBytes(ReadBMP, CoreHeaderFile(), &core); },
      [](long, HRESULT hr) { EXPECT_EQ(hr, AVIERR_MEMORY); });

  TempDir dir;
  TestFrame fr;
  ASSERT_EQ(ReadFromBytes(ReadBMP, file, &fr), AVIERR_OK);
  // The bits are copied out because WriteToFile takes them apart from the frame, which supplies
  // the format.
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

// A packed DIB (no file header, as clipboard dumps are) reads to the same
// format and bits as the BMP file it is the rest of.
TEST_F(BMPTest, PackedDIBReadsAsItsBMPFile) {
  const Bytes files[] = {
      CoreHeaderFile(),
      MakeBMPFile(3, 2, 24, {}, Bytes(24, 7)),
      MakeBMPFile(4, 2, 8, std::vector<RGBQUAD>(256, RGBQUAD{1, 2, 3, 0}), {4, 9, 0, 0, 4, 7, 0, 1}),
      MakeBMPFile(1, -1, 24, {}, {1, 2, 3, 0}),
  };
  for (const Bytes& file : files) {
    TestFrame frBmp, frDib;
    ASSERT_EQ(ReadFromBytes(ReadBMP, file, &frBmp), AVIERR_OK);
    // Without the 14-byte file header there is no bfOffBits, so the reader has to work out where
    // the bits start from the header and the colour table. These files have no gap there, so both
    // readers must agree.
    const Bytes packed(file.begin() + 14, file.end());
    ASSERT_EQ(ReadFromBytes(ReadPackedDIB, packed, &frDib), AVIERR_OK);
    ASSERT_EQ(frDib.cbFormat, frBmp.cbFormat);
    EXPECT_EQ(std::memcmp(frDib.lpFormat, frBmp.lpFormat, frBmp.cbFormat), 0);
    ASSERT_EQ(frDib.cbData, frBmp.cbData);
    EXPECT_EQ(std::memcmp(frDib.lpData, frBmp.lpData, frBmp.cbData), 0);
  }
  // Cut inside its colours.
  const Bytes file = MakeBMPFile(4, 2, 8, std::vector<RGBQUAD>(256), {4, 9, 0, 0, 4, 7, 0, 1});
  TestFrame fr;
  // Bytes 14 to 300 are 286: the 40-byte header and 246 of the table's 1024.
  EXPECT_EQ(ReadFromBytes(ReadPackedDIB, Bytes(file.begin() + 14, file.begin() + 300), &fr), AVIERR_FILEREAD);
}
