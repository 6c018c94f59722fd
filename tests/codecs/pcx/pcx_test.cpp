// PCX reader and writer: decoding cases as a table, the exact bytes of the
// encoding, round trips, refusals and fault walks over both.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codecs/pcx/pcx.h"
#include "codecs/pcx/pcxformat.h"
#include "codecs/pcx/pcxline.h"
#include "codecs/pcx/pcxruns.h"
#include "frames/fileio.h"
#include "support/testsupport.h"

namespace {

// ---- Building PCX files ------------------------------------------------------

// The header fields a case sets; every other header byte is 0.
struct PcxHeader {
  BYTE version = 5;
  BYTE encoding = 1;
  BYTE bitsPerPixel = 8;
  std::int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  BYTE planes = 1;
  std::int16_t bytesPerLine = 0;
  Bytes palette;  // up to 48 bytes of red, green, blue at offset 16
};

// A PCX file: the header, the encoded lines as given, then `tail`.
Bytes MakePcx(const PcxHeader& h, const Bytes& data, const Bytes& tail = {}) {
  Bytes file(128, 0);
  auto put16 = [&](size_t at, std::int16_t v) { PutLe16(&file, at, static_cast<std::uint16_t>(v)); };
  file[0] = 0x0A;  // manufacturer
  file[1] = h.version;
  file[2] = h.encoding;
  file[3] = h.bitsPerPixel;
  put16(4, h.xMin);
  put16(6, h.yMin);
  put16(8, h.xMax);
  put16(10, h.yMax);
  std::copy(h.palette.begin(), h.palette.end(), file.begin() + 16);
  file[65] = h.planes;
  put16(66, h.bytesPerLine);
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

// A palette block: 0x0C and 256 triplets (k, 255 - k, k ^ 0x55).
Bytes PaletteBlock(BYTE marker = 0x0C) {
  Bytes b{marker};
  for (int k = 0; k < 256; k++) b.insert(b.end(), {BYTE(k), BYTE(255 - k), BYTE(k ^ 0x55)});
  return b;
}

// 16 header triplets (16k, 16k + 1, 16k + 2).
Bytes HeaderPalette() {
  Bytes b;
  for (int k = 0; k < 16; k++) b.insert(b.end(), {BYTE(16 * k), BYTE(16 * k + 1), BYTE(16 * k + 2)});
  return b;
}

// ---- Expected colour tables --------------------------------------------------

using Colors = std::vector<RGBQUAD>;

// n quads from red, green, blue triplets, padded with zero entries to total.
Colors QuadsOf(const Bytes& triplets, size_t n, size_t total) {
  Colors c(total, RGBQUAD{0, 0, 0, 0});
  for (size_t i = 0; i < n; i++) c[i] = RGBQUAD{triplets[3 * i + 2], triplets[3 * i + 1], triplets[3 * i], 0};
  return c;
}

const Bytes kEga = {0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0x00, 0x00, 0xAA,
                    0x00, 0xAA, 0xAA, 0x55, 0x00, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55, 0x55, 0xFF, 0x55, 0xFF,
                    0x55, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF};
const Colors kBlackWhite = {{0, 0, 0, 0}, {255, 255, 255, 0}};

Colors BlockColors() {
  Bytes b = PaletteBlock();
  return QuadsOf(Bytes(b.begin() + 1, b.end()), 256, 256);
}

Bytes Repeat(BYTE v, size_t n) { return Bytes(n, v); }

// ---- The decoding table --------------------------------------------------------

struct DecodeCase {
  const char* name;
  Bytes file;
  HRESULT hr;
  LONG width = 0, height = 0;
  WORD bitCount = 0;
  Bytes dib;      // every byte of the bits, bottom row first
  Colors colors;  // the whole colour table
};

DecodeCase Fails(const char* name, Bytes file, HRESULT hr) {
  DecodeCase c;
  c.name = name;
  c.file = std::move(file);
  c.hr = hr;
  return c;
}

PcxHeader Header(BYTE version, BYTE bpp, BYTE planes, std::int16_t w, std::int16_t h, std::int16_t bpl,
                 Bytes palette = HeaderPalette()) {
  PcxHeader hd;
  hd.version = version;
  hd.bitsPerPixel = bpp;
  hd.planes = planes;
  hd.xMax = static_cast<std::int16_t>(w - 1);
  hd.yMax = static_cast<std::int16_t>(h - 1);
  hd.bytesPerLine = bpl;
  hd.palette = std::move(palette);
  return hd;
}

// An 8-bit file 2 x 1 (BPL 2) with the given version and tail.
Bytes Tiny8(BYTE version, const Bytes& tail) { return MakePcx(Header(version, 8, 1, 2, 1, 2), {0x01, 0x02}, tail); }
const Bytes kTiny8Dib = {0x01, 0x02, 0x00, 0x00};

// A 4-bit one-plane file 3 x 1 (BPL 2) with the given version.
Bytes Tiny4(BYTE version) { return MakePcx(Header(version, 4, 1, 3, 1, 2), {0x12, 0x30}); }
const Bytes kTiny4Dib = {0x12, 0x30, 0x00, 0x00};

std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases;
  const Bytes hp = HeaderPalette();

  // Monochrome 10 x 2 from Xmin 10, Ymin 5; BPL 2; the header palette holds
  // other colours, the table is black and white all the same. The scan
  // line's padding bits stand as in the file; stride 4.
  {
    PcxHeader h = Header(5, 1, 1, 1, 1, 2);
    h.xMin = 10, h.xMax = 19, h.yMin = 5, h.yMax = 6;
    cases.push_back({"mono_black_white", MakePcx(h, {0x12, 0x83 /*pad bits kept*/, 0xC2, 0x34}), AVIERR_OK, 10, 2, 1,
                     {0x34, 0x34, 0, 0, /*file line 0 last:*/ 0x12, 0x83, 0, 0}, kBlackWhite});
    // Encoding 0: the same bytes are the lines as stored, 0xC2 a pixel
    // value, not a run.
    h.encoding = 0;
    cases.push_back({"mono_stored_lines", MakePcx(h, {0x12, 0x83, 0xC2, 0x34}), AVIERR_OK, 10, 2, 1,
                     {0xC2, 0x34, 0, 0, 0x12, 0x83, 0, 0}, kBlackWhite});
    cases.push_back(Fails("stored_lines_cut_short", MakePcx(h, {0x12, 0x83, 0xC2}), AVIERR_FILEREAD));
  }
  // An 8-bit stored line with bytes of 0xC0 and above (what a run-length
  // reader would take for runs).
  {
    PcxHeader h = Header(5, 8, 1, 3, 1, 4);
    h.encoding = 0;
    cases.push_back({"eight_bit_stored", MakePcx(h, {0xC0, 0xFF, 0xC5, 0x00}, PaletteBlock()), AVIERR_OK, 3, 1, 8,
                     {0xC0, 0xFF, 0xC5, 0x00}, BlockColors()});
  }
  // The layouts of fewer colours: 1 bit in 2 and 3 planes (4 and 8
  // colours, 4-bit DIBs), 2 bits in one plane (4 colours, widened to 8 by
  // the dispatch, a 2-bit DIB here). Pixel values 0..3 / 0..7.
  cases.push_back({"two_planes_four_colours", MakePcx(Header(5, 1, 2, 4, 1, 2), {0x50, 0x00, 0x30, 0x00}), AVIERR_OK,
                   4, 1, 4, {0x01, 0x23, 0x00, 0x00}, QuadsOf(hp, 4, 4)});
  cases.push_back({"three_planes_eight_colours",
                   MakePcx(Header(5, 1, 3, 4, 1, 2), {0x50, 0x00, 0x30, 0x00, 0xC1, 0xF0, 0x00}), AVIERR_OK, 4, 1, 4,
                   {0x45, 0x67, 0x00, 0x00}, QuadsOf(hp, 8, 8)});
  cases.push_back({"two_bit_pixels", MakePcx(Header(5, 2, 1, 4, 1, 2), {0x1B, 0x00}), AVIERR_OK, 4, 1, 2,
                   {0x1B, 0x00, 0x00, 0x00}, QuadsOf(hp, 4, 4)});
  // Four 1-bit planes, 3 pixels (values 5, 10, 15), BPL 2: the decoded line
  // (8 bytes) is longer than the DIB row (4). Pixel 0 is set in planes 0 and
  // 2 only. Each plane's padding byte is 0xFF (0xC1 0xFF). Version 5: the
  // header palette.
  cases.push_back({"four_planes_merge",
                   MakePcx(Header(5, 1, 4, 3, 1, 2),
                           {0xA0, 0xC1, 0xFF, 0x60, 0xC1, 0xFF, 0xA0, 0xC1, 0xFF, 0x60, 0xC1, 0xFF}),
                   AVIERR_OK, 3, 1, 4, {0x5A, 0xF0, 0x00, 0x00}, QuadsOf(hp, 16, 16)});
  // Four planes 9 pixels wide: pixel 8 lies in each plane's second byte.
  cases.push_back({"four_planes_second_byte",
                   MakePcx(Header(2, 1, 4, 9, 1, 2), {0x80, 0x80, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80}),
                   AVIERR_OK, 9, 1, 4, {0x50, 0x00, 0x00, 0x00, 0x90, 0, 0, 0}, QuadsOf(hp, 16, 16)});

  // 16 colours in one plane of 4-bit pixels, by version: 3 and 0 (and the
  // "negative" 0x80) give the default palette, 2, 4 and 5 the header's.
  for (BYTE v : {0, 3, 0x80})
    cases.push_back({"four_bit_default_palette", Tiny4(v), AVIERR_OK, 3, 1, 4, kTiny4Dib, QuadsOf(kEga, 16, 16)});
  for (BYTE v : {2, 4, 5})
    cases.push_back({"four_bit_header_palette", Tiny4(v), AVIERR_OK, 3, 1, 4, kTiny4Dib, QuadsOf(hp, 16, 16)});

  // 256 colours, 5 pixels, BPL 6, two lines: stride 8; each row holds the 5
  // pixels, the file's padding byte (0xEE) and two zeros. The block at the
  // end gives all 256 entries.
  cases.push_back({"eight_bit_block",
                   MakePcx(Header(5, 8, 1, 5, 2, 6), {1, 2, 3, 4, 5, 0xC1, 0xEE, 0xC6, 9}, PaletteBlock()),
                   AVIERR_OK, 5, 2, 8, {9, 9, 9, 9, 9, 9, 0, 0, 1, 2, 3, 4, 5, 0xEE, 0, 0}, BlockColors()});
  // The byte 769 places before the end is not 0x0C: the colours are lost,
  // and the file is refused rather than shown in the header's 16.
  cases.push_back(Fails("eight_bit_no_marker", Tiny8(5, PaletteBlock(0x0B)), AVIERR_FILEREAD));
  // Too short to hold a header and the block (800 bytes), though the byte
  // 769 before the end (header offset 31) is 0x0C: refused as well.
  {
    Bytes pal = hp;
    pal[31 - 16] = 0x0C;
    Bytes file = MakePcx(Header(5, 8, 1, 2, 1, 2, pal), {0x01, 0x02}, Bytes(800 - 130, 0));
    cases.push_back(Fails("eight_bit_short_file", file, AVIERR_FILEREAD));
  }
  // Versions before 5 never look at the end: 2 and 4 take the header's 16
  // entries, 3 and 0 the default 16; zeros after them.
  for (BYTE v : {2, 4})
    cases.push_back({"eight_bit_old_header", Tiny8(v, PaletteBlock()), AVIERR_OK, 2, 1, 8, kTiny8Dib,
                     QuadsOf(hp, 16, 256)});
  for (BYTE v : {0, 3})
    cases.push_back({"eight_bit_old_default", Tiny8(v, PaletteBlock()), AVIERR_OK, 2, 1, 8, kTiny8Dib,
                     QuadsOf(kEga, 16, 256)});

  // 24 bits, 5 pixels (one more than a multiple of 4), BPL 6: the decoded
  // line (18) is longer than the DIB row (16). Pixel 0 is red 0x10, green
  // 0x20, blue 0x30. The run 0xC3 0x77 carries on from the red plane's
  // padding byte into the green plane. The row's padding is zero.
  cases.push_back({"rgb_interleave_run_across_planes",
                   MakePcx(Header(5, 8, 3, 5, 1, 6),
                           {0x10, 0x11, 0x12, 0x13, 0x14, 0xC3, 0x77, 0x22, 0x23, 0x24, 0x00, 0x30, 0x31, 0x32, 0x33,
                            0x34, 0x00}),
                   AVIERR_OK, 5, 1, 24,
                   {0x30, 0x77, 0x10, 0x31, 0x77, 0x11, 0x32, 0x22, 0x12, 0x33, 0x23, 0x13, 0x34, 0x24, 0x14, 0x00},
                   {}});
  // Four 8-bit planes: red, green, blue, alpha become a 32-bit DIB of blue,
  // green, red, alpha. BPL 3 for 2 pixels; the run 0xC2 0x99 carries on from
  // the blue plane's padding byte into the alpha plane.
  cases.push_back({"rgba_planes",
                   MakePcx(Header(5, 8, 4, 2, 1, 3),
                           {0x10, 0x11, 0x00, 0x20, 0x21, 0x00, 0x30, 0x31, 0xC2, 0x99, 0x41, 0x00}),
                   AVIERR_OK, 2, 1, 32, {0x30, 0x20, 0x10, 0x99, 0x31, 0x21, 0x11, 0x41}, {}});
  // Xmax, Ymax and bytes per line are unsigned: 40,001 pixels wide (BPL
  // 40,002), or 40,001 rows high (version 2: the header's colours).
  {
    PcxHeader h = Header(2, 8, 1, 1, 1, 2);
    h.xMax = static_cast<std::int16_t>(40000), h.bytesPerLine = static_cast<std::int16_t>(40002);
    Bytes line, dib;
    for (int x = 0; x < 40002; x++) line.push_back(static_cast<BYTE>(x % 0x3F));
    dib.assign(line.begin(), line.end() - 1);
    dib.resize(40004, 0);
    dib[40001] = line[40001];  // the line's padding byte stands in the row
    cases.push_back({"xmax_and_bpl_above_32767", MakePcx(h, line), AVIERR_OK, 40001, 1, 8, dib, QuadsOf(hp, 16, 256)});
    h = Header(2, 8, 1, 1, 1, 2);
    h.yMax = static_cast<std::int16_t>(40000);
    Bytes lines;
    for (int y = 0; y < 40001; y++) lines.insert(lines.end(), {0x05, 0x06});
    dib.clear();
    for (int y = 0; y < 40001; y++) dib.insert(dib.end(), {0x05, 0x06, 0, 0});
    cases.push_back({"ymax_above_32767", MakePcx(h, lines), AVIERR_OK, 1, 40001, 8, dib, QuadsOf(hp, 16, 256)});
  }
  // 0xC0 is a run of nothing and consumes its value; 0xFF v is 63 copies.
  cases.push_back({"count_bytes_c0_and_ff", MakePcx(Header(2, 8, 1, 64, 1, 64), {0xC0, 0x99, 0xFF, 0x07, 0x08}, {}),
                   AVIERR_OK, 64, 1, 8, Cat({Repeat(0x07, 63), {0x08}}), QuadsOf(hp, 16, 256)});

  // Refusals: a run past the end of the scan line (even into the next
  // line), data ending inside the image, a short header.
  cases.push_back(Fails("run_past_line", MakePcx(Header(5, 8, 1, 4, 2, 4), {0xC5, 0x01, 0xC3, 0x01}), AVIERR_FILEREAD));
  cases.push_back(Fails("cut_short", MakePcx(Header(5, 8, 1, 4, 2, 4), {1, 2, 3, 4, 5}), AVIERR_FILEREAD));
  cases.push_back(Fails("short_header", Bytes(127, 0x0A), AVIERR_FILEREAD));
  // A 24-bit image past 2 GB: refused before anything is allocated.
  {
    PcxHeader h = Header(5, 8, 3, 32767, 1, 32767);
    h.yMin = -32768, h.yMax = 32767;
    cases.push_back(Fails("image_past_2gb", MakePcx(h, {0xFF, 0x00, 0xFF, 0x00}), AVIERR_BADFORMAT));
  }
  // 24000 x 24000 pixels (576 MB, under the pixel cap) declared over a few
  // bytes: refused from the file's length, nothing allocated for it.
  {
    PcxHeader h = Header(5, 8, 1, 1, 1, 24000);
    h.xMax = 23999, h.yMax = 23999;
    cases.push_back(Fails("huge_declared_rows", MakePcx(h, {0xFF, 0x00, 0xFF, 0x00}), AVIERR_FILEREAD));
  }
  // Layouts other than the nine, bytes per line of 0 or below or too few
  // for the width, coordinates that run backwards.
  cases.push_back(Fails("two_bit_two_planes", MakePcx(Header(5, 2, 2, 4, 1, 2), {0, 0, 0, 0}), AVIERR_BADFORMAT));
  cases.push_back(Fails("four_bit_two_planes", MakePcx(Header(5, 4, 2, 4, 1, 2), {0, 0, 0, 0}), AVIERR_BADFORMAT));
  cases.push_back(Fails("one_bit_five_planes", MakePcx(Header(5, 1, 5, 8, 1, 1), {0, 0, 0, 0, 0}), AVIERR_BADFORMAT));
  cases.push_back(Fails("bpl_zero", MakePcx(Header(5, 8, 1, 1, 1, 0), {0}), AVIERR_BADFORMAT));
  // Bytes per line 65534, unsigned: a line of that length the file cannot hold.
  cases.push_back(Fails("bpl_above_32767_cut_short", MakePcx(Header(5, 8, 1, 1, 1, -2), {0}), AVIERR_FILEREAD));
  cases.push_back(Fails("bpl_below_width", MakePcx(Header(5, 8, 1, 5, 1, 4), Bytes(5, 0)), AVIERR_BADFORMAT));
  cases.push_back(Fails("bpl_below_mono_width", MakePcx(Header(5, 1, 1, 17, 1, 2), Bytes(3, 0)), AVIERR_BADFORMAT));
  {
    PcxHeader h = Header(5, 8, 1, 1, 1, 2);
    h.xMin = 5, h.xMax = 4;
    cases.push_back(Fails("xmax_below_xmin", MakePcx(h, {0, 0}), AVIERR_BADFORMAT));
    h = Header(5, 8, 1, 1, 1, 2);
    h.yMin = 1, h.yMax = 0;
    cases.push_back(Fails("ymax_below_ymin", MakePcx(h, {0, 0}), AVIERR_BADFORMAT));
  }
  return cases;
}

class PcxTest : public PlatformTest {};

TEST_F(PcxTest, DecodesTable) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    TestFrame fr;
    HRESULT hr = ReadFromBytes(ReadPCX, c.file, &fr);
    ASSERT_EQ(HexResult(hr), HexResult(c.hr));
    EXPECT_EQ(PlatformOpenFiles(), m_cFiles);
    if (hr != AVIERR_OK) continue;
    const BITMAPINFOHEADER& bi = fr.bi();
    EXPECT_EQ(bi.biSize, 40u);
    EXPECT_EQ(bi.biWidth, c.width);
    EXPECT_EQ(bi.biHeight, c.height);
    EXPECT_EQ(bi.biPlanes, 1);
    EXPECT_EQ(bi.biBitCount, c.bitCount);
    EXPECT_EQ(bi.biCompression, BI_RGB);
    EXPECT_EQ(bi.biXPelsPerMeter, 0);
    EXPECT_EQ(bi.biYPelsPerMeter, 0);
    EXPECT_EQ(bi.biClrUsed, c.colors.size());
    EXPECT_EQ(bi.biClrImportant, 0u);
    EXPECT_EQ(bi.biSizeImage, c.dib.size());
    EXPECT_EQ(fr.cbData, c.dib.size());
    EXPECT_EQ(fr.cbFormat, 40 + 4 * c.colors.size());
    EXPECT_EQ(Bytes(fr.bits(), fr.bits() + fr.cbData), c.dib);
    for (size_t i = 0; i < c.colors.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(std::memcmp(&fr.colors()[i], &c.colors[i], 4), 0);
    }
  }
}

