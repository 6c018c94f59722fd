// PCX files of other programs (Pillow, ImageMagick, ffmpeg) read to the
// pixels those programs see in them; files we write read in those programs
// to the pixels we wrote.
#include <cstdio>
#include <cstring>

#include "codecs/pcx/pcx.h"
#include "pcxbuilder.h"
#include "support/testsupport.h"

namespace {

const char* const kConvert = "/usr/bin/convert";  // not the wrapper in /usr/local/bin
const int kWidth = 13, kHeight = 7;                // odd: padded lines everywhere

// The test picture: a colour ramp, 13 x 7, as RGB top row first.
Bytes SourceRGB() {
  Bytes rgb;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      rgb.insert(rgb.end(), {BYTE(x * 37 % 256), BYTE(y * 53 % 256), BYTE((x + y) * 29 % 256)});
  return rgb;
}

void WritePPM(const std::string& path, const Bytes& rgb) {
  std::string head = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  Bytes file(head.begin(), head.end());
  file.insert(file.end(), rgb.begin(), rgb.end());
  WriteBytes(path, file);
}

// A peer's own reading of an image, as RGB top row first.
bool ImageMagickPixels(const std::string& path, Bytes* prgb) {
  std::string out;
  if (!RunCommand(std::string(kConvert) + " '" + path + "' -depth 8 rgb:- 2>/dev/null", &out)) return false;
  prgb->assign(out.begin(), out.end());
  return true;
}

bool FfmpegPixels(const std::string& path, Bytes* prgb) {
  std::string out;
  if (!RunCommand("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null", &out)) return false;
  prgb->assign(out.begin(), out.end());
  return true;
}

bool PillowPixels(const std::string& path, Bytes* prgb) { return PillowPixelsRGB(path, prgb); }

bool GraphicsMagickPixels(const std::string& path, Bytes* prgb) {
  std::string out;
  if (!RunCommand("gm convert '" + path + "' -depth 8 rgb:- 2>/dev/null", &out)) return false;
  prgb->assign(out.begin(), out.end());
  return true;
}

enum class Peer { Pillow, ImageMagick, Ffmpeg, GraphicsMagick, Netpbm };

bool HavePeer(Peer peer) {
  switch (peer) {
    case Peer::Pillow: return HavePillow();
    case Peer::ImageMagick: return HaveProgram(kConvert);
    case Peer::Ffmpeg: return HaveProgram("ffmpeg");
    case Peer::GraphicsMagick: return HaveProgram("gm");
    case Peer::Netpbm: return HaveProgram("ppmtopcx") && HaveProgram(kConvert);
  }
  return false;
}

bool PeerPixels(Peer peer, const std::string& path, Bytes* prgb) {
  switch (peer) {
    case Peer::Pillow: return PillowPixels(path, prgb);
    case Peer::ImageMagick: return ImageMagickPixels(path, prgb);
    case Peer::Ffmpeg: return FfmpegPixels(path, prgb);
    case Peer::GraphicsMagick: return GraphicsMagickPixels(path, prgb);
    // netpbm's files (fewer colours in 1-bit planes, 2-bit pixels) are
    // checked against ImageMagick's reading of them, which agrees with
    // netpbm's own pcxtoppm.
    case Peer::Netpbm: return ImageMagickPixels(path, prgb);
  }
  return false;
}

class PcxInteropTest : public PlatformTest {};

// Each peer writes the picture as PCX in every depth it writes; our reader
// must give the pixels the peer itself reads from that file.
TEST_F(PcxInteropTest, ReadsPeerFiles) {
  struct Case {
    const char* name;
    Peer peer;
    std::string command;  // %s: the source PPM, %d: the PCX to write
    BYTE bitsPerPixel, planes;
  } cases[] = {
      {"pillow_1", Peer::Pillow, "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                 "Image.open(sys.argv[1]).convert('1').save(sys.argv[2])\" %s %d", 1, 1},
      {"pillow_L", Peer::Pillow, "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                 "Image.open(sys.argv[1]).convert('L').save(sys.argv[2])\" %s %d", 8, 1},
      {"pillow_P", Peer::Pillow, "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                 "Image.open(sys.argv[1]).convert('P').save(sys.argv[2])\" %s %d", 8, 1},
      {"pillow_RGB", Peer::Pillow, "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                   "Image.open(sys.argv[1]).save(sys.argv[2])\" %s %d", 8, 3},
      {"imagemagick_palette", Peer::ImageMagick, std::string(kConvert) + " %s -colors 200 -type palette %d", 8, 1},
      {"imagemagick_truecolor", Peer::ImageMagick, std::string(kConvert) + " %s -type truecolor %d", 8, 3},
      {"imagemagick_gray", Peer::ImageMagick, std::string(kConvert) + " %s -colorspace gray %d", 8, 3},
      {"ffmpeg_monob", Peer::Ffmpeg, "ffmpeg -v error -y -i %s -pix_fmt monob %d", 1, 1},
      {"ffmpeg_gray", Peer::Ffmpeg, "ffmpeg -v error -y -i %s -pix_fmt gray %d", 8, 1},
      {"ffmpeg_pal8", Peer::Ffmpeg, "ffmpeg -v error -y -i %s -pix_fmt pal8 %d", 8, 1},
      {"ffmpeg_rgb8", Peer::Ffmpeg, "ffmpeg -v error -y -i %s -pix_fmt rgb8 %d", 8, 1},
      {"ffmpeg_rgb4_byte", Peer::Ffmpeg, "ffmpeg -v error -y -i %s -pix_fmt rgb4_byte %d", 8, 1},
      {"ffmpeg_rgb24", Peer::Ffmpeg, "ffmpeg -v error -y -i %s -pix_fmt rgb24 %d", 8, 3},
      // Lines stored without run-length encoding (encoding 0), with pixel
      // values of 0xC0 and above.
      {"graphicsmagick_stored_palette", Peer::GraphicsMagick, "gm convert %s -colors 250 -compress None %d", 8, 1},
      {"graphicsmagick_stored_rgb", Peer::GraphicsMagick, "gm convert %s -compress None %d", 8, 3},
      {"netpbm_4_colours_2_planes", Peer::Netpbm,
       "(" + std::string(kConvert) + " %s +dither -colors 4 ppm:- | ppmtopcx > %d)", 1, 2},
      {"netpbm_8_colours_3_planes", Peer::Netpbm,
       "(" + std::string(kConvert) + " %s +dither -colors 8 ppm:- | ppmtopcx > %d)", 1, 3},
      {"netpbm_4_colours_packed", Peer::Netpbm,
       "(" + std::string(kConvert) + " %s +dither -colors 4 ppm:- | ppmtopcx -packed > %d)", 2, 1},
  };
  TempDir dir;
  const std::string src = dir / "src.ppm";
  WritePPM(src, SourceRGB());
  int cRun = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!HavePeer(c.peer)) continue;
    const std::string pcx = dir / (std::string(c.name) + ".pcx");
    std::string cmd = c.command;
    cmd.replace(cmd.find("%s"), 2, "'" + src + "'");
    cmd.replace(cmd.find("%d"), 2, "'" + pcx + "'");
    ASSERT_TRUE(RunCommand(cmd + " >/dev/null 2>&1")) << cmd;
    Bytes file = ReadBytes(pcx);
    ASSERT_GE(file.size(), 128u);
    // The layout the peer chose is the one this case is about.
    EXPECT_EQ(file[3], c.bitsPerPixel);
    EXPECT_EQ(file[65], c.planes);

