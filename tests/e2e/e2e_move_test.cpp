// The move into place survives a kill and a second run: stopped after any
// step, a later convert, check or info leaves the old sequence or the new
// one and no staging folder; a failed step is undone; two converts into one
// folder take turns; the staged frames reach the disk together, once,
// before the move, and the folder after it.
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "e2e_support.h"

namespace e2e {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

class MoveTest : public PictrainTest {
 protected:
  void TearDown() override {
    for (const fs::path& path : m_rgpathMounts) umount(path.c_str());
    PictrainTest::TearDown();
  }

  // strFolder/out0001.bmp to out0005.bmp, made anew.
  void WriteOldSequence(const std::string& strFolder) const {
    fs::remove_all(m_dir / strFolder);
    fs::create_directory(m_dir / strFolder);
    for (int i = 1; i <= 5; i++) WriteFile(m_dir / strFolder / ("out000" + std::to_string(i) + ".bmp"), MakeBmp(2, 2, 8, 40 + i));
  }
  // The three frames of shot0001.bmp over strFolder's sequence.
  std::vector<std::string> ConvertInto(const std::string& strFolder) const {
    return {"convert", "-y", "-j", "1", Path("shot0001.bmp"), Path(strFolder + "/out0001.bmp")};
  }

  // pictrain with these environment variables set.
  Outcome PictrainWith(const Env& env, const std::vector<std::string>& rgstrArgs) const {
    std::string strCommand;
    for (const auto& [strName, strValue] : env) strCommand += strName + "=" + Quote(strValue) + " ";
    strCommand += Quote(PICTRAIN_EXE);
    for (const std::string& str : rgstrArgs) strCommand += " " + Quote(str);
    return Shell(strCommand, m_dir / "stderr.txt");
  }

