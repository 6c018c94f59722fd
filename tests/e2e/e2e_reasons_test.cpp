// Every error names the file and a reason a person understands: the
// system's own for a path, the file format's own for a frame.
#include <sys/mount.h>
#include <unistd.h>

#include <regex>

#include "e2e_support.h"

namespace e2e {
namespace {

class ReasonsTest : public PictrainTest {
 protected:
  void TearDown() override {
    for (const fs::path& path : m_rgpathMounts) umount(path.c_str());
    PictrainTest::TearDown();
  }
  // A tmpfs at m_dir/strName with the given options; false when this
  // process may not mount.
  bool MountTmpfs(const std::string& strName, const std::string& strOptions, unsigned long ulFlags = 0) {
    fs::create_directory(m_dir / strName);
    if (mount("tmpfs", Path(strName).c_str(), "tmpfs", ulFlags, strOptions.c_str()) != 0) return false;
    m_rgpathMounts.push_back(m_dir / strName);
    return true;
  }
  std::vector<fs::path> m_rgpathMounts;
};

// A missing destination folder is made, and said to be; when nothing is
// written into it, it goes again.
TEST_F(ReasonsTest, AMissingDestinationFolderIsMade) {
  WriteThreeFrames();
  Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("new/deeper/out0001.bmp")});
  EXPECT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(run.strErr, "pictrain: made the folder " + Path("new/deeper") + ", which was missing\n");
  EXPECT_TRUE(fs::exists(Path("new/deeper/out0003.bmp")));

