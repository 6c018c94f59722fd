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

// Free space, on a file system of 2 MB: frames whose least size passes the
// free space are refused before a write, with what is missing (exactly for
// BMP, at least for TIFF); frames that may or may not fit are converted when
// they do, and when the disk fills while staging, pictrain says so and
// what the rest needs. The old frames stay either way.
TEST_F(ReasonsTest, AFileSystemThatFills) {
  constexpr int kcx = 300, kcy = 300;
  Bytes rgbNoise(static_cast<std::size_t>(kcx) * 3 * kcy), rgbFlat(rgbNoise.size(), 0x40);
  std::uint32_t dw = 7;
  for (std::uint8_t& b : rgbNoise) b = static_cast<std::uint8_t>((dw = dw * 1664525u + 1013904223u) >> 24);
  WriteFile(Path("noise0001.bmp"), BmpFile(kcx, kcy, 24, 0, {}, 0, rgbNoise));
  WriteFile(Path("flat0001.bmp"), BmpFile(kcx, kcy, 24, 0, {}, 0, rgbFlat));
  for (int i = 2; i <= 30; i++)
    for (const std::string strName : {"noise", "flat"}) {
      char sz[16];
      std::snprintf(sz, sizeof(sz), "%04d.bmp", i);
      fs::create_hard_link(Path(strName + "0001.bmp"), Path(strName + sz));
    }
  if (!MountTmpfs("small", "size=2m")) GTEST_SKIP() << "tmpfs cannot be mounted here (needs root)";
  WriteFile(Path("small/old0001.gif"), std::string("old frame"));
  struct Case {
    const char* szName;
    const char* szSource;
    const char* szCount;
    const char* szTarget;
    int status;
    const char* szSaid;
  };
  const Case rgcase[] = {
      // 10 x 270 KB, known exactly: refused at once, with what is missing.
      {"bmp_too_large", "noise0001.bmp", "10", "out0001.bmp", 1,
       ": the new frames need 2.7 MB and 2.1 MB are free; 0.6 MB more is needed (the old frames stay until the new are all written); nothing was written to "},
      {"tiff_too_large", "noise0001.bmp", "10", "out0001.tif", 1, ": the new frames need at least 2.7 MB and 2.1 MB are free; 0.6 MB more is needed"},
      // At worst twice 2.7 MB of run-length, in fact 60 KB: converted.
      {"pcx_may_fit_and_does", "flat0001.bmp", "10", "out0001.pcx", 0, ": the new frames may not fit: they take from "},
      // 30 frames of noise, LZW: the disk fills part way.
      {"gif_fills_the_disk", "noise0001.bmp", "30", "old0001.gif", 1, ": No space left on device\n"
                                                                        "pictrain: the disk filled while the new frames were staged ("},
  };
  for (const Case& c : rgcase) {
    SCOPED_TRACE(c.szName);
    const auto before = Snapshot(Path("small"));
    const Outcome run = Pictrain({"convert", "-y", "-j", "2", "--count", c.szCount, Path(c.szSource), Path(std::string("small/") + c.szTarget)});
    EXPECT_EQ(run.status, c.status) << run.strErr;
    EXPECT_TRUE(Contains(run.strErr, c.szSaid)) << run.strErr;
    if (c.status != 0) {
      EXPECT_EQ(Snapshot(Path("small")), before);  // no staging folder, the old frame as it was
    }
    for (const auto& entry : fs::directory_iterator(Path("small")))
      if (entry.path().extension() == ".pcx") fs::remove(entry.path());
  }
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