// Entries no rule fills are zero even when the buffer held a full table
// from the frame before; a buffer large enough is reused, not shrunk.
TEST_F(PcxTest, UnfilledColorsAreZeroAfterEarlierFrame) {
  TestFrame fr;
  ASSERT_EQ(ReadFromBytes(ReadPCX, Tiny8(5, PaletteBlock()), &fr), AVIERR_OK);
  LPVOID lpFormat = fr.lpFormat;
  ASSERT_EQ(ReadFromBytes(ReadPCX, Tiny8(2, {}), &fr), AVIERR_OK);
  EXPECT_EQ(fr.lpFormat, lpFormat);
  Colors want = QuadsOf(HeaderPalette(), 16, 256);
  EXPECT_EQ(std::memcmp(fr.colors(), want.data(), 4 * 256), 0);
  // A smaller frame keeps the larger buffers.
  ASSERT_EQ(ReadFromBytes(ReadPCX, Tiny4(3), &fr), AVIERR_OK);
  EXPECT_EQ(fr.cbFormat, 104u);
  EXPECT_EQ(fr.cbFormatBuffer, 1064u);
}

// A larger image than the table's: a 24-bit line of 3,000 pixels crosses
// the old 16-bit limits on the way (9,000-byte rows, 27 KB image).
TEST_F(PcxTest, ReadsWideRows) {
  const LONG w = 3000, h = 3;
  Bytes data;
  for (LONG r = 0; r < h; r++)
    for (int p = 0; p < 3; p++)
      for (LONG x = 0; x < w; x++) {
        BYTE v = static_cast<BYTE>((x + 7 * r + 50 * p) & 0x3F);  // below 0xC0: literal
        data.push_back(v);
      }
  TestFrame fr;
  ASSERT_EQ(ReadFromBytes(ReadPCX, MakePcx(Header(5, 8, 3, w, h, w), data), &fr), AVIERR_OK);
  Bytes rgb = FramePixelsRGB(&fr);
  ASSERT_EQ(rgb.size(), static_cast<size_t>(w * h * 3));
  for (LONG r = 0; r < h; r++)
    for (LONG x = 0; x < w; x++)
      for (int p = 0; p < 3; p++)
        ASSERT_EQ(rgb[(r * w + x) * 3 + p], static_cast<BYTE>((x + 7 * r + 50 * p) & 0x3F));
}

