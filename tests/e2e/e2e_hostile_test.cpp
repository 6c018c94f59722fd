// Files made to hurt the host: a run-length frame whose runs would carry
// the column past any counter, frames declaring more pixels than the cap
// (and one just within it), FIFOs named like frames, and names holding a
// newline.
#include <sys/stat.h>

#include "e2e_support.h"

namespace e2e {
namespace {

class HostileTest : public PictrainTest {
 protected:
  // pictrain killed after 20 s, so that a blocked open fails the test
  // rather than hanging it.
  Outcome Bounded(const std::vector<std::string>& rgstrArgs) const {
    std::string strCommand = "timeout -s KILL 20 " + Quote(PICTRAIN_EXE);
    for (const std::string& str : rgstrArgs) strCommand += " " + Quote(str);
    return Shell(strCommand, m_dir / "stderr.txt");
  }
  static Bytes Grey16() {
    Bytes rgb;
    for (int i = 0; i < 16; i++) rgb.insert(rgb.end(), {std::uint8_t(i * 16), std::uint8_t(i * 16), std::uint8_t(i * 16), 0});
    return rgb;
  }
};

// 8.4 M runs of 255 pixels on one line of a 100-pixel frame (16.8 MB):
// the column passes INT_MAX; the runs past the edge are dropped.
TEST_F(HostileTest, RunsPastAnyCounterOnOneLineAreDropped) {
  Bytes rgbBits;
  rgbBits.reserve(2 * 8'421'505 + 4);
  rgbBits.insert(rgbBits.end(), {100, 7});  // the line's 100 pixels, colour 7
  for (int i = 0; i < 8'421'504; i++) rgbBits.insert(rgbBits.end(), {255, 9});
  rgbBits.insert(rgbBits.end(), {0, 1});
  WriteFile(Path("rle0001.bmp"), BmpFile(100, 1, 8, 1, Grey16(), 16, rgbBits));
  const Outcome run = Bounded({"convert", Path("rle0001.bmp"), Path("out0001.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  const Bytes rgbOut = ReadFile(Path("out0001.bmp"));
  ASSERT_GE(rgbOut.size(), 100u);
  const Bytes rgbRow(rgbOut.end() - 100, rgbOut.end());
  EXPECT_EQ(rgbRow, Bytes(100, 7));
}

// Frames that declare more pixels than the cap over a few bytes are
// refused at once, saying how to allow more; --max-pixels moves the cap,
// and a frame just within it reads.
TEST_F(HostileTest, FramesPastThePixelCapAreRefusedWithTheWayToAllowMore) {
  // 120 bytes: a 4-bit run-length frame of 100,000 x 100,000 pixels that
  // ends at once.
  Bytes rgbEnd = {0, 1};
  rgbEnd.resize(120 - 14 - 40 - 64, 0);
  WriteFile(Path("bomb0001.bmp"), BmpFile(100000, 100000, 4, 2, Grey16(), 16, rgbEnd));
  ASSERT_EQ(ReadFile(Path("bomb0001.bmp")).size(), 120u);
  for (const char* szCommand : {"check", "convert"}) {
    std::vector<std::string> rgstr = {szCommand, Path("bomb0001.bmp")};
    if (std::string(szCommand) == "convert") rgstr.push_back(Path("out0001.bmp"));
    const Outcome run = Bounded(rgstr);
    EXPECT_EQ(run.status, 1) << szCommand;
    EXPECT_TRUE(Contains(run.strOut + run.strErr, "100000 x 100000 pixels is more than the 600000000 pixels allowed"))
        << run.strOut << run.strErr;
    EXPECT_TRUE(Contains(run.strOut + run.strErr, "PICTRAIN_MAX_PIXELS (pictrain: --max-pixels)")) << szCommand;
  }
  EXPECT_FALSE(fs::exists(Path("out0001.bmp")));

  // 5 x 3 = 15 pixels: within a cap of 15, past one of 14, in the module's
  // reading and in the host's own decoding of a run-length frame alike.
  WriteThreeFrames();
  WriteFile(Path("rle0001.bmp"), BmpFile(5, 3, 8, 1, Grey16(), 16, Bytes{5, 1, 0, 0, 5, 2, 0, 0, 5, 3, 0, 1}));
  for (const char* szFrame : {"shot0001.bmp", "rle0001.bmp"}) {
    const Outcome runWithin = Bounded({"--max-pixels", "15", "convert", "-y", Path(szFrame), Path("out0001.gif")});
    EXPECT_EQ(runWithin.status, 0) << szFrame << runWithin.strErr;
    const Outcome runPast = Bounded({"--max-pixels", "14", "check", Path(szFrame)});
    EXPECT_EQ(runPast.status, 1) << szFrame;
    EXPECT_TRUE(Contains(runPast.strOut, "5 x 3 pixels is more than the 14 pixels allowed")) << runPast.strOut;
  }
}

// A FIFO named like a frame, first or later, is no frame: said at once,
// never opened in a way that waits for a writer.
TEST_F(HostileTest, AFifoAsFirstOrLaterFrameIsNotARegularFile) {
  WriteThreeFrames();
  ASSERT_EQ(mkfifo(Path("shot0004.bmp").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(Path("fifo0001.bmp").c_str(), 0644), 0);
  Outcome run = Bounded({"check", Path("shot0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strOut, Path("shot0004.bmp") + ": not a regular file\n")) << run.strOut << run.strErr;
  run = Bounded({"convert", Path("shot0001.bmp"), Path("out0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strErr, "not a regular file")) << run.strErr;
  run = Bounded({"info", Path("shot0001.bmp")});
  EXPECT_TRUE(Contains(run.strOut, Path("shot0004.bmp") + " cannot be read (not a regular file)")) << run.strOut << run.strErr;
  for (const char* szCommand : {"check", "info", "convert"}) {
    std::vector<std::string> rgstr = {szCommand, Path("fifo0001.bmp")};
    if (std::string(szCommand) == "convert") rgstr.push_back(Path("out0001.bmp"));
    run = Bounded(rgstr);
    EXPECT_EQ(run.status, 1) << szCommand;
    EXPECT_EQ(run.strErr, "pictrain: " + Path("fifo0001.bmp") + ": not a regular file\n") << szCommand;
  }
}

// A newline in a name is shown as \n: every line of output is one of ours.
TEST_F(HostileTest, ANewlineInANameCannotForgeALine) {
  const std::string strName = "a\npictrain: forged0001.bmp";
  WriteFile(Path(strName), MakeBmp(5, 3, 8, 1));
  for (const std::vector<std::string>& rgstr : std::vector<std::vector<std::string>>{
           {"info", Path(strName)}, {"check", Path(strName)}, {"convert", Path(strName), Path("out0001.zzz")},
           {"convert", Path(strName), Path(strName)}}) {
    const Outcome run = Bounded(rgstr);
    for (const std::string* pstr : {&run.strOut, &run.strErr}) {
      EXPECT_FALSE(Contains(*pstr, "\npictrain: forged")) << *pstr;
      if (Contains(*pstr, "forged")) {
        EXPECT_TRUE(Contains(*pstr, "a\\npictrain: forged0001.bmp")) << *pstr;
      }
    }
  }
}

}  // namespace
}  // namespace e2e
