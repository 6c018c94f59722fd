// Outcomes that must never read as success, and argument errors told in
// plain words with the usage line.
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "e2e_support.h"

namespace e2e {
namespace {

class OutcomeTest : public PictrainTest {
 protected:
  // pictrain run from strFolder with the arguments as given (no quoting
  // of names into paths), so that a relative name is what the user typed.
  Outcome PictrainIn(const std::string& strFolder, const std::vector<std::string>& rgstrArgs) const {
    std::string strCommand = "cd " + Quote(strFolder) + " && " + Quote(PICTRAIN_EXE);
    for (const std::string& str : rgstrArgs) strCommand += " " + Quote(str);
    return Shell(strCommand, m_dir / "stderr.txt");
  }
  // pictrain without root's power to read any file, so that a file of mode
  // 000 fails as it does for anyone else. False when it cannot be had.
  bool PictrainUnprivileged(const std::vector<std::string>& rgstrArgs, Outcome* prun) const {
    std::string strCommand = Quote(PICTRAIN_EXE);
    if (geteuid() == 0) {
      if (std::system("setpriv --bounding-set=-dac_override,-dac_read_search true 2>/dev/null") != 0) return false;
      strCommand = "setpriv --bounding-set=-dac_override,-dac_read_search " + strCommand;
    }
    for (const std::string& str : rgstrArgs) strCommand += " " + Quote(str);
    *prun = Shell(strCommand, m_dir / "stderr.txt");
    return true;
  }
  void WriteFrames(const std::string& strPrefix, std::uint32_t dwFirst, std::uint32_t c) const {
    for (std::uint32_t i = 0; i < c; i++) {
      char sz[16];
      std::snprintf(sz, sizeof(sz), "%04u.bmp", dwFirst + i);
      WriteFile(Path(strPrefix + sz), MakeBmp(5, 3, 8, static_cast<int>(i)));
    }
  }
};

// A frame that is there but cannot be read fails, with its reason, and is
// never taken for a gap, with --across-gaps or without.
TEST_F(OutcomeTest, AFrameThatCannotBeReadFailsAndIsNoGap) {
  struct Case {
    const char* szKind;
    void (*pfnMake)(const fs::path&);
    const char* szReason;
  };
  const Case rgcase[] = {
      {"a folder", [](const fs::path& path) { fs::create_directory(path); }, "Is a directory"},
      {"no permission",
       [](const fs::path& path) {
         WriteFile(path, MakeBmp(5, 3, 8, 9));
         fs::permissions(path, fs::perms::none);
       },
       "Permission denied"},
  };
  for (const Case& c : rgcase) {
    for (const bool fAcross : {false, true}) {
      SCOPED_TRACE(std::string(c.szKind) + (fAcross ? " --across-gaps" : ""));
      for (const auto& entry : fs::directory_iterator(m_dir)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(entry.path());
      }
      WriteFrames("shot", 1, 5);
      fs::remove(Path("shot0003.bmp"));
      c.pfnMake(Path("shot0003.bmp"));
      std::vector<std::string> rgstrCheck = {"check", Path("shot0001.bmp")};
      std::vector<std::string> rgstrConvert = {"convert", Path("shot0001.bmp"), Path("out0001.bmp")};
      if (fAcross) {
        rgstrCheck.insert(rgstrCheck.begin() + 1, "--across-gaps");
        rgstrConvert.insert(rgstrConvert.begin() + 1, "--across-gaps");
      }
      Outcome run;
      if (!PictrainUnprivileged(rgstrCheck, &run)) GTEST_SKIP() << "no way to drop root's override of file modes";
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(Contains(run.strOut, Path("shot0003.bmp") + ": " + c.szReason + "\n")) << run.strOut;
      EXPECT_TRUE(Contains(run.strOut, "checked 5 frames of " + Path("shot0001.bmp") + ": 1 failed\n")) << run.strOut;
      EXPECT_FALSE(Contains(run.strOut + run.strErr, "missing")) << run.strOut << run.strErr;
      EXPECT_FALSE(Contains(run.strOut, "all read")) << run.strOut;

      ASSERT_TRUE(PictrainUnprivileged(rgstrConvert, &run));
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(Contains(run.strErr, Path("shot0003.bmp") + ": frame 3 cannot be read: " + c.szReason + "\n"))
          << run.strErr;
      EXPECT_FALSE(Contains(run.strOut + run.strErr, "converted")) << run.strOut << run.strErr;
      EXPECT_FALSE(fs::exists(Path("out0001.bmp")));
    }
  }
}

// --first past the end, negative numbers and a count of none are usage
// errors, with the usage line, and nothing is checked or written.
TEST_F(OutcomeTest, RangesThatHoldNoFrameAreUsageErrors) {
  WriteThreeFrames();
  struct Case {
    std::vector<std::string> rgstrRange;
    std::string strMessage;
  };
  const Case rgcase[] = {
      {{"--first", "3"}, "--first 3 skips every frame: " + Path("shot0001.bmp") + " starts a sequence of 3 frames"},
      {{"--first", "300"}, "--first 300 skips every frame: " + Path("shot0001.bmp") + " starts a sequence of 3 frames"},
      {{"--first", "-1"}, "--first -1: a negative number; the number of frames skipped is a whole number 0 or more"},
      {{"--count", "-2"}, "--count -2: a negative number; the number of frames handled is a whole number 1 or more"},
      {{"--count", "0"}, "--count 0: out of range; the number of frames handled is a whole number 1 or more"},
  };
  for (const Case& c : rgcase) {
    for (const std::string strCommand : {"check", "convert"}) {
      SCOPED_TRACE(strCommand + " " + c.rgstrRange[0] + " " + c.rgstrRange[1]);
      std::vector<std::string> rgstr = {strCommand, c.rgstrRange[0], c.rgstrRange[1], Path("shot0001.bmp")};
      if (strCommand == "convert") rgstr.push_back(Path("out0001.bmp"));
      const Outcome run = Pictrain(rgstr);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.strOut, "");
      EXPECT_TRUE(Contains(run.strErr, "pictrain: " + c.strMessage + "\nUsage: pictrain " + strCommand + " ")) << run.strErr;
      EXPECT_FALSE(fs::exists(Path("out0001.bmp")));
    }
  }
}

// A gap that ends the sequence early fails check, and its summary says so.
TEST_F(OutcomeTest, CheckCutShortByAGapIsNeverAllRead) {
  WriteFrames("shot", 1, 2);
  WriteFrames("shot", 4, 2);
  for (const char* szQuiet : {"", "-q"}) {
    std::vector<std::string> rgstr = {"check", Path("shot0001.bmp")};
    if (*szQuiet != '\0') rgstr.insert(rgstr.begin() + 1, szQuiet);
    const Outcome run = Pictrain(rgstr);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.strOut, "checked 2 frames of " + Path("shot0001.bmp") + ": those read, but a gap cut the sequence short\n");
    EXPECT_TRUE(Contains(run.strErr, Path("shot0003.bmp") + " is missing")) << run.strErr;
  }
}