    Bytes want;
    ASSERT_TRUE(PeerPixels(c.peer, pcx, &want));
    ASSERT_EQ(want.size(), static_cast<size_t>(kWidth * kHeight * 3));
    TestFrame fr;
    ASSERT_EQ(HexResult(ReadFromFile(ReadPCX, pcx, &fr)), HexResult(AVIERR_OK));
    EXPECT_EQ(fr.bi().biWidth, kWidth);
    EXPECT_EQ(fr.bi().biHeight, kHeight);
    EXPECT_EQ(FramePixelsRGB(&fr), want);
    cRun++;
  }
  if (cRun == 0) GTEST_SKIP() << "no peer program installed";
}

// A DCX file (PCX pages, as fax software keeps them) of three pages reads
// as its first page, to the pixels ImageMagick sees there.
TEST_F(PcxInteropTest, ReadsTheFirstPageOfADcxFile) {
  if (!HaveProgram(kConvert)) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const std::string src = dir / "src.ppm";
  WritePPM(src, SourceRGB());
  const std::string dcx = dir / "pages.dcx";
  ASSERT_TRUE(RunCommand(std::string(kConvert) + " '" + src + "' -colors 200 '" + src + "' -negate '" + src +
                         "' -flip '" + dcx + "' >/dev/null 2>&1"));
  Bytes want;
  ASSERT_TRUE(ImageMagickPixels(dcx + "[0]", &want));
  TestFrame fr;
  ASSERT_EQ(HexResult(ReadFromFile(ReadDCX, dcx, &fr)), HexResult(AVIERR_OK));
  EXPECT_EQ(FramePixelsRGB(&fr), want);

  // A page offset outside the file, and a file cut inside the table.
  Bytes file = ReadBytes(dcx);
  Bytes bad = file;
  bad[4] = 0xFF, bad[5] = 0xFF, bad[6] = 0xFF, bad[7] = 0x00;
  WriteBytes(dir / "bad.dcx", bad);
  EXPECT_EQ(HexResult(ReadFromFile(ReadDCX, dir / "bad.dcx", &fr)), HexResult(AVIERR_BADFORMAT));
  WriteBytes(dir / "cut.dcx", Bytes(file.begin(), file.begin() + 8));
  EXPECT_EQ(HexResult(ReadFromFile(ReadDCX, dir / "cut.dcx", &fr)), HexResult(AVIERR_FILEREAD));
}

