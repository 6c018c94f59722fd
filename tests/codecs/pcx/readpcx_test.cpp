// The PCX reader: decoding cases as a table (layouts, colour-table rules,
// refusals), wide rows, the span the lines are decoded from, fault walks.
#include <cstring>

#include "codecs/pcx/pcx.h"
#include "pcxbuilder.h"

namespace {

const Bytes kEga = {0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0x00, 0x00, 0xAA,
                    0x00, 0xAA, 0xAA, 0x55, 0x00, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55, 0x55, 0xFF, 0x55, 0xFF,
                    0x55, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF};
const Colors kBlackWhite = {{0, 0, 0, 0}, {255, 255, 255, 0}};

Colors BlockColors() {
  Bytes b = PaletteBlock();
  return QuadsOf(Bytes(b.begin() + 1, b.end()), 256, 256);
}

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

using PcxReadTest = PlatformTest;

TEST_F(PcxReadTest, DecodesTable) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    TestFrame fr;
    HRESULT hr = ReadFromBytes(ReadPCX, c.file, &fr);
    ASSERT_EQ(HexResult(hr), HexResult(c.hr));
    EXPECT_EQ(PlatformOpenFiles(), m_cFiles);
    if (hr != AVIERR_OK) continue;
    ExpectFrameHeader(&fr, c.width, c.height, c.bitCount, static_cast<DWORD>(c.colors.size()));
    EXPECT_EQ(Bytes(fr.bits(), fr.bits() + fr.cbData), c.dib);
    for (size_t i = 0; i < c.colors.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(std::memcmp(&fr.colors()[i], &c.colors[i], 4), 0);
    }
  }
}

// Entries no rule fills are zero even when the buffer held a full table
// from the frame before; a buffer large enough is reused, not shrunk.
TEST_F(PcxReadTest, UnfilledColorsAreZeroAfterEarlierFrame) {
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
TEST_F(PcxReadTest, ReadsWideRows) {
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

// The frame file on disk, read through one block and, without memory for
// it, through the window on the stack: the same image. Whichever allocation fails, the
// read either fails with AVIERR_MEMORY or gives that image; exactly one
// allocation (the copy's) may fail without failing the read, and that run
// opens no memory file.
TEST_F(PcxReadTest, DiskPathGivesSameImage) {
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

// The decoding from one block holding all the image data (eight bytes at a
// time where the line and data leave room) and the one through the 4 KB
// window, when no block can be had, give the same bits and codes: lines of
// runs, literals and count bytes 0xC0, one plane straight into the rows or
// three through the line buffer, runs up to a line's end and past it, data
// ending anywhere; in some cases forty lines, or a line padded with over
// 4 KB of empty runs, so that lines and runs straddle the window's refills;
// stored lines too.
TEST_F(PcxReadTest, DecodingThroughTheWindowMatchesTheBlock) {
  int cPastOneWindow = 0;
  unsigned seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
  for (int iCase = 0; iCase < 300; iCase++) {
    SCOPED_TRACE(iCase);
    const BYTE planes = next() % 2 ? 1 : 3;
    const LONG bpl = 1 + static_cast<LONG>(next() % 200);
    const LONG cbLine = planes * bpl;
    const int cLines = iCase % 4 == 0 ? 40 : 2;
    const bool fStored = iCase % 10 == 5;
    Bytes data;
    for (int line = 0; line < cLines && fStored; line++)
      for (LONG x = 0; x < cbLine; x++) data.push_back(static_cast<BYTE>(next()));
    for (int line = 0; line < cLines && !fStored; line++) {
      if (iCase % 25 == 3 && line == 1)  // empty runs: 4,200 bytes that store nothing
        for (int k = 0; k < 2100; k++) data.insert(data.end(), {0xC0, 0x55});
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
    PcxHeader header = Header(5, 8, planes, static_cast<std::int16_t>(bpl), static_cast<std::int16_t>(cLines),
                              static_cast<std::int16_t>(bpl));
    header.encoding = fStored ? 0 : 1;
    const Bytes file = MakePcx(header, data, {0x11, 0x22, 0x33});

    TestFrame viaCopy;
    const HRESULT hrCopy = ReadFromBytes(ReadPCX, file, &viaCopy);
    if (hrCopy == AVIERR_OK && data.size() > 4096) cPastOneWindow++;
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
  EXPECT_GE(cPastOneWindow, 5);  // frames that read, through more than one window
}

// Every failing call of every service the reader uses: the right code, the
// file closed, nothing leaked. A missing copy is no failure: the same image.
TEST_F(PcxReadTest, ReaderFaultWalks) {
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

}  // namespace