// Argument errors: one line in plain words, the usage line of the command,
// the pointer to --help; never CLI11's range of a double.
TEST_F(OutcomeTest, ArgumentErrorsInPlainWords) {
  WriteThreeFrames();
  const std::string strFrame = Path("shot0001.bmp");
  struct Case {
    std::vector<std::string> rgstrArgs;
    std::string strMessage;
    std::string strUsage;
  };
  const Case rgcase[] = {
      {{"check", "--count", "abc", strFrame},
       "--count abc: not a whole number; the number of frames handled is a whole number 1 or more", "check"},
      {{"convert", "--count", "99999999999999999999999", strFrame, Path("o0001.bmp")},
       "--count 99999999999999999999999: too large a number; the number of frames handled is a whole number 1 or more",
       "convert"},
      {{"check", "-j", "0", strFrame}, "-j 0: out of range; the number of threads is a whole number from 1 to 4096", "check"},
      {{"info", "--bogus", strFrame}, "unknown option --bogus", "info"},
      {{"frob", strFrame}, "unknown command frob", "[--module PATH]"},
      {{"check", strFrame, strFrame}, "one argument too many: " + strFrame, "check"},
      {{"convert", strFrame}, "DST is missing", "convert"},
      {{"convert", strFrame, Path("o0001.bmp"), "--rate"}, "--rate needs a value", "convert"},
  };
  for (const Case& c : rgcase) {
    SCOPED_TRACE(c.strMessage);
    const Outcome run = Pictrain(c.rgstrArgs);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Contains(run.strErr, "pictrain: " + c.strMessage + "\nUsage: pictrain " + c.strUsage)) << run.strErr;
    EXPECT_TRUE(Contains(run.strErr, "\nTry 'pictrain --help' for more information.\n")) << run.strErr;
    EXPECT_FALSE(std::regex_search(run.strErr, std::regex("[0-9]{30}"))) << run.strErr;
  }
}