// Our files of each depth the writer takes read in every peer to the
// pixels we wrote.
TEST_F(PcxInteropTest, PeersReadOurFiles) {
  const Bytes rgb = SourceRGB();
  const DWORD stride8 = (kWidth + 3) & ~3, stride24 = (kWidth * 3 + 3) & ~3;

  // 24 bits: the picture itself, bottom row first, blue, green, red.
  Bytes bits24(stride24 * kHeight, 0);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      for (int k = 0; k < 3; k++) bits24[(kHeight - 1 - y) * stride24 + 3 * x + k] = rgb[(y * kWidth + x) * 3 + 2 - k];
  // 8 bits: index (x + 13y) mod 91 into a table of 91 colours taken from the picture.
  std::vector<RGBQUAD> colors;
  for (int i = 0; i < 91; i++) colors.push_back(RGBQUAD{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0});
  Bytes bits8(stride8 * kHeight, 0);
  Bytes want8;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      BYTE i = static_cast<BYTE>((x + 13 * y) % 91);
      bits8[(kHeight - 1 - y) * stride8 + x] = i;
      want8.insert(want8.end(), {colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue});
    }

  TempDir dir;
  struct Frame {
    const char* name;
    WORD bitCount;
    const Bytes* bits;
    const Bytes* want;
  } frames[] = {{"ours8.pcx", 8, &bits8, &want8}, {"ours24.pcx", 24, &bits24, &rgb}};
  int cRun = 0;
  for (const Frame& f : frames) {
    TestFrame fr;
    SetFormat(&fr, kWidth, kHeight, f.bitCount, f.bitCount == 8 ? colors : std::vector<RGBQUAD>{});
    ASSERT_EQ(WriteToFile(WritePCX, dir / f.name, *f.bits, &fr), AVIERR_OK);
    for (Peer peer : {Peer::Pillow, Peer::ImageMagick, Peer::Ffmpeg}) {
      SCOPED_TRACE(testing::Message() << f.name << " in peer " << static_cast<int>(peer));
      if (!HavePeer(peer)) continue;
      Bytes seen;
      ASSERT_TRUE(PeerPixels(peer, dir / f.name, &seen));
      EXPECT_EQ(seen, *f.want);
      cRun++;
    }
  }
  if (cRun == 0) GTEST_SKIP() << "no peer program installed";
}