  // pictrain started in the background, standard error into strErr.
  pid_t Start(const Env& env, const std::vector<std::string>& rgstrArgs, const std::string& strErr) const {
    const pid_t pid = fork();
    if (pid == 0) {
      for (const auto& [strName, strValue] : env) setenv(strName.c_str(), strValue.c_str(), 1);
      if (freopen("/dev/null", "w", stdout) == nullptr || freopen(strErr.c_str(), "w", stderr) == nullptr) _exit(126);
      std::vector<char*> rgsz{const_cast<char*>("pictrain")};
      for (const std::string& str : rgstrArgs) rgsz.push_back(const_cast<char*>(str.c_str()));
      rgsz.push_back(nullptr);
      execv(PICTRAIN_EXE, rgsz.data());
      _exit(127);
    }
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  static bool WaitUntilStopped(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
  }
  static std::string Text(const fs::path& path) {
    const Bytes rgb = ReadFile(path);
    return std::string(rgb.begin(), rgb.end());
  }
  static std::string Names(const std::map<std::string, Bytes>& map) {
    std::string str;
    for (const auto& [strName, rgb] : map) str += strName + (rgb == Bytes{'/'} ? "/ " : " ");
    return str;
  }
  // The staging folders in strFolder, by name.
  std::vector<std::string> StagingFolders(const std::string& strFolder) const {
    std::vector<std::string> rgstr;
    for (const auto& entry : fs::directory_iterator(m_dir / strFolder))
      if (entry.path().filename().string().rfind(".pictrain-staging-", 0) == 0) rgstr.push_back(entry.path().filename());
    return rgstr;
  }

  bool MountTmpfs(const std::string& strName) {
    fs::create_directory(m_dir / strName);
    if (mount("tmpfs", Path(strName).c_str(), "tmpfs", 0, "size=1m") != 0) return false;
    m_rgpathMounts.push_back(m_dir / strName);
    return true;
  }
  std::vector<fs::path> m_rgpathMounts;
};

// Three new frames over old ones (a link and a rename each), then the old
// frames 4 and 5 moved out: eight steps. A kill after step 1 has changed
// nothing yet (an old frame linked aside); after any later one the next run
// finishes the move.
TEST_F(MoveTest, AKillAfterEveryStepLeavesTheOldOrTheNewSequence) {
  constexpr int kcSteps = 8;
  WriteThreeFrames();
  WriteOldSequence("old");
  const auto old = Snapshot(Path("old"));
  WriteOldSequence("new");
  // A hook past the last step lets the move end: the table covers them all.
  ASSERT_EQ(PictrainWith({{"PICTRAIN_TEST_MOVE_EXIT", std::to_string(kcSteps + 1)}}, ConvertInto("new")).status, 0);
  const auto fresh = Snapshot(Path("new"));
  ASSERT_EQ(Names(fresh), "out0001.bmp out0002.bmp out0003.bmp ");

  for (int k = 1; k <= kcSteps; k++) {
    for (const std::string strThen : {"convert", "check", "info"}) {
      const std::string strCase = "killed after step " + std::to_string(k) + ", then " + strThen;
      WriteOldSequence("out");
      ASSERT_EQ(PictrainWith({{"PICTRAIN_TEST_MOVE_EXIT", std::to_string(k)}}, ConvertInto("out")).status, 86) << strCase;
      ASSERT_EQ(StagingFolders("out").size(), 1u) << strCase;
      const Outcome run = strThen == "convert" ? Pictrain(ConvertInto("out")) : Pictrain({strThen, Path("out/out0001.bmp")});
      EXPECT_EQ(run.status, 0) << strCase << ": " << run.strErr;
      const auto after = Snapshot(Path("out"));
      if (strThen == "convert") {
        EXPECT_EQ(after, fresh) << strCase << ": " << Names(after);
      } else {
        EXPECT_EQ(after, k == 1 ? old : fresh) << strCase << ": " << Names(after);
      }
      const std::string strSaid =
          k == 1 ? ": the move into place of process " : Path("out") + ": finished the move into place that process ";
      EXPECT_TRUE(Contains(run.strErr, strSaid)) << strCase << ": " << run.strErr;
    }
  }
}

// The third frame's rename (step 6) fails: the move is undone (steps 7 to
// 11), and a kill part way through the undoing still leaves one sequence.
TEST_F(MoveTest, AFailedStepIsUndoneAndAKillWhileUndoingLeavesOneSequence) {
  WriteThreeFrames();
  WriteOldSequence("old");
  const auto old = Snapshot(Path("old"));
  WriteOldSequence("new");
  ASSERT_EQ(Pictrain(ConvertInto("new")).status, 0);
  const auto fresh = Snapshot(Path("new"));

  WriteOldSequence("out");
  const Outcome run = PictrainWith({{"PICTRAIN_TEST_MOVE_FAIL", "6"}}, ConvertInto("out"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.strErr, "pictrain: " + Path("out/out0003.bmp") +
                            ": the frame cannot be moved into place: Input/output error; the destination is as it was\n");
  EXPECT_EQ(Snapshot(Path("out")), old);

  for (int k = 7; k <= 11; k++) {
    WriteOldSequence("out");
    ASSERT_EQ(PictrainWith({{"PICTRAIN_TEST_MOVE_FAIL", "6"}, {"PICTRAIN_TEST_MOVE_EXIT", std::to_string(k)}}, ConvertInto("out")).status, 86);
    const Outcome runCheck = Pictrain({"check", Path("out/out0001.bmp")});
    EXPECT_EQ(runCheck.status, 0) << k << ": " << runCheck.strErr;
    const auto after = Snapshot(Path("out"));
    EXPECT_TRUE(after == old || after == fresh) << "killed after step " << k << ": " << Names(after);
  }
}

// One convert stopped in the middle of its move holds the folder: another
// refuses with --no-wait, a check warns, and one that waits goes only when
// the first is done, seeing its frames (one of them stale now).
TEST_F(MoveTest, TwoConvertsIntoOneFolderNeverInterleave) {
  WriteThreeFrames("a");
  WriteFile(Path("a0004.bmp"), MakeBmp(5, 3, 24, 4));
  WriteThreeFrames("b");
  fs::create_directory(m_dir / "out");
  const pid_t pidA = Start({{"PICTRAIN_TEST_MOVE_STOP", "3"}},
                           {"convert", "-j", "1", Path("a0001.bmp"), Path("out/out0001.bmp")}, Path("a.txt"));
  ASSERT_TRUE(WaitUntilStopped(pidA));

  const Outcome runNoWait = Pictrain({"convert", "--no-wait", "-y", Path("b0001.bmp"), Path("out/out0001.bmp")});
  EXPECT_EQ(runNoWait.status, 1);
  EXPECT_EQ(runNoWait.strErr, "pictrain: " + Path("out") +
                                  ": another pictrain convert is writing into this folder (without --no-wait, convert waits for it)\n");
  const Outcome runCheck = Pictrain({"check", "-q", Path("out/out0001.bmp")});
  EXPECT_EQ(runCheck.strErr, "pictrain: " + Path("out") + ": a pictrain convert is moving frames into this folder; they may change as they are read\n");

  const pid_t pidB = Start({}, {"convert", "-y", "-j", "1", Path("b0001.bmp"), Path("out/out0001.bmp")}, Path("b.txt"));
  bool fWaiting = false;
  for (int iTry = 0; iTry < 2000 && !fWaiting; iTry++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fWaiting = Contains(Text(Path("b.txt")), "pictrain: waiting for another pictrain convert into " + Path("out") + " to finish");
  }
  EXPECT_TRUE(fWaiting) << Text(Path("b.txt"));
  EXPECT_EQ(StagingFolders("out").size(), 1u);  // B stages nothing while it waits
  kill(pidA, SIGCONT);
  EXPECT_EQ(Wait(pidA), 0) << Text(Path("a.txt"));
  EXPECT_EQ(Wait(pidB), 0) << Text(Path("b.txt"));
  const auto after = Snapshot(Path("out"));
  EXPECT_EQ(Names(after), "out0001.bmp out0002.bmp out0003.bmp ");
  for (int i = 1; i <= 3; i++) {
    const std::string strName = "out000" + std::to_string(i) + ".bmp";
    EXPECT_EQ(after.at(strName), ReadFile(Path("b000" + std::to_string(i) + ".bmp"))) << strName;
  }
}

TEST_F(MoveTest, StagingFoldersOfEndedProcessesAreRemovedAndSaidSo) {
  WriteThreeFrames();
  fs::create_directory(m_dir / "out");
  const pid_t pidGone = fork();
  if (pidGone == 0) _exit(0);
  ASSERT_EQ(Wait(pidGone), 0);
  const std::string strGone = ".pictrain-staging-" + std::to_string(pidGone) + "-AbC123";
  const std::string strLive = ".pictrain-staging-" + std::to_string(getpid()) + "-XyZ789";
  for (const std::string& str : {strGone, strLive}) {
    fs::create_directory(m_dir / "out" / str);
    WriteFile(m_dir / "out" / str / "out0001.bmp", std::string("half a frame"));
  }
  const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("out/out0001.bmp")});
  EXPECT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(run.strErr, "pictrain: removed " + Path("out/" + strGone) + ", left by process " + std::to_string(pidGone) +
                            ", which no longer runs\n");
  EXPECT_EQ(StagingFolders("out"), std::vector<std::string>{strLive});
}

// A journal that is cut short, or names anything but a file of the folder,
// is no move: nothing it names is touched, and the folder of the ended
// process goes. A whole one whose move had begun is finished.
TEST_F(MoveTest, OnlyAWholeJournalOfPlainNamesIsTakenUp) {
  WriteThreeFrames();
  const pid_t pidGone = fork();
  if (pidGone == 0) _exit(0);
  ASSERT_EQ(Wait(pidGone), 0);
  const std::string strStaging = ".pictrain-staging-" + std::to_string(pidGone) + "-Jn0000";
  const std::string strNul(1, '\0');
  // f0002.bmp is no longer staged: a journal naming it has begun its move.
  auto journal = [&](const std::string& strName, const std::string& strTail) {
    return "pictrain move journal 1\n2\nNf0002.bmp" + strNul + "N" + strName + strNul + strTail;
  };
  struct Row {
    const char* szCase;
    std::string strJournal;
    bool fTakenUp;
  };
  const Row rgrow[] = {
      {"whole", journal("f0001.bmp", "end\n"), true},
      {"cut before its end", journal("f0001.bmp", "en"), false},
      {"more after its end", journal("f0001.bmp", "end\nN"), false},
      {"a name out of the folder", journal("../victim.bmp", "end\n"), false},
      {"a name in a subfolder", journal("sub/f0001.bmp", "end\n"), false},
      {"the journal's own name", journal(".journal", "end\n"), false},
      {"a count past its entries", "pictrain move journal 1\n3\nNf0002.bmp" + strNul + "Nf0001.bmp" + strNul + "end\n", false},
  };
  for (const Row& row : rgrow) {
    const fs::path dirOut = m_dir / "out", dirStaging = dirOut / strStaging;
    fs::remove_all(dirOut);
    fs::create_directories(dirStaging / ".replaced");
    fs::create_directories(dirStaging / "sub");
    fs::create_directories(dirOut / "sub");
    WriteFile(dirStaging / ".journal", row.strJournal);
    // New files under every name a journal could bend, old ones where they would land.
    for (const char* sz : {"f0001.bmp", "sub/f0001.bmp"}) WriteFile(dirStaging / sz, std::string("new"));
    WriteFile(dirOut / "victim.bmp", std::string("new"));
    for (const char* sz : {"f0001.bmp", "sub/f0001.bmp"}) WriteFile(dirOut / sz, std::string("old"));
    WriteFile(Path("victim.bmp"), std::string("old"));

    const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("out/x0001.bmp")});
    EXPECT_EQ(run.status, 0) << row.szCase << ": " << run.strErr;
    EXPECT_EQ(Text(Path("victim.bmp")), "old") << row.szCase;
    EXPECT_EQ(Text(Path("out/sub/f0001.bmp")), "old") << row.szCase;
    EXPECT_EQ(Text(Path("out/f0001.bmp")), row.fTakenUp ? "new" : "old") << row.szCase;
    EXPECT_EQ(StagingFolders("out").size(), 0u) << row.szCase;
    EXPECT_TRUE(Contains(run.strErr, row.fTakenUp ? "finished the move into place" : "which no longer runs"))
        << row.szCase << ": " << run.strErr;
  }
}