// A name that starts with a dash is read as an option; the error shows the
// two ways to name it, and either way works.
TEST_F(OutcomeTest, ANameStartingWithADashGetsAHint) {
  WriteFile(Path("-shot0001.bmp"), MakeBmp(5, 3, 8, 1));
  Outcome run = PictrainIn(m_dir.string(), {"convert", "-shot0001.bmp", "out0001.bmp"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.strErr, "(a name that starts with '-' is read as an option: write ./-shot0001.bmp, or put -- "
                                   "before the names)\nUsage: pictrain convert"))
      << run.strErr;
  run = PictrainIn(m_dir.string(), {"convert", "--", "-shot0001.bmp", "out0001.bmp"});
  EXPECT_EQ(run.status, 0) << run.strErr;
  run = PictrainIn(m_dir.string(), {"check", "./-shot0001.bmp"});
  EXPECT_EQ(run.status, 0) << run.strErr;
}

// Frames are named by their files' own numbers, and a later frame cut short
// says so, not that a sequence's first frame is missing.
TEST_F(OutcomeTest, ReasonsAndNumbersFitTheFrame) {
  WriteFrames("shot", 17, 3);
  Bytes rgb = ReadFile(Path("shot0018.bmp"));
  rgb.resize(rgb.size() - 10);  // the pixels end early; the headers are whole
  WriteFile(Path("shot0018.bmp"), rgb);
  Outcome run = Pictrain({"convert", Path("shot0017.bmp"), Path("out0013.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strErr, Path("shot0018.bmp") + ": frame 18 cannot be read: ")) << run.strErr;
  EXPECT_FALSE(Contains(run.strErr, "first frame")) << run.strErr;
  run = Pictrain({"info", Path("shot0017.bmp")});
  EXPECT_TRUE(Contains(run.strOut, "sizes        5 x 3 (from frame 17)\n")) << run.strOut;

  // A destination without a number names one frame.
  fs::remove(Path("shot0018.bmp"));
  WriteFrames("shot", 18, 1);
  run = Pictrain({"convert", Path("shot0017.bmp"), Path("out.tiff")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.strErr, "pictrain: " + Path("out.tiff") + ": a name without a number holds one frame, and there are 3; "
                        "name the first frame, as " + Path("out0001.tiff") + "\n");
}

// The --frames table names each column once.
TEST_F(OutcomeTest, FrameTableColumnsAreDistinct) {
  WriteThreeFrames();
  const Outcome run = Pictrain({"info", "--frames", Path("shot0001.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  const std::size_t ich = run.strOut.find("\nframe ");
  ASSERT_NE(ich, std::string::npos) << run.strOut;
  const std::string strHeader = run.strOut.substr(ich + 1, run.strOut.find('\n', ich + 1) - ich - 1);
  std::vector<std::string> rgstrColumn;
  const std::regex reColumn("[^ ]+( [^ ]+)*");
  for (auto it = std::sregex_iterator(strHeader.begin(), strHeader.end(), reColumn); it != std::sregex_iterator(); ++it)
    rgstrColumn.push_back(it->str());
  EXPECT_EQ(rgstrColumn.size(), 10u) << strHeader;
  std::sort(rgstrColumn.begin(), rgstrColumn.end());
  EXPECT_EQ(std::adjacent_find(rgstrColumn.begin(), rgstrColumn.end()), rgstrColumn.end()) << strHeader;
}

// On a terminal of 80 or 50 columns, the progress line is redrawn over
// itself, never wider than a line: a 300-frame convert leaves one line.
TEST_F(OutcomeTest, TheProgressLineFitsTheTerminal) {
  if (std::system("/usr/bin/python3 -c 'import pty' 2>/dev/null") != 0) GTEST_SKIP() << "python3 missing";
  for (int i = 0; i < 300; i++) {
    char sz[32];
    std::snprintf(sz, sizeof(sz), "tiny%04d.bmp", i + 1);
    WriteFile(Path(sz), MakeBmp(64, 48, 24, i));
  }
  // Runs the command on a terminal of the given width; prints what it wrote.
  WriteFile(Path("onterminal.py"), std::string(
      "import fcntl, os, pty, struct, sys, termios\n"
      "pid, fd = pty.fork()\n"
      "if pid == 0:\n"
      "    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack('HHHH', 24, int(sys.argv[1]), 0, 0))\n"
      "    os.execv(sys.argv[2], sys.argv[2:])\n"
      "out = b''\n"
      "while True:\n"
      "    try:\n"
      "        b = os.read(fd, 65536)\n"
      "    except OSError:\n"
      "        break\n"
      "    if not b:\n"
      "        break\n"
      "    out += b\n"
      "os.waitpid(pid, 0)\n"
      "sys.stdout.write(out.decode())\n"));
  for (const int cColumns : {80, 50}) {
    SCOPED_TRACE(cColumns);
    const Outcome run = Shell("/usr/bin/python3 " + Quote(Path("onterminal.py")) + " " + std::to_string(cColumns) + " " +
                                  Quote(PICTRAIN_EXE) + " convert -j 1 -y " + Quote(Path("tiny0001.bmp")) + " " +
                                  Quote(Path("gif0001.gif")),
                              m_dir / "stderr.txt");
    const std::size_t ichDone = run.strOut.find("converted 300 frames");
    ASSERT_NE(ichDone, std::string::npos) << run.strOut;
    const std::string strProgress = run.strOut.substr(0, ichDone);
    EXPECT_TRUE(Contains(strProgress, "300/300 frames")) << strProgress;
    // One line: each redraw starts with a carriage return, and the only
    // line feed ends the last (the terminal turns it into "\r\n").
    EXPECT_EQ(std::count(strProgress.begin(), strProgress.end(), '\n'), 1) << strProgress;
    std::size_t ich = 0;
    while ((ich = strProgress.find('\r', ich)) != std::string::npos) {
      std::size_t ichEnd = strProgress.find_first_of("\r\x1b", ich + 1);
      if (ichEnd == std::string::npos) ichEnd = strProgress.size();
      EXPECT_LT(static_cast<int>(ichEnd - ich - 1), cColumns) << strProgress.substr(ich + 1, ichEnd - ich - 1);
      ich++;
    }
  }
}

// ffmpeg's patterns name a sequence: the source's lowest number that is
// there, the destination's number 1.
TEST_F(OutcomeTest, FfmpegPatternsNameTheFirstFrame) {
  WriteFrames("s_", 3, 2);
  WriteFile(Path("u_7.bmp"), MakeBmp(5, 3, 8, 1));
  WriteFile(Path("u_8.bmp"), MakeBmp(5, 3, 8, 2));
  Outcome run = Pictrain({"convert", Path("s_%04d.bmp"), Path("o_%04d.gif")});
  EXPECT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(run.strOut, "converted 2 frames from " + Path("s_0003.bmp") + " to " + Path("o_0001.gif") + "\n");
  EXPECT_TRUE(fs::exists(Path("o_0002.gif")));
  run = Pictrain({"check", Path("u_%d.bmp")});
  EXPECT_EQ(run.strOut, "checked 2 frames of " + Path("u_7.bmp") + ": all read\n");
  run = Pictrain({"info", Path("v_%d.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.strErr, "pictrain: " + Path("v_%d.bmp") + ": no file matches the pattern\n");
}

}  // namespace
}  // namespace e2e
