// GIF files against other programs: ours read in Pillow, giflib and ffmpeg
// to the same pixels; theirs read here to the pixels Pillow (and giflib,
// for its own files) see for the first image.
#include <unistd.h>

#include <fstream>

#include "codecs/gif/gif.h"
#include "gifhelpers.h"

namespace {

using GifInteropTest = PlatformTest;

bool HaveFfmpeg() { return HaveProgram("ffmpeg"); }
bool HaveGiflib() { return HaveProgram("gif2rgb") && HaveProgram("gifbuild"); }
bool HaveImageMagick() { return access("/usr/bin/convert", X_OK) == 0; }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// giflib's view: gif2rgb renders the screen as RGB triplets.
bool GiflibPixelsRGB(const TempDir& dir, const std::string& path, Bytes* ppixels) {
  const std::string out = dir / "giflib.rgb";
  if (!RunCommand("gif2rgb -1 -o " + Quote(out) + " " + Quote(path) + " 2>/dev/null")) return false;
  *ppixels = ReadBytes(out);
  return true;
}

// ffmpeg's view of the first frame as RGB triplets.
bool FfmpegPixelsRGB(const std::string& path, Bytes* ppixels) {
  std::string out;
  if (!RunCommand("ffmpeg -v error -i " + Quote(path) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null", &out))
    return false;
  ppixels->assign(out.begin(), out.end());
  return true;
}

struct Frame {
  std::string name;
  Picture picture;
  int width, height;
};

// Every GIF we write reads in the other programs to our pixels: flat, noisy
// (many table clears), gradient, one row, one column, one pixel.
TEST_F(GifInteropTest, OurFilesReadInPeers) {
  if (!HavePillow() && !HaveGiflib() && !HaveFfmpeg()) GTEST_SKIP() << "no Pillow, giflib or ffmpeg";
  const std::vector<Frame> frames = {
      {"flat", Picture::kFlat, 64, 48},
      {"noise", Picture::kNoise, 400, 300},
      {"gradient", Picture::kGradient, 300, 200},
      {"stripes", Picture::kStripes, 37, 11},
      {"row", Picture::kNoise, 300, 1},
      {"column", Picture::kGradient, 1, 77},
      {"pixel", Picture::kFlat, 1, 1},
  };
  TempDir dir;
  int cChecked = 0;
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    TestFrame fr;
    SetFormat(&fr, f.width, f.height, 8, TestPalette());
    const Bytes pixels = MakePicture(f.picture, f.width, f.height, 3);
    SetBits(&fr, ToDIB(pixels, f.width, f.height));
    const Bytes expected = FramePixelsRGB(&fr);
    const std::string path = dir / (f.name + ".gif");
    ASSERT_EQ(WriteToFile(WriteGIF, path, ToDIB(pixels, f.width, f.height), &fr), AVIERR_OK);

    Bytes seen;
    if (HavePillow()) {
      int w = 0, h = 0;
      ASSERT_TRUE(PillowPixelsRGB(path, &seen, &w, &h));
      EXPECT_EQ(w, f.width);
      EXPECT_EQ(h, f.height);
      EXPECT_TRUE(seen == expected) << "Pillow";
      cChecked++;
    }
    if (HaveGiflib()) {
      ASSERT_TRUE(GiflibPixelsRGB(dir, path, &seen));
      EXPECT_TRUE(seen == expected) << "giflib";
      std::string text;
      EXPECT_TRUE(RunCommand("giftext " + Quote(path) + " 2>&1", &text)) << text;
      cChecked++;
    }
    if (HaveFfmpeg()) {
      ASSERT_TRUE(FfmpegPixelsRGB(path, &seen));
      EXPECT_TRUE(seen == expected) << "ffmpeg";
      cChecked++;
    }
  }
  EXPECT_GT(cChecked, 0);
}

// ImageMagick's view of the first image as RGB triplets.
bool MagickPixelsRGB(const std::string& path, Bytes* ppixels) {
  std::string out;
  if (!RunCommand("/usr/bin/convert " + Quote(path + "[0]") + " -depth 8 rgb:- 2>/dev/null", &out)) return false;
  ppixels->assign(out.begin(), out.end());
  return true;
}

// The program that wrote a file, whose view of it counts besides Pillow's.
enum class Writer { kMagick, kPillow, kFfmpeg, kGiflib };

// Reads a peer's file here and compares with Pillow's first image and with
// the view of the program that wrote it.
void ExpectReadsAsPeersSee(const TempDir& dir, const std::string& path, Writer writer) {
  TestFrame fr;
  ASSERT_EQ(HexResult(ReadFromFile(ReadGIF, path, &fr)), HexResult(AVIERR_OK));
  const Bytes ours = FramePixelsRGB(&fr);
  Bytes seen;
  int w = 0, h = 0;
  ASSERT_TRUE(PillowPixelsRGB(path, &seen, &w, &h));
  EXPECT_EQ(fr.bi().biWidth, w);
  EXPECT_EQ(fr.bi().biHeight, h);
  EXPECT_TRUE(ours == seen) << "Pillow differs";
  switch (writer) {
    case Writer::kMagick:
      ASSERT_TRUE(MagickPixelsRGB(path, &seen));
      EXPECT_TRUE(ours == seen) << "ImageMagick differs";
      break;
    case Writer::kFfmpeg:
      ASSERT_TRUE(FfmpegPixelsRGB(path, &seen));
      EXPECT_TRUE(ours == seen) << "ffmpeg differs";
      break;
    case Writer::kGiflib:
      ASSERT_TRUE(GiflibPixelsRGB(dir, path, &seen));
      EXPECT_TRUE(ours == seen) << "giflib differs";
      break;
    case Writer::kPillow:
      break;
  }
}

struct PeerFile {
  std::string name;
  std::string command;  // %s: the output path
  bool (*have)();
  Writer writer;  // whose view counts besides Pillow's
};

std::string Fill(std::string command, const std::string& path) {
  for (size_t i; (i = command.find("%s")) != std::string::npos;) command.replace(i, 2, Quote(path));
  return command;
}

bool HaveMagick() { return HaveImageMagick(); }
bool HavePil() { return HavePillow(); }
bool HaveGifbuild() { return HaveGiflib() && HaveImageMagick(); }

const char* const kPillowScript =
    "/usr/bin/python3 -c \"import sys, random; from PIL import Image; "
    "random.seed(5); mode = sys.argv[1]; w, h = 53, 29; "
    "im = Image.new('P', (w, h)); n = 4 if mode == 'small' else 256; "
    "im.putpalette([random.randrange(256) for _ in range(3 * n)]); "
    "im.putdata([(x * 3 + y * 5 + random.randrange(3)) % n for y in range(h) for x in range(w)]); "
    "kw = dict(interlace=(mode == 'interlaced'), comment=b'made by Pillow'); "
    "kw.update(transparency=1) if mode != 'plain' else None; "
    "im.save(sys.argv[2], **kw)\" ";

std::vector<PeerFile> PeerFiles() {
  return {
      {"MagickGradient16", "/usr/bin/convert -size 67x41 gradient:red-blue -colors 16 %s", HaveMagick, Writer::kMagick},
      {"MagickInterlaced", "/usr/bin/convert -size 80x45 plasma:fractal -seed 3 -colors 200 -interlace GIF %s",
       HaveMagick, Writer::kMagick},
      {"MagickTwoColours", "/usr/bin/convert -size 33x17 pattern:checkerboard -colors 2 %s", HaveMagick,
       Writer::kMagick},
      {"MagickComment", "/usr/bin/convert -size 31x9 gradient:white-green -colors 8 -comment hello %s", HaveMagick,
       Writer::kMagick},
      {"MagickLarge", "/usr/bin/convert -size 640x480 plasma:fractal -seed 9 %s", HaveMagick, Writer::kMagick},
      {"PillowPlain", std::string(kPillowScript) + "plain %s", HavePil, Writer::kPillow},
      {"PillowSmallPalette", std::string(kPillowScript) + "small %s", HavePil, Writer::kPillow},
      {"PillowInterlaced", std::string(kPillowScript) + "interlaced %s", HavePil, Writer::kPillow},
      {"FfmpegTestSource", "ffmpeg -v error -y -f lavfi -i testsrc=size=96x54:rate=1 -frames:v 1 %s", HaveFfmpeg,
       Writer::kFfmpeg},
      {"FfmpegTwoFrames", "ffmpeg -v error -y -f lavfi -i mandelbrot=size=64x48:rate=5 -frames:v 2 %s", HaveFfmpeg,
       Writer::kFfmpeg},
      // giflib's own encoder: gifbuild from a text dump, with a local table,
      // interlacing and extensions; giftool's copy of an ImageMagick file.
      {"GiflibLocalTableInterlaced", "", HaveGifbuild, Writer::kGiflib},
      {"GiflibCopy",
       "/usr/bin/convert -size 45x30 plasma:fractal -seed 4 -colors 64 %s.in.gif && giftool < %s.in.gif > %s",
       HaveGifbuild, Writer::kGiflib},
  };
}

// A gifbuild description: no global table, an interlaced 29 x 13 image with
// a local table of 8 colours, a comment and a graphics control block.
std::string GifbuildText() {
  std::string s = "screen width 29\nscreen height 13\nscreen colors 8\nscreen background 0\n\n";
  s += "comment\nmade by gifbuild\nend\n\ngraphics control\n\tdisposal mode 0\n\tuser input flag off\n\tdelay 0\n"
       "\ttransparent index 3\nend\n\nimage # 1\nimage left 0\nimage top 0\nimage interlaced\nimage map\n";
  const char* keys = "abcdefgh";
  for (int i = 0; i < 8; i++)
    s += "\trgb " + std::to_string(i * 30) + " " + std::to_string(255 - i * 20) + " " + std::to_string((i * 77) % 256) +
         " is " + keys[i] + "\n";
  s += "end\nimage bits 29 by 13\n";
  for (int y = 0; y < 13; y++) {
    for (int x = 0; x < 29; x++) s += keys[(x / 2 + y * 3 + (x * y) % 3) % 8];
    s += "\n";
  }
  return s;
}

class GifPeer : public PlatformTest, public ::testing::WithParamInterface<PeerFile> {};

TEST_P(GifPeer, ReadsAsPeersSee) {
  const PeerFile& p = GetParam();
  if (!p.have() || !HavePillow()) GTEST_SKIP() << "peer program or Pillow missing";
  TempDir dir;
  const std::string path = dir / (p.name + ".gif");
  if (p.name == "GiflibLocalTableInterlaced") {
    { std::ofstream(dir / "in.txt") << GifbuildText(); }
    ASSERT_TRUE(RunCommand("gifbuild " + Quote(dir / "in.txt") + " > " + Quote(path)));
    std::string text;
    ASSERT_TRUE(RunCommand("giftext " + Quote(path), &text));
    EXPECT_NE(text.find("No Global Color Map"), std::string::npos) << text;
    EXPECT_NE(text.find("Image is Interlaced"), std::string::npos) << text;
    EXPECT_NE(text.find("Image Has Color Map"), std::string::npos) << text;
  } else {
    ASSERT_TRUE(RunCommand(Fill(p.command, path))) << p.command;
  }
  ExpectReadsAsPeersSee(dir, path, p.writer);
}

INSTANTIATE_TEST_SUITE_P(Files, GifPeer, ::testing::ValuesIn(PeerFiles()),
                         [](const auto& info) { return info.param.name; });

// Code streams the GIF standard allows that an encoder of ours never writes:
// no leading clear code, a full table used on without a clear code
// (deferred clear), no end code, codes or sub-blocks past the last pixel.
struct CraftedStream {
  std::string name;
  Picture picture;
  int width, height;
  LzwStyle style;
  size_t cExtraPixels;  // coded after the image's pixels
  size_t cbJunk;        // sub-block bytes after the codes
};

std::vector<CraftedStream> CraftedStreams() {
  return {
      {"NoLeadingClear", Picture::kGradient, 41, 23, {false, true}, 0, 0},
      {"DeferredClearNoise", Picture::kNoise, 120, 90, {true, true}, 0, 0},
      {"DeferredClearGradient", Picture::kGradient, 300, 200, {true, true}, 0, 0},
      {"DeferredClearNoLeadingClear", Picture::kNoise, 100, 80, {false, true}, 0, 0},
      {"NoEndCode", Picture::kGradient, 37, 19, {true, false}, 0, 0},
      {"CodesPastLastPixel", Picture::kGradient, 37, 19, {true, true}, 200, 0},
      {"SubBlocksLeftOver", Picture::kGradient, 37, 19, {true, false}, 0, 600},
  };
}

void PrintTo(const CraftedStream& c, std::ostream* os) { *os << c.name; }

class GifCrafted : public PlatformTest, public ::testing::WithParamInterface<CraftedStream> {};

TEST_P(GifCrafted, ReadsAsPeersSee) {
  const CraftedStream& c = GetParam();
  if (!HavePillow()) GTEST_SKIP() << "Pillow missing";
  Bytes pixels = MakePicture(c.picture, c.width, c.height, 7);
  Bytes coded = pixels;
  for (size_t i = 0; i < c.cExtraPixels; i++) coded.push_back(static_cast<BYTE>(i * 13));
  const Codes codes = LzwCodes(8, coded, c.style);
  // The deferred-clear rows go on past a full table (3,839 entries).
  if (c.name.find("DeferredClear") != std::string::npos) {
    EXPECT_GT(codes.size(), size_t{3839 + 500});
  }
  Bytes data = Cat({PackCodes(8, codes), Bytes(c.cbJunk, 0x5A)});
  GifLayout layout;
  layout.globalSize = 7;
  layout.width = static_cast<unsigned>(c.width);
  layout.height = static_cast<unsigned>(c.height);
  layout.imageData = Cat({{8}, SubBlocks(data)});
  TempDir dir;
  const std::string path = dir / (c.name + ".gif");
  WriteBytes(path, BuildGif(layout));

  TestFrame fr;
  ASSERT_EQ(HexResult(ReadFromFile(ReadGIF, path, &fr)), HexResult(AVIERR_OK));
  EXPECT_EQ(FramePixelIndices(&fr), pixels);
  const Bytes ours = FramePixelsRGB(&fr);
  Bytes seen;
  ASSERT_TRUE(PillowPixelsRGB(path, &seen));
  EXPECT_TRUE(ours == seen) << "Pillow differs";
  if (HaveGiflib()) {
    EXPECT_TRUE(GiflibPixelsRGB(dir, path, &seen) && ours == seen) << "giflib differs";
  }
  if (HaveImageMagick()) {
    EXPECT_TRUE(MagickPixelsRGB(path, &seen) && ours == seen) << "ImageMagick differs";
  }
  if (HaveFfmpeg()) {
    EXPECT_TRUE(FfmpegPixelsRGB(path, &seen) && ours == seen) << "ffmpeg differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, GifCrafted, ::testing::ValuesIn(CraftedStreams()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
