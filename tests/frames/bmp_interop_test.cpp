// Bitmaps written by other programs read to the pixels those programs see,
// and ours read there to the same pixels.
#include "frames/bmp.h"
#include "support/testsupport.h"

namespace {

// A small test picture with Pillow, saved as a PNG to convert from.
bool MakeSourcePicture(const std::string& path, int w, int h) {
  // The pixels are listed row by row from the top, x running fastest, as putdata takes them. The
  // factors 37 and 59 are odd, so no two pixels of a picture this small share a colour, and a
  // swapped row or column shows. The path stands in single quotes inside a double-quoted shell
  // argument and must hold neither kind.
  return RunCommand("/usr/bin/python3 -c \"from PIL import Image; im=Image.new('RGB',(" + std::to_string(w) + "," +
                    std::to_string(h) +
                    ")); im.putdata([((x*37)%256,(y*59)%256,((x+y)*11)%256) for y in range(" + std::to_string(h) +
                    ") for x in range(" + std::to_string(w) + ")]); im.save('" + path + "')\"");
}

// Reads one file twice, with Pillow and with ReadBMP, and compares size and colours. A failed
// ASSERT in here returns from this function only; the caller's loop goes on to its next file.
void ExpectSamePixels(const std::string& path) {
  Bytes want;
  int w = 0, h = 0;
  ASSERT_TRUE(PillowPixelsRGB(path, &want, &w, &h)) << path;
  TestFrame fr;
  ASSERT_EQ(ReadFromFile(ReadBMP, path, &fr), AVIERR_OK) << path;
  // ReadBMP leaves 1-bit and 4-bit rows packed as stored, so they are widened to a byte per pixel
  // before the colours are compared.
  if (fr.bi().biBitCount < 8) {
    ASSERT_EQ(ExpandTo8Bits(&fr), AVIERR_OK);
  }
  EXPECT_EQ(fr.bi().biWidth, w);
  EXPECT_EQ(fr.bi().biHeight, h);
  EXPECT_EQ(FramePixelsRGB(&fr), want) << path;
}

// Little-endian. The top byte is made a DWORD before its shift, since as an int a value of 0x80 or
// more would be shifted into the sign bit. The caller must see to it that four bytes are there at
// off.
DWORD U32(const Bytes& f, size_t off) { return f[off] | f[off + 1] << 8 | f[off + 2] << 16 | DWORD{f[off + 3]} << 24; }

// The same picture stored top-down: negative height, rows top first.
Bytes TopDown(const Bytes& f) {
  const DWORD off = U32(f, 10);
  // The file must be bottom-up: with a height of 0 or less the loop below copies no rows.
  const LONG w = static_cast<LONG>(U32(f, 18)), h = static_cast<LONG>(U32(f, 22));
  const WORD bits = static_cast<WORD>(f[28] | f[29] << 8);
  // Rows are rounded up to 32 bits: 13 pixels of 24 bits are 312 bits, rounded to 320, which is 40
  // bytes.
  const size_t stride = ((static_cast<size_t>(w) * bits + 31) & ~size_t{31}) / 8;
  // Everything before the bits is kept, masks and colour table included; the height at offset 22
  // is the one field that changes.
  Bytes out(f.begin(), f.begin() + off);
  PutLe32(&out, 22, static_cast<DWORD>(-h));
  // Runs from h - 1 down to 0. The last row stored is the picture's top one, so it goes out first.
  for (LONG y = h; y-- > 0;)
    out.insert(out.end(), f.begin() + static_cast<long>(off + y * stride),
               f.begin() + static_cast<long>(off + (y + 1) * stride));
  return out;
}

}  // namespace

class BMPInteropTest : public PlatformTest {};

// A width of 13 leaves padding in each row, for example 39 of 40 bytes at 24 bits and 13 of 16 at
// 8 bits, so a wrong stride would shift the rows.
TEST_F(BMPInteropTest, ImageMagickBitmapsReadToItsPixels) {
  if (!HaveProgram("/usr/bin/convert") || !HavePillow()) GTEST_SKIP() << "ImageMagick or Pillow missing";
  TempDir dir;
  ASSERT_TRUE(MakeSourcePicture(dir / "src.png", 13, 7));
  // The prefix before the colon picks ImageMagick's header form: BMP2 the 12-byte core header,
  // BMP3 the 40-byte one, and BMP its newer, longer ones.
  struct {
    const char* options;
    const char* name;
  } rows[] = {
      {"-type Bilevel", "BMP3:m1.bmp"},          {"-colors 16 -type Palette", "BMP3:m4.bmp"},
      {"-colors 200 -type Palette -compress None", "BMP3:m8.bmp"}, {"-type TrueColor", "BMP3:m24.bmp"},
      {"-colors 16 -type Palette", "BMP2:core4.bmp"}, {"-type TrueColor", "BMP2:core24.bmp"},
      {"-type TrueColor", "BMP:v5.bmp"},           {"-colors 200 -type Palette -compress None", "BMP:v5p.bmp"},
      {"-type TrueColorAlpha", "BMP:v5a.bmp"},
  };
  for (const auto& r : rows) {
    std::string name = r.name;
    // Cuts the prefix off, so that BMP3:m1.bmp gives m1.bmp, the name of the file ImageMagick
    // writes.
    std::string file = name.substr(name.find(':') + 1);
    ASSERT_TRUE(RunCommand("cd '" + dir.path() + "' && /usr/bin/convert src.png " + r.options + " " + name))
        << r.name;
    ExpectSamePixels(dir / file);
  }
}