// The frame file on disk, read through the copy and, without memory for
// the copy, byte by byte: the same image. Whichever allocation fails, the
// read either fails with AVIERR_MEMORY or gives that image; exactly one
// allocation (the copy's) may fail without failing the read, and that run
// opens no memory file.
TEST_F(PcxTest, DiskPathGivesSameImage) {
  TempDir dir;
  Bytes file = MakePcx(Header(5, 8, 1, 5, 2, 6), {1, 2, 3, 4, 5, 0xC1, 0xEE, 0xC6, 9}, PaletteBlock());
  WriteBytes(dir / "a.pcx", file);
  TestFrame viaCopy;
  ASSERT_EQ(ReadFromFile(ReadPCX, dir / "a.pcx", &viaCopy), AVIERR_OK);
  long cReadsWithoutCopy = 0;
  long cOpens = 0;
  WalkFaults(
      SVC_ALLOC,
      [&] {
        TestFrame viaFile;
        HRESULT hr = ReadFromFile(ReadPCX, dir / "a.pcx", &viaFile);
        cOpens = PlatformCallCount(SVC_OPEN);
        if (hr == AVIERR_OK) {
          EXPECT_EQ(viaFile.cbFormat, viaCopy.cbFormat);
          EXPECT_EQ(std::memcmp(viaFile.lpFormat, viaCopy.lpFormat, viaCopy.cbFormat), 0);
          EXPECT_EQ(Bytes(viaFile.bits(), viaFile.bits() + viaFile.cbData),
                    Bytes(viaCopy.bits(), viaCopy.bits() + viaCopy.cbData));
        }
        return hr;
      },
      [&](long n, HRESULT hr) {
        SCOPED_TRACE(n);
        if (hr == AVIERR_OK) {
          cReadsWithoutCopy++;
          EXPECT_EQ(cOpens, 1) << "no memory file without the copy";
        } else {
          EXPECT_EQ(HexResult(hr), HexResult(AVIERR_MEMORY));
        }
      });
  EXPECT_EQ(cReadsWithoutCopy, 1);
}