// The folder turns read-only just before the move: the staging folder
// cannot go, so it stays whole (not emptied) and is named; the next run,
// once the folder can be written, removes it.
TEST_F(MoveTest, AMoveIntoAFolderMadeReadOnlyLeavesItsStagingFolderWhole) {
  WriteThreeFrames();
  if (!MountTmpfs("out")) GTEST_SKIP() << "tmpfs cannot be mounted here (needs root)";
  WriteFile(Path("out/out0001.bmp"), MakeBmp(2, 2, 8, 41));
  const auto before = Snapshot(Path("out"));
  const pid_t pid = Start({{"PICTRAIN_TEST_MOVE_STOP", "0"}}, ConvertInto("out"), Path("err.txt"));
  ASSERT_TRUE(WaitUntilStopped(pid));
  ASSERT_EQ(mount(nullptr, Path("out").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  kill(pid, SIGCONT);
  EXPECT_EQ(Wait(pid), 1);
  const std::vector<std::string> rgstrStaging = StagingFolders("out");
  ASSERT_EQ(rgstrStaging.size(), 1u);
  const std::string strStaging = Path("out/" + rgstrStaging[0]);
  EXPECT_EQ(Text(Path("err.txt")), "pictrain: " + Path("out/out0001.bmp") +
                                       ": the old frame cannot be kept aside: Read-only file system; the destination is as it was; " +
                                       strStaging + ": the staging folder cannot be removed (Read-only file system); the next convert into " +
                                       Path("out") + " removes it\n");
  auto after = Snapshot(Path("out"));
  after.erase(rgstrStaging[0]);
  after.erase(".pictrain-move");  // the link to the staging folder that tells check and info to look
  EXPECT_EQ(after, before);
  EXPECT_TRUE(fs::exists(strStaging + "/out0003.bmp"));

  ASSERT_EQ(mount(nullptr, Path("out").c_str(), nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
  const Outcome run = Pictrain(ConvertInto("out"));
  EXPECT_EQ(run.status, 0) << run.strErr;
  EXPECT_TRUE(Contains(run.strErr, "pictrain: removed " + strStaging)) << run.strErr;
  EXPECT_EQ(StagingFolders("out").size(), 0u);
  EXPECT_EQ(ReadFile(Path("out/out0002.bmp")), ReadFile(Path("shot0002.bmp")));
}

// The calls that put data on the disk, and the renames, traced: the frames
// are staged under new names with no flush of their own, flushed together
// with the journal, the folders flushed, the move made (the old frame
// linked aside first), and the folders flushed again. --no-sync flushes
// nothing.
TEST_F(MoveTest, TheStagedFramesReachTheDiskTogetherBeforeTheMove) {
  if (Shell("strace -o /dev/null true >/dev/null", m_dir / "probe.txt").status != 0) GTEST_SKIP() << "strace cannot trace here";
  WriteThreeFrames();
  struct Row {
    const char* szOption;
    const char* szWant;  // w: a frame staged, d: fdatasync, f: fsync, l: a link, m: a rename of the move
  };
  for (const Row& row : {Row{"--overwrite", "www" "dddd" "ff" "lmmm" "ff"}, Row{"--no-sync", "www" "lmmm"}}) {
    fs::remove_all(m_dir / "out");
    fs::create_directory(m_dir / "out");
    WriteFile(Path("out/out0001.bmp"), MakeBmp(2, 2, 8, 41));
    const std::string strLog = Path("trace.txt");
    // LeakSanitizer cannot run under a tracer; the asan preset's host would fail.
    const Outcome run = Shell("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq -o " + Quote(strLog) +
                                  " -e trace=fdatasync,fsync,syncfs,rename,renameat,renameat2,link,linkat " + Quote(PICTRAIN_EXE) +
                                  " -q convert -y -j 1 " + row.szOption + " " + Quote(Path("shot0001.bmp")) + " " +
                                  Quote(Path("out/out0001.bmp")),
                              m_dir / "stderr.txt");
    ASSERT_EQ(run.status, 0) << run.strErr;
    std::string strCalls;
    std::ifstream in(strLog);
    for (std::string strLine; std::getline(in, strLine);) {
      if (Contains(strLine, "resumed>") || Contains(strLine, "exited")) continue;
      if (Contains(strLine, "fdatasync(")) strCalls += 'd';
      else if (Contains(strLine, "fsync(")) strCalls += 'f';
      else if (Contains(strLine, "link")) strCalls += 'l';
      else if (Contains(strLine, "rename")) strCalls += Contains(strLine, ".tmp\",") ? 'w' : 'm';  // the module's own, from its temporary name
      else strCalls += '?';
    }
    EXPECT_EQ(strCalls, row.szWant) << row.szOption;
    EXPECT_EQ(Names(Snapshot(Path("out"))), "out0001.bmp out0002.bmp out0003.bmp ") << row.szOption;
  }
}

}  // namespace
}  // namespace e2e