// The run-length codes are not decoded here: the frame must hold the file's bytes from bfOffBits
// on, one for one.
TEST_F(BMPInteropTest, RunLengthBitsArePassedOnAsStored) {
  if (!HaveProgram("/usr/bin/convert") || !HavePillow()) GTEST_SKIP() << "ImageMagick or Pillow missing";
  TempDir dir;
  ASSERT_TRUE(MakeSourcePicture(dir / "src.png", 13, 7));
  ASSERT_TRUE(RunCommand("/usr/bin/convert '" + (dir / "src.png") + "' -colors 200 -type Palette -compress RLE BMP3:'" +
                         (dir / "rle.bmp") + "'"));
  Bytes file = ReadBytes(dir / "rle.bmp");
  // Also without biSizeImage: the bits run to the end of the file.
  Bytes noSize = file;
  // Offset 34 is biSizeImage, behind the 14 bytes of file header and 20 of the info header.
  PutLe32(&noSize, 34, 0);
  for (const Bytes* pf : {&file, &noSize}) {
    TestFrame fr;
    ASSERT_EQ(ReadFromBytes(ReadBMP, *pf, &fr), AVIERR_OK);
    EXPECT_EQ(fr.bi().biCompression, BI_RLE8);
    // Two bytes of the offset are enough: a 40-byte header with 256 colours puts the bits at 14 +
    // 40 + 1024 = 1078. Both variants share it, as they differ in biSizeImage alone.
    DWORD bfOffBits = file[10] | file[11] << 8;
    ASSERT_EQ(bfOffBits + fr.cbData, file.size());
    EXPECT_EQ(fr.bi().biSizeImage, fr.cbData);
    EXPECT_EQ(Bytes(fr.bits(), fr.bits() + fr.cbData), Bytes(file.begin() + bfOffBits, file.end()));
  }
}

TEST_F(BMPInteropTest, PillowBitmapsReadToItsPixels) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow missing";
  TempDir dir;
  ASSERT_TRUE(MakeSourcePicture(dir / "src.png", 11, 5));
  for (const char* mode : {"1", "L", "P", "RGB", "RGBA"}) {
    std::string out = dir / (std::string("p_") + mode + ".bmp");
    // A bare convert('P') would map to Pillow's fixed web palette. The adaptive one is built from
    // the picture, whose 55 pixels need no more than 55 of the 100 colours.
    std::string convert = std::string(mode) == "P" ? "convert('P', palette=Image.ADAPTIVE, colors=100)"
                                                   : "convert('" + std::string(mode) + "')";
    ASSERT_TRUE(RunCommand("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + dir.path() + "/src.png')." +
                           convert + ".save('" + out + "')\""))
        << mode;
    ExpectSamePixels(out);
  }
}

TEST_F(BMPInteropTest, OurBitmapsReadInPillowToOurPixels) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow missing";
  TempDir dir;
  // 16 bits has no row because WriteBMP refuses that depth.
  struct {
    WORD bits;
    int cColors;
  } rows[] = {{1, 2}, {4, 16}, {8, 256}, {24, 0}, {32, 0}};
  for (const auto& r : rows) {
    std::vector<RGBQUAD> colors;
    // The members run blue, green, red, so colour 1 is blue 3, green 254, red 7. Green alone
    // already differs for each index, so a wrong index shows as a wrong colour.
    for (int i = 0; i < r.cColors; i++) colors.push_back({BYTE(i * 3), BYTE(255 - i), BYTE(i * 7), 0});
    TestFrame fr;
    SetFormat(&fr, 9, 4, r.bits, colors);
    DWORD stride, image;
    ASSERT_EQ(DIBSizes(9, 4, r.bits, &stride, &image), AVIERR_OK);
    Bytes bits(image);
    // The fill covers the padding too, for example the 28th byte of each 24-bit row, so a reader
    // that took padding for pixels would be found out.
    for (size_t i = 0; i < bits.size(); i++) bits[i] = BYTE(i * 29 + 3);
    // The fourth byte of a 32-bit pixel carries no colour in an uncompressed bitmap, so it is zero
    // throughout.
    if (r.bits == 32)
      for (size_t i = 3; i < bits.size(); i += 4) bits[i] = 0;
    SetBits(&fr, bits);
    std::string path = dir / ("o" + std::to_string(r.bits) + ".bmp");
    ASSERT_EQ(WriteToFile(WriteBMP, path, bits, &fr), AVIERR_OK);
    Bytes theirs;
    ASSERT_TRUE(PillowPixelsRGB(path, &theirs)) << r.bits;
    EXPECT_EQ(theirs, FramePixelsRGB(&fr)) << r.bits;
  }
}