// The decoding from the copy in memory (eight bytes at a time where the
// line and data leave room) and the one through the file itself, when the
// copy cannot be had, give the same bits and codes: two lines of runs,
// literals and count bytes 0xC0 each, one plane straight into the rows or
// three through the line buffer, runs up to a line's end and past it, data
// ending anywhere.
TEST_F(PcxTest, DecodingFromMemoryMatchesTheFile) {
  unsigned seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
  for (int iCase = 0; iCase < 300; iCase++) {
    SCOPED_TRACE(iCase);
    const BYTE planes = next() % 2 ? 1 : 3;
    const LONG bpl = 1 + static_cast<LONG>(next() % 200);
    const LONG cbLine = planes * bpl;
    Bytes data;
    for (int line = 0; line < 2; line++) {
      LONG cb = 0;
      while (cb < cbLine) {
        const unsigned kind = next() % 4;
        if (kind == 0) {  // a run, now and then one past the line
          LONG n = static_cast<LONG>(next() % 64);
          if (next() % 50 != 0) n = std::min(n, cbLine - cb);
          data.insert(data.end(), {static_cast<BYTE>(0xC0 | n), static_cast<BYTE>(next())});
          cb += n;
        } else {
          data.push_back(static_cast<BYTE>(next() % (kind == 1 ? 256 : 0xC0)));
          if (data.back() >= 0xC0) {
            cb += data.back() & 0x3F;
            data.push_back(static_cast<BYTE>(next()));
          } else {
            cb++;
          }
        }
      }
    }
    if (next() % 4 == 0) data.resize(next() % (data.size() + 1));  // cut short
    const Bytes file = MakePcx(Header(5, 8, planes, static_cast<std::int16_t>(bpl), 2, static_cast<std::int16_t>(bpl)),
                               data, {0x11, 0x22, 0x33});

    TestFrame viaCopy;
    const HRESULT hrCopy = ReadFromBytes(ReadPCX, file, &viaCopy);
    long cWithoutCopy = 0;
    WalkFaults(
        SVC_ALLOC,
        [&] {
          TestFrame viaFile;
          const HRESULT hr = ReadFromBytes(ReadPCX, file, &viaFile);
          // Only the copy's allocation fails without failing the read.
          if (hr != AVIERR_MEMORY) {
            EXPECT_EQ(HexResult(hr), HexResult(hrCopy));
            if (hr == AVIERR_OK && hrCopy == AVIERR_OK) {
              EXPECT_EQ(Bytes(viaFile.bits(), viaFile.bits() + viaFile.cbData),
                        Bytes(viaCopy.bits(), viaCopy.bits() + viaCopy.cbData));
            }
          }
          return hr;
        },
        [&](long, HRESULT hr) {
          if (hr != AVIERR_MEMORY) cWithoutCopy++;
        });
    EXPECT_LE(cWithoutCopy, 1);
  }
}