// The 16-colour layouts no peer writes (four 1-bit planes; one plane of
// 4-bit pixels), made here with a header palette: each peer that reads the
// layout sees the pixels our reader gives.
TEST_F(PcxInteropTest, PeersAgreeOnSixteenColorLayouts) {
  auto value = [](int x, int y) { return static_cast<BYTE>((x + 3 * y) % 16); };
  // A literal line: bytes of 0xC0 and above go as runs of one.
  auto literal = [](Bytes* pout, const Bytes& line) {
    for (BYTE b : line) {
      if (b >= 0xC0) pout->push_back(0xC1);
      pout->push_back(b);
    }
  };
  Bytes palette;
  for (int k = 0; k < 16; k++)
    palette.insert(palette.end(), {static_cast<BYTE>(17 * k), static_cast<BYTE>(255 - 16 * k), static_cast<BYTE>(k * 97 % 256)});
  auto header = [&palette](BYTE bitsPerPixel, BYTE planes, BYTE bytesPerLine) {
    return MakePcx(Header(5, bitsPerPixel, planes, kWidth, kHeight, bytesPerLine, palette), {});
  };
  Bytes planar = header(1, 4, 2), packed = header(4, 1, 8);
  for (int y = 0; y < kHeight; y++) {
    for (int p = 0; p < 4; p++) {
      Bytes line(2, 0);
      for (int x = 0; x < kWidth; x++)
        if (value(x, y) >> p & 1) line[x / 8] = static_cast<BYTE>(line[x / 8] | 0x80 >> (x % 8));
      literal(&planar, line);
    }
    Bytes line(8, 0);
    for (int x = 0; x < kWidth; x++) line[x / 2] = static_cast<BYTE>(line[x / 2] | value(x, y) << (x % 2 ? 0 : 4));
    literal(&packed, line);
  }

  TempDir dir;
  struct Case {
    const char* name;
    const Bytes* file;
    std::vector<Peer> peers;
  } cases[] = {{"planar.pcx", &planar, {Peer::Pillow, Peer::ImageMagick, Peer::Ffmpeg}},
               {"packed.pcx", &packed, {Peer::ImageMagick, Peer::Ffmpeg}}};  // Pillow has no 4-bit PCX
  int cRun = 0;
  for (const Case& c : cases) {
    WriteBytes(dir / c.name, *c.file);
    TestFrame fr;
    ASSERT_EQ(ReadFromFile(ReadPCX, dir / c.name, &fr), AVIERR_OK);
    ASSERT_EQ(fr.bi().biBitCount, 4);
    const Bytes ours = FramePixelsRGB(&fr);
    for (Peer peer : c.peers) {
      SCOPED_TRACE(testing::Message() << c.name << " in peer " << static_cast<int>(peer));
      if (!HavePeer(peer)) continue;
      Bytes seen;
      ASSERT_TRUE(PeerPixels(peer, dir / c.name, &seen));
      EXPECT_EQ(seen, ours);
      cRun++;
    }
  }
  if (cRun == 0) GTEST_SKIP() << "no peer program installed";
}

