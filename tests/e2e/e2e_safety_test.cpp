// pictrain convert and check are safe by default: honest about gaps, never
// over existing frames without -y, all frames or none, a signal leaves
// nothing behind, and any number of threads gives the same bytes.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e_support.h"

namespace e2e {
namespace {

class SafetyTest : public PictrainTest {
 protected:
  // shot0001 to shot0003 and, after a gap at 4, shot0005 and shot0006.
  void WriteGappedFrames() const {
    WriteThreeFrames();
    WriteFile(Path("shot0005.bmp"), MakeBmp(5, 3, 8, 5));
    WriteFile(Path("shot0006.bmp"), MakeBmp(5, 3, 24, 6));
  }
  // An old destination sequence of c frames, out0001.bmp on.
  void WriteOldSequence(int c) const {
    for (int i = 1; i <= c; i++) WriteFile(Path("out000" + std::to_string(i) + ".bmp"), MakeBmp(2, 2, 8, 40 + i));
  }
};

TEST_F(SafetyTest, AGapEndsTheJobWithExitOneAndSaysWhatWasLeftOut) {
  WriteGappedFrames();
  const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("out0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.strOut, "converted 3 frames from " + Path("shot0001.bmp") + " to " + Path("out0001.bmp") + "\n");
  const std::string strGap = "pictrain: " + Path("shot0004.bmp") +
                             " is missing (No such file or directory), which ends the sequence; 2 later frames from " +
                             Path("shot0005.bmp") + " on were left out (--across-gaps goes on after gaps)\n";
  EXPECT_EQ(run.strErr, strGap);
  EXPECT_TRUE(fs::exists(Path("out0003.bmp")));
  EXPECT_FALSE(fs::exists(Path("out0005.bmp")));

  const Outcome runCheck = Pictrain({"check", Path("shot0001.bmp")});
  EXPECT_EQ(runCheck.status, 1);
  EXPECT_EQ(runCheck.strErr, strGap);
}

TEST_F(SafetyTest, AcrossGapsKeepsTheGapAGap) {
  WriteGappedFrames();
  const Outcome run = Pictrain({"convert", "--across-gaps", Path("shot0001.bmp"), Path("out0011.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(run.strOut, "converted 5 frames from " + Path("shot0001.bmp") + " to " + Path("out0011.bmp") + "\n");
  EXPECT_EQ(run.strErr, "pictrain: gap: " + Path("shot0004.bmp") + " is missing; going on at " + Path("shot0005.bmp") + "\n");
  for (const auto& [szIn, szOut] : {std::pair{"shot0003.bmp", "out0013.bmp"}, {"shot0005.bmp", "out0015.bmp"}, {"shot0006.bmp", "out0016.bmp"}})
    EXPECT_EQ(ReadFile(Path(szIn)), ReadFile(Path(szOut))) << szOut;
  EXPECT_FALSE(fs::exists(Path("out0014.bmp")));
  const Outcome runCheck = Pictrain({"check", "-q", "--across-gaps", Path("shot0001.bmp")});
  EXPECT_EQ(runCheck.status, 0) << runCheck.strErr;
  EXPECT_EQ(runCheck.strOut + runCheck.strErr, "");
}

TEST_F(SafetyTest, ExistingFramesAreRefusedWithoutOverwrite) {
  WriteThreeFrames();
  WriteOldSequence(5);
  const auto before = Snapshot();
  const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("out0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.strErr, "pictrain: " + Path("out0001.bmp") + ": the destination frame exists; -y replaces it\n");
  EXPECT_EQ(Snapshot(), before);

  // Only the old tail is there: it would read as frames 4 and 5 of the result.
  for (int i = 1; i <= 3; i++) fs::remove(Path("out000" + std::to_string(i) + ".bmp"));
  const Outcome runTail = Pictrain({"convert", Path("shot0001.bmp"), Path("out0001.bmp")});
  EXPECT_EQ(runTail.status, 1);
  EXPECT_EQ(runTail.strErr, "pictrain: " + Path("out0004.bmp") +
                                ": an old frame would read as part of the new sequence; -y removes it and 1 frame more\n");
}

TEST_F(SafetyTest, OverwriteRemovesTheStaleTail) {
  WriteThreeFrames();
  WriteOldSequence(5);
  WriteFile(Path("out0007.bmp"), MakeBmp(2, 2, 8, 77));  // after a gap: another sequence, left alone
  const Outcome run = Pictrain({"convert", "-y", Path("shot0001.bmp"), Path("out0001.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(run.strOut, "converted 3 frames from " + Path("shot0001.bmp") + " to " + Path("out0001.bmp") +
                            "; removed 2 frames of the old sequence\n");
  EXPECT_EQ(ReadFile(Path("out0002.bmp")), ReadFile(Path("shot0002.bmp")));
  EXPECT_FALSE(fs::exists(Path("out0004.bmp")));
  EXPECT_FALSE(fs::exists(Path("out0005.bmp")));
  EXPECT_EQ(ReadFile(Path("out0007.bmp")), MakeBmp(2, 2, 8, 77));
  EXPECT_TRUE(Contains(Pictrain({"info", Path("out0001.bmp")}).strOut, "frames       3\n"));

  // Over the source itself: every frame is read before any is replaced.
  const Bytes rgb24 = ReadFile(Path("shot0002.bmp"));
  const Outcome runSelf = Pictrain({"convert", "-y", Path("shot0001.bmp"), Path("shot0002.bmp")});
  ASSERT_EQ(runSelf.status, 0) << runSelf.strErr;
  EXPECT_EQ(ReadFile(Path("shot0003.bmp")), rgb24);
}

TEST_F(SafetyTest, AFailureAtFrameKLeavesTheDestinationAsItWas) {
  WriteThreeFrames();
  WriteFile(Path("shot0004.bmp"), MakeBmp(5, 3, 8, 4));
  WriteFile(Path("shot0003.bmp"), std::string("BMxxx"));
  WriteOldSequence(4);
  const auto before = Snapshot();
  const Outcome run = Pictrain({"convert", "-y", Path("shot0001.bmp"), Path("out0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.strErr, "pictrain: " + Path("shot0003.bmp") + ": frame 3 cannot be read: BMP file is cut short inside its headers\n"
                        "pictrain: nothing was written to " + Path("out0001.bmp") +
                        " (frames are written all or none; --keep-going writes the rest)\n");
  EXPECT_EQ(Snapshot(), before);

  // --keep-going writes every other frame and lists the one it could not.
  const Outcome runGoOn = Pictrain({"convert", "-y", "--keep-going", Path("shot0001.bmp"), Path("out0001.bmp")});
  EXPECT_EQ(runGoOn.status, 1);
  EXPECT_TRUE(Contains(runGoOn.strErr, "pictrain: 1 frame could not be converted (listed above)\n")) << runGoOn.strErr;
  EXPECT_EQ(ReadFile(Path("out0004.bmp")), ReadFile(Path("shot0004.bmp")));
  EXPECT_FALSE(fs::exists(Path("out0003.bmp")));  // the old frame 3 would read as the new one
}

// A run long enough to be stopped part way: 24-bit frames reduced to GIF.
TEST_F(SafetyTest, SigintMidRunLeavesNothingBehind) {
  // 1,200 frames (eight pictures, the rest hard links to them), so that the
  // run is still far from its end, and from the final move, when the stop
  // comes on a loaded machine.
  for (int i = 0; i < 1200; i++) {
    char sz[32];
    std::snprintf(sz, sizeof(sz), "big%04d.bmp", i + 1);
    if (i < 8) {
      WriteFile(Path(sz), MakeBmp(320, 240, 24, i));
    } else {
      char szFirst[32];
      std::snprintf(szFirst, sizeof(szFirst), "big%04d.bmp", i % 8 + 1);
      fs::create_hard_link(Path(szFirst), Path(sz));
    }
  }
  fs::create_directory(m_dir / "out");
  WriteFile(m_dir / "out" / "f0001.gif", std::string("old frame"));
  const auto before = Snapshot(Path("out"));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    freopen(Path("err.txt").c_str(), "w", stderr);
    execl(PICTRAIN_EXE, "pictrain", "convert", "-j", "2", "-y", Path("big0001.bmp").c_str(), Path("out/f0001.gif").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the staging folder holds a few frames.
  bool fMidRun = false;
  for (int iTry = 0; iTry < 3000 && !fMidRun; iTry++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const auto& entry : fs::directory_iterator(m_dir / "out"))
      if (entry.path().filename().string().rfind(".pictrain-staging-", 0) == 0 &&
          std::distance(fs::directory_iterator(entry.path()), fs::directory_iterator()) >= 3)
        fMidRun = true;
  }
  // Twice, as an impatient user does: one "stopping..." line, at once.
  kill(pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(fMidRun) << "the staging folder never filled";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  const Bytes rgbErr = ReadFile(Path("err.txt"));
  const std::string strErr(rgbErr.begin(), rgbErr.end());
  EXPECT_TRUE(Contains(strErr, "stopped by Interrupt; nothing was written to ")) << strErr;
  const std::size_t ich = strErr.find("pictrain: stopping...\n");
  EXPECT_NE(ich, std::string::npos) << strErr;
  EXPECT_EQ(strErr.find("stopping", ich + 22), std::string::npos) << strErr;
  EXPECT_LT(ich, strErr.find("stopped by")) << strErr;
  EXPECT_EQ(Snapshot(Path("out")), before);  // no staging folder, no temporary file, the old frame as it was
}

// A stop during a frame's quantising does not wait for the frame: one large
// frame of noise to a dithered GIF is first converted whole (its time T),
// then stopped half way; pictrain is to be gone in well under the half it
// had left, with the old destination frame as it was and nothing staged.
TEST_F(SafetyTest, SigintDuringAFrameReturnsAtOnce) {
  constexpr int kcx = 3000, kcy = 2000;
  Bytes rgbBits(static_cast<std::size_t>(kcx) * 3 * kcy);
  std::uint32_t dw = 23;
  for (std::uint8_t& b : rgbBits) b = static_cast<std::uint8_t>((dw = dw * 1664525u + 1013904223u) >> 24);
  WriteFile(Path("noise0001.bmp"), BmpFile(kcx, kcy, 24, 0, {}, 0, rgbBits));
  fs::create_directory(m_dir / "whole");
  const auto t0 = std::chrono::steady_clock::now();
  const Outcome whole = Pictrain({"convert", "-q", "--no-sync", Path("noise0001.bmp"), Path("whole/f0001.gif")});
  const auto tWhole = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(whole.status, 0) << whole.strErr;

  fs::create_directory(m_dir / "out");
  WriteFile(m_dir / "out" / "f0001.gif", std::string("old frame"));
  const auto before = Snapshot(Path("out"));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    freopen(Path("err.txt").c_str(), "w", stderr);
    execl(PICTRAIN_EXE, "pictrain", "convert", "-q", "--no-sync", "-y", Path("noise0001.bmp").c_str(),
          Path("out/f0001.gif").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto tStart = std::chrono::steady_clock::now();
  bool fStaging = false;
  while (!fStaging && std::chrono::steady_clock::now() - tStart < tWhole) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const auto& entry : fs::directory_iterator(m_dir / "out"))
      if (entry.path().filename().string().rfind(".pictrain-staging-", 0) == 0) fStaging = true;
  }
  std::this_thread::sleep_for(tStart + tWhole / 2 - std::chrono::steady_clock::now());
  const auto tSignal = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  const auto tStop = std::chrono::steady_clock::now() - tSignal;
  ASSERT_TRUE(fStaging) << "no staging folder was made";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  EXPECT_LT(tStop, tWhole / 4) << "stopped after " << std::chrono::duration<double, std::milli>(tStop).count()
                               << " ms of a frame of " << std::chrono::duration<double, std::milli>(tWhole).count() << " ms";
  EXPECT_EQ(Snapshot(Path("out")), before);  // no staging folder, no temporary file, the old frame as it was
}

TEST_F(SafetyTest, EightThreadsWriteTheSameBytesAndMessagesAsOne) {
  for (int i = 0; i < 48; i++) {
    char sz[32];
    std::snprintf(sz, sizeof(sz), "mix%04d.bmp", i + 1);
    WriteFile(Path(sz), MakeBmp(33 + i % 5, 17, i % 3 == 0 ? 24 : 8, i));
  }
  WriteFile(Path("mix0030.bmp"), std::string("no image"));
  for (const char* szExt : {"gif", "tif", "bmp"}) {
    fs::create_directory(m_dir / ("one" + std::string(szExt)));
    fs::create_directory(m_dir / ("eight" + std::string(szExt)));
    const std::string strOne = Path("one" + std::string(szExt) + "/f0001." + szExt);
    const std::string strEight = Path("eight" + std::string(szExt) + "/f0001." + szExt);
    const Outcome runOne = Pictrain({"convert", "--keep-going", "-j", "1", Path("mix0001.bmp"), strOne});
    const Outcome runEight = Pictrain({"convert", "--keep-going", "-j", "8", Path("mix0001.bmp"), strEight});
    EXPECT_EQ(runOne.status, 1) << runOne.strErr;
    EXPECT_EQ(runEight.status, runOne.status);
    auto mapOne = Snapshot(Path("one" + std::string(szExt)));
    EXPECT_EQ(mapOne.size(), 47u) << szExt;
    EXPECT_EQ(Snapshot(Path("eight" + std::string(szExt))), mapOne) << szExt;
    std::string strErrEight = runEight.strErr, strOutEight = runEight.strOut;
    for (std::string* pstr : {&strErrEight, &strOutEight})
      for (std::size_t ich; (ich = pstr->find("eight")) != std::string::npos;) pstr->replace(ich, 5, "one");
    EXPECT_EQ(strErrEight, runOne.strErr);
    EXPECT_EQ(strOutEight, runOne.strOut);
  }
  const Outcome runCheckOne = Pictrain({"check", "-j", "1", Path("mix0001.bmp")});
  const Outcome runCheckEight = Pictrain({"check", "-j", "8", Path("mix0001.bmp")});
  EXPECT_EQ(runCheckEight.strOut, runCheckOne.strOut);
  EXPECT_TRUE(Contains(runCheckOne.strOut, "mix0030.bmp: not a BMP, PCX, GIF or TIFF file\n")) << runCheckOne.strOut;
}

}  // namespace
}  // namespace e2e