// Every failing call of every service the reader uses: the right code, the
// file closed, nothing leaked. A missing copy is no failure: the same image.
TEST_F(PcxTest, ReaderFaultWalks) {
  TempDir dir;
  Bytes file = MakePcx(Header(5, 8, 1, 5, 2, 6), {1, 2, 3, 4, 5, 0xC1, 0xEE, 0xC6, 9}, PaletteBlock());
  WriteBytes(dir / "a.pcx", file);
  TestFrame want;
  ASSERT_EQ(ReadFromBytes(ReadPCX, file, &want), AVIERR_OK);
  const Bytes wantBits(want.bits(), want.bits() + want.cbData);
  const long cBlocks = PlatformLiveBlocks();

  for (bool fDisk : {false, true}) {
    for (PLATFORMSERVICE svc : {SVC_ALLOC, SVC_READ, SVC_SEEK, SVC_OPEN}) {
      SCOPED_TRACE(testing::Message() << (fDisk ? "disk " : "memory ") << svc);
      long cAllocationsSpared = 0;
      WalkFaults(
          svc,
          [&] {
            TestFrame fr;
            HRESULT hr = fDisk ? ReadFromFile(ReadPCX, dir / "a.pcx", &fr) : ReadFromBytes(ReadPCX, file, &fr);
            if (hr == AVIERR_OK) {
              EXPECT_EQ(Bytes(fr.bits(), fr.bits() + fr.cbData), wantBits);
            }
            EXPECT_EQ(PlatformOpenFiles(), m_cFiles);
            return hr;
          },
          [&](long n, HRESULT hr) {
            SCOPED_TRACE(n);
            EXPECT_EQ(PlatformOpenFiles(), m_cFiles);
            EXPECT_EQ(PlatformLiveBlocks(), cBlocks);
            if (svc == SVC_ALLOC && hr == AVIERR_OK)
              cAllocationsSpared++;  // the copy: read from the file instead, to the same bits
            else if (svc == SVC_ALLOC)
              EXPECT_EQ(HexResult(hr), HexResult(AVIERR_MEMORY));
            else if (svc == SVC_OPEN && n == 1)  // the test's own open (retried over memory)
              EXPECT_EQ(HexResult(hr), HexResult(fDisk ? AVIERR_FILEOPEN : AVIERR_OK));
            else
              EXPECT_EQ(HexResult(hr), HexResult(AVIERR_FILEREAD));
          });
      // Of all the allocations, only the copy's may fail and the read still
      // succeed.
      if (svc == SVC_ALLOC) {
        EXPECT_EQ(cAllocationsSpared, 1);
      }
    }
  }
}