// Four 8-bit planes (red, green, blue, alpha), as ImageMagick writes an
// image with alpha: a 32-bit frame whose pixels and alpha are those
// ImageMagick reads back (Pillow and ffmpeg do not read the layout).
TEST_F(PcxInteropTest, ReadsImageMagickAlphaPlanes) {
  if (!HaveProgram(kConvert)) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const std::string pcx = dir / "rgba.pcx";
  ASSERT_TRUE(RunCommand(std::string(kConvert) +
                         " -size 13x7 gradient:'rgba(255,0,0,0.1)-rgba(0,40,255,0.9)' -alpha on '" + pcx +
                         "' 2>/dev/null"));
  Bytes file = ReadBytes(pcx);
  ASSERT_GE(file.size(), 128u);
  ASSERT_EQ(file[3], 8);
  ASSERT_EQ(file[65], 4);
  std::string rgba;
  ASSERT_TRUE(RunCommand(std::string(kConvert) + " '" + pcx + "' -depth 8 rgba:- 2>/dev/null", &rgba));
  ASSERT_EQ(rgba.size(), size_t{13 * 7 * 4});
  TestFrame fr;
  ASSERT_EQ(HexResult(ReadFromFile(ReadPCX, pcx, &fr)), HexResult(AVIERR_OK));
  ASSERT_EQ(fr.bi().biBitCount, 32);
  EXPECT_EQ(fr.cbFormat, 40u);
  Bytes ours;
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 13; x++) {
      const BYTE* p = fr.bits() + (6 - y) * 13 * 4 + 4 * x;
      ours.insert(ours.end(), {p[2], p[1], p[0], p[3]});
    }
  EXPECT_EQ(ours, Bytes(rgba.begin(), rgba.end()));
  // Not every alpha the same: the fourth plane is there.
  EXPECT_NE(ours[3], ours[ours.size() - 1]);
}

// Widths past 32,767 (Xmax and bytes per line unsigned): Pillow's files read
// here, ours read there, to the same pixels. (Debian's ImageMagick policy
// stops at 16,384 pixels a side.)
TEST_F(PcxInteropTest, WideFilesBothWays) {
  const int w = 40000, h = 2;
  TempDir dir;
  int cRun = 0;
  Bytes rgb;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) rgb.insert(rgb.end(), {BYTE(x * 7), BYTE(x / 157 + y), BYTE(x % 3 * 100)});
  {
    std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes ppm(head.begin(), head.end());
    ppm.insert(ppm.end(), rgb.begin(), rgb.end());
    WriteBytes(dir / "wide.ppm", ppm);
  }
  struct Case {
    const char* name;
    Peer peer;
    std::string command;
  } cases[] = {
      {"pillow_L.pcx", Peer::Pillow,
       "/usr/bin/python3 -c \"import sys; from PIL import Image; "
       "Image.open(sys.argv[1]).convert('L').save(sys.argv[2])\""},
      {"pillow_RGB.pcx", Peer::Pillow,
       "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!HavePeer(c.peer)) continue;
    ASSERT_TRUE(RunCommand(c.command + " '" + (dir / "wide.ppm") + "' '" + (dir / c.name) + "' >/dev/null 2>&1"));
    const Bytes file = ReadBytes(dir / c.name);
    ASSERT_GE(file.size(), 128u);
    EXPECT_EQ(file[8] | file[9] << 8, w - 1);
    Bytes want;
    ASSERT_TRUE(PeerPixels(c.peer, dir / c.name, &want));
    TestFrame fr;
    ASSERT_EQ(HexResult(ReadFromFile(ReadPCX, dir / c.name, &fr)), HexResult(AVIERR_OK));
    EXPECT_EQ(fr.bi().biWidth, w);
    EXPECT_TRUE(FramePixelsRGB(&fr) == want);
    cRun++;
  }
  // Ours, 8 bits, 65,535 pixels wide: the widest the header holds.
  const int wMax = 65535;
  std::vector<RGBQUAD> grey(256);
  for (int i = 0; i < 256; i++) grey[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  TestFrame fr;
  SetFormat(&fr, wMax, 1, 8, grey);
  Bytes bits((wMax + 3) & ~3, 0);
  for (int x = 0; x < wMax; x++) bits[x] = BYTE(x * 13 / 7);
  ASSERT_EQ(WriteToFile(WritePCX, dir / "ours.pcx", bits, &fr), AVIERR_OK);
  SetBits(&fr, bits);
  if (HavePeer(Peer::Pillow)) {
    Bytes seen;
    ASSERT_TRUE(PeerPixels(Peer::Pillow, dir / "ours.pcx", &seen));
    EXPECT_TRUE(seen == FramePixelsRGB(&fr));
    cRun++;
  }
  if (cRun == 0) GTEST_SKIP() << "no peer program installed";
}

}  // namespace