// No program at hand writes top-down bitmaps: Pillow's and ImageMagick's
// files, turned top-down, read to the pixels Pillow sees in them (which are
// those of the files they came from).
TEST_F(BMPInteropTest, TopDownBitmapsReadToPillowsPixels) {
  if (!HaveProgram("/usr/bin/convert") || !HavePillow()) GTEST_SKIP() << "ImageMagick or Pillow missing";
  TempDir dir;
  ASSERT_TRUE(MakeSourcePicture(dir / "src.png", 13, 7));
  struct {
    const char* command;  // %s: the bitmap to write
    const char* name;
  } rows[] = {
      {"/usr/bin/python3 -c \"from PIL import Image; Image.open('src.png').convert('1').save('%s')\"", "p1.bmp"},
      {"/usr/bin/python3 -c \"from PIL import Image; Image.open('src.png').convert('L').save('%s')\"", "pL.bmp"},
      {"/usr/bin/python3 -c \"from PIL import Image; Image.open('src.png').save('%s')\"", "pRGB.bmp"},
      {"/usr/bin/convert src.png -colors 16 -type Palette BMP3:%s", "m4.bmp"},
      {"/usr/bin/convert src.png -type TrueColor BMP3:%s", "m24.bmp"},
      {"/usr/bin/convert src.png -type TrueColorAlpha BMP:%s", "m32fields.bmp"},
  };
  for (const auto& r : rows) {
    std::string command = r.command;
    // Each command holds one %s, replaced by a bare file name, which works because the command
    // runs inside the temporary directory.
    command.replace(command.find("%s"), 2, r.name);
    ASSERT_TRUE(RunCommand("cd '" + dir.path() + "' && " + command)) << command;
    const Bytes bottomUp = ReadBytes(dir / r.name);
    WriteBytes(dir / (std::string("td-") + r.name), TopDown(bottomUp));
    ExpectSamePixels(dir / (std::string("td-") + r.name));
    Bytes original;
    ASSERT_TRUE(PillowPixelsRGB(dir / r.name, &original));
    Bytes flipped;
    ASSERT_TRUE(PillowPixelsRGB(dir / (std::string("td-") + r.name), &flipped));
    // This checks TopDown itself: Pillow must see the same picture in the turned file as in the
    // one it was made from.
    EXPECT_EQ(flipped, original) << r.name;
  }
}

// BI_ALPHABITFIELDS, which no peer here reads or writes: ImageMagick's
// 32-bit bit-field file with its four masks moved behind a 40-byte header
// and compression 6 reads to the pixels Pillow sees in the original.
TEST_F(BMPInteropTest, AlphaBitFieldsReadToPillowsPixels) {
  if (!HaveProgram("/usr/bin/convert") || !HavePillow()) GTEST_SKIP() << "ImageMagick or Pillow missing";
  TempDir dir;
  ASSERT_TRUE(MakeSourcePicture(dir / "src.png", 13, 7));
  ASSERT_TRUE(RunCommand("cd '" + dir.path() + "' && /usr/bin/convert src.png -type TrueColorAlpha BMP:v5.bmp"));
  const Bytes v5 = ReadBytes(dir / "v5.bmp");
  // The cuts below rely on the 124-byte header with bit fields; another form from ImageMagick
  // stops the test here.
  ASSERT_EQ(U32(v5, 14), 124u);
  ASSERT_EQ(U32(v5, 30), DWORD{BI_BITFIELDS});
  // The long header keeps its masks from its byte 40 on, file offset 54, which is just where they
  // follow a 40-byte header. One copy of the first 70 bytes therefore serves both layouts.
  Bytes crafted(v5.begin(), v5.begin() + 54 + 16);  // file header, 40 bytes of header, the four masks
  PutLe32(&crafted, 14, 40);
  PutLe32(&crafted, 30, 6);
  PutLe32(&crafted, 10, 54 + 16);
  // The bits are taken from the original's own offset, which leaves out the rest of the long
  // header.
  crafted.insert(crafted.end(), v5.begin() + U32(v5, 10), v5.end());
  WriteBytes(dir / "abf.bmp", crafted);
  TestFrame fr;
  ASSERT_EQ(HexResult(ReadFromFile(ReadBMP, dir / "abf.bmp", &fr)), HexResult(AVIERR_OK));
  EXPECT_EQ(fr.bi().biCompression, BI_BITFIELDS);
  // 40 bytes of header and four masks of 4 bytes.
  EXPECT_EQ(fr.cbFormat, 56u);
  Bytes want;
  ASSERT_TRUE(PillowPixelsRGB(dir / "v5.bmp", &want));
  // The wanted pixels come from the original file, as Pillow does not read the crafted one.
  EXPECT_EQ(FramePixelsRGB(&fr), want);
  // Alpha in the fourth byte, as the mask says.
  EXPECT_EQ(U32(Bytes(static_cast<const BYTE*>(fr.lpFormat), static_cast<const BYTE*>(fr.lpFormat) + 56), 52),
            0xFF000000u);
}