// ---- The writer ------------------------------------------------------------------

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
TEST_F(PcxTest, EncodesRuns) {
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
TEST_F(PcxTest, EncodingPinnedToReference) {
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

// Every line encoder (the portable ones, and the SSSE3 one where the
// processor has it) gives the reference's bytes and stores nothing past its
// room: runs of one and two (a photograph's planes), runs around 63 and
// crossing the encoders' 16-byte steps, long runs, values around 0xC0,
// lines of every length to 40 and odd ones past the steps.
TEST(PcxLineEncoders, AgreeWithReference) {
  struct ENCODER {
    const char* szName;
    PCXLINEENCODER pfn;
  };
  std::vector<ENCODER> encoders = {{"portable", EncodePCXLinePortable}, {"mostly singles", EncodePCXLineMostlySingles}};
  if (PCXLineEncoderSSSE3() != nullptr) encoders.push_back({"SSSE3", PCXLineEncoderSSSE3()});
  else std::printf("no SSSE3 here: the portable encoders only\n");
  unsigned seed = 21;
  auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
  // Run lengths: short, about the piece limit, long.
  const unsigned rgcMaxRun[] = {2, 3, 70, 200, 1};
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 40; n++) lengths.push_back(n);
  for (size_t n : {63, 64, 65, 127, 129, 255, 1001, 1921}) lengths.push_back(n);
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
TEST(PcxRunStarts, VectorAndPortableAgree) {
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
// shading, widths 1 to 40 and lines of hundreds of bytes.
TEST_F(PcxTest, EncodingPinnedToReference24) {
  unsigned seed = 5;
  auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
  for (int iCase = 0; iCase < 120; iCase++) {
    SCOPED_TRACE(iCase);
    const int w = iCase < 40 ? iCase + 1 : 100 + static_cast<int>(next() % 700), h = 3;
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
TEST_F(PcxTest, WritesEightBitFile) {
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
TEST_F(PcxTest, WritesRgbPlanes) {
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
TEST_F(PcxTest, RoundTrips) {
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
TEST_F(PcxTest, WritesAtMost256Colors) {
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
TEST_F(PcxTest, WriterRefusals) {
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
TEST_F(PcxTest, BitCountBeforeMemory) {
  TestFrame fr;
  SetFormat(&fr, 2, 1, 32);
  PlatformFailNth(SVC_ALLOC, 1);
  HRESULT hr;
  WritePcxBytes(&fr, Bytes(8), &hr);
  EXPECT_EQ(HexResult(hr), HexResult(AVIERR_BADFORMAT));
}

// Every failing allocation, write, open and flush: the right code, the file
// closed, the buffers released.
TEST_F(PcxTest, WriterFaultWalks) {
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