  WriteFile(Path("shot0002.bmp"), std::string("no image"));
  run = Pictrain({"convert", Path("shot0001.bmp"), Path("gone/out0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fs::exists(Path("gone")));

  // Under a file, no folder can be made.
  WriteFile(Path("plain"), std::string("a file"));
  run = Pictrain({"convert", Path("shot0001.bmp"), Path("plain/sub/out0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.strErr, "pictrain: " + Path("plain/sub") + ": the destination's folder cannot be made: Not a directory\n");
}

TEST_F(ReasonsTest, AFolderThatCannotBeWritten) {
  WriteThreeFrames();
  if (geteuid() != 0) {
    fs::create_directory(m_dir / "locked");
    fs::permissions(m_dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("locked/out0001.bmp")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.strErr, "pictrain: " + Path("locked") + ": no staging folder can be made there: Permission denied\n");
    GTEST_SKIP() << "a read-only file system needs a mount, which needs root";
  }
  // Root passes every permission check: a read-only file system refuses it.
  if (!MountTmpfs("readonly", "size=64k", MS_RDONLY)) GTEST_SKIP() << "tmpfs cannot be mounted here";
  const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("readonly/out0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.strErr, "pictrain: " + Path("readonly") + ": no staging folder can be made there: Read-only file system\n");
}

TEST_F(ReasonsTest, AFrameThatCannotBeWritten) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  WriteThreeFrames();
  WriteFile(Path("out0002.bmp"), MakeBmp(2, 2, 8, 1));
  fs::permissions(Path("out0002.bmp"), fs::perms::owner_read);
  const Outcome run = Pictrain({"convert", "-y", Path("shot0001.bmp"), Path("out0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.strErr, "pictrain: " + Path("out0002.bmp") + ": Permission denied\n");
  EXPECT_EQ(ReadFile(Path("out0002.bmp")), MakeBmp(2, 2, 8, 1));
}

TEST_F(ReasonsTest, AFileSystemThatFills) {
  for (int i = 1; i <= 4; i++) WriteFile(Path("big000" + std::to_string(i) + ".bmp"), MakeBmp(200, 100, 24, i));
  if (!MountTmpfs("small", "size=100k")) GTEST_SKIP() << "tmpfs cannot be mounted here (needs root)";
  WriteFile(Path("small/keep.txt"), std::string("old"));
  const auto before = Snapshot(Path("small"));
  // TIFF: its size is not known before it is written, so the disk fills.
  Outcome run = Pictrain({"convert", "-j", "1", Path("big0001.bmp"), Path("small/out0001.tif")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strErr, "pictrain: " + Path("small/out0002.tif") +
                                       ": cannot be written (from big0002.bmp): No space left on device\n"))
      << run.strErr;
  EXPECT_EQ(Snapshot(Path("small")), before);
  // BMP: the room is counted before the first write, and what is missing said.
  run = Pictrain({"convert", "-j", "1", Path("big0001.bmp"), Path("small/out0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(std::regex_search(run.strErr, std::regex("^pictrain: " + Path("small") + ": the new "
                                                       "frames need 0\\.2 MB and 0\\.1 MB are free; 0\\.1 MB more is needed "
                                                       "\\(the old frames stay until the new are all written\\); nothing "
                                                       "was written to ")))
      << run.strErr;
  EXPECT_EQ(Snapshot(Path("small")), before);
}

TEST_F(ReasonsTest, ADirectoryInAFramesPlace) {
  WriteThreeFrames();
  fs::create_directory(m_dir / "out0002.bmp");
  const Outcome run = Pictrain({"convert", "-y", Path("shot0001.bmp"), Path("out0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.strErr, "pictrain: " + Path("out0002.bmp") + ": Is a directory; a frame cannot replace it\n");
  EXPECT_FALSE(fs::exists(Path("out0001.bmp")));

  // In the source, a directory is a frame that fails, not a missing one.
  fs::remove(Path("shot0002.bmp"));
  fs::create_directory(m_dir / "shot0002.bmp");
  const Outcome runCheck = Pictrain({"check", Path("shot0001.bmp")});
  EXPECT_EQ(runCheck.status, 1);
  EXPECT_TRUE(Contains(runCheck.strOut, Path("shot0002.bmp") + ": Is a directory\n")) << runCheck.strOut;
  EXPECT_FALSE(Contains(runCheck.strErr, "missing")) << runCheck.strErr;
  const Outcome runInfo = Pictrain({"info", Path("shot0002.bmp")});
  EXPECT_EQ(runInfo.strErr, "pictrain: " + Path("shot0002.bmp") + ": Is a directory\n");
}

TEST_F(ReasonsTest, AFormatTheModuleDoesNotRead) {
  const std::string strScript =
      "import sys\nfrom PIL import Image\n"
      "Image.new('RGB', (16, 16), (200, 30, 60)).save(sys.argv[1])\n"
      "# Marked as JPEG 2000, a compression that is not read.\n"
      "b = bytearray(open(sys.argv[1], 'rb').read())\n"
      "at = int.from_bytes(b[4:8], 'little')\n"
      "for i in range(int.from_bytes(b[at:at + 2], 'little')):\n"
      "    e = at + 2 + 12 * i\n"
      "    if int.from_bytes(b[e:e + 2], 'little') == 259: b[e + 8:e + 10] = (34712).to_bytes(2, 'little')\n"
      "open(sys.argv[1], 'wb').write(b)\n";
  WriteFile(Path("make.py"), strScript);
  if (std::system(("/usr/bin/python3 " + Quote(Path("make.py")) + " " + Quote(Path("jpeg0001.tif")) + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "Pillow cannot write a TIFF here";
  WriteFile(Path("jpeg0002.tif"), std::string("GIF89a"));  // cut short
  WriteFile(Path("jpeg0003.tif"), std::string("\x89PNG\r\n\x1a\n", 8));
  const Outcome run = Pictrain({"check", Path("jpeg0001.tif")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.strOut, Path("jpeg0001.tif") + ": TIFF compression 34712 (JPEG 2000) is not read\n" + Path("jpeg0002.tif") +
                            ": GIF file is cut short inside its screen descriptor\n" + Path("jpeg0003.tif") +
                            ": not a BMP, PCX, GIF or TIFF file\n"
                            "checked 3 frames of " + Path("jpeg0001.tif") + ": 3 failed\n");
  const Outcome runInfo = Pictrain({"info", Path("jpeg0001.tif")});
  EXPECT_EQ(runInfo.strErr, "pictrain: " + Path("jpeg0001.tif") +
                                ": the first frame cannot be read: TIFF compression 34712 (JPEG 2000) is not read\n");
}

}  // namespace
}  // namespace e2e
