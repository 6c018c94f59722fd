// Frame names: how an opened name splits, and the names that follow it.
// One table drives both the module's naming and the host's (its strings
// over the same naming code, tools/pictrain/naming.cpp).
#include "naming.h"  // the host's, tools/pictrain/
#include "sequence/naming.h"
#include "support/testsupport.h"

namespace {

struct NamingCase {
  const char* szOpened;
  LONG lFirstNumber;
  DWORD lMaxNumber;
  DWORD nNext;         // a number to name
  const char* szNext;  // its name
};

const NamingCase kNamingCases[] = {
    {"D:\\FRAMES\\FRAME0001.BMP", 1, 9999, 2, "D:\\FRAMES\\FRAME0002.BMP"},
    {"F98.BMP", 98, 99, 100, "F100.BMP"},                 // more digits are written in full
    {"PICTURE.BMP", 0, 0, 5, "PICTURE.BMP"},              // no digits: one name for all
    {"FRAME0001", 1, 9999, 2, "FRAME0002"},               // no dot, and no trailing dot added
    {"D:\\A.DIR\\F001", 1, 999, 12, "D:\\A.DIR\\F012"},   // a dot only in a directory
    {"/data/a.dir/f001", 1, 999, 2, "/data/a.dir/f002"},  // the forward slash separates too
    {"123.BMP", 123, 999, 124, "124.BMP"},
    {"A1B2.BMP", 2, 9, 3, "A1B3.BMP"},
    {"50%OFF001.BMP", 1, 999, 2, "50%OFF002.BMP"},        // a percent sign is just a character
    {"x!y.z!f7", 7, 9, 8, "x!y.z!f8"},                    // so is the exclamation mark's role
    {"c:f1.tif", 1, 9, 2, "c:f2.tif"},
    {"shot.0009.tiff", 9, 9999, 10, "shot.0010.tiff"},
    // Only the last 9 digits are the number; the rest stay in the prefix.
    {"f123456789012.bmp", 456789012, 999999999, 456789013, "f123456789013.bmp"},
    // No digit ends the stem: the last run of the file title is the number
    // and the text after it a suffix every name keeps.
    {"shot001_final.bmp", 1, 999, 2, "shot002_final.bmp"},
    {"s01_take002_v.bmp", 2, 999, 10, "s01_take010_v.bmp"},  // several runs: the last
    {"take3_final", 3, 9, 12, "take12_final"},                // no extension
    {"9 lives.gif", 9, 9, 10, "10 lives.gif"},
    {"shot0009.final.tiff", 9, 9999, 10, "shot0010.final.tiff"},
    {"/data/v2/final.bmp", 0, 0, 5, "/data/v2/final.bmp"},    // digits only in a folder: none
    {"D:\\V2\\F.BMP", 0, 0, 5, "D:\\V2\\F.BMP"},
    {"clip.mp4", 0, 0, 5, "clip.mp4"},                        // nor in the extension
    {"", 0, 0, 0, ""},
};

}  // namespace

TEST(NamingTest, SplitsAndNamesAsTabled) {
  for (const NamingCase& c : kNamingCases) {
    CAVIFile file(nullptr);
    LONG lFirst = -1;
    ASSERT_EQ(ParseFrameName(&file, c.szOpened, &lFirst), AVIERR_OK) << c.szOpened;
    EXPECT_EQ(lFirst, c.lFirstNumber) << c.szOpened;
    EXPECT_EQ(file.lMaxNumber, c.lMaxNumber) << c.szOpened;
    char sz[kcchFrameName];
    ASSERT_EQ(MakeFrameName(&file, c.nNext, sz, kcchFrameName), AVIERR_OK);
    EXPECT_STREQ(sz, c.szNext) << c.szOpened;
    ASSERT_EQ(MakeFrameName(&file, static_cast<DWORD>(lFirst), sz, kcchFrameName), AVIERR_OK);
    EXPECT_STREQ(sz, c.szOpened);
  }
}

TEST(NamingTest, TheHostNamesAsTabledToo) {
  for (const NamingCase& c : kNamingCases) {
    const FrameNaming naming = ParseFrameName(std::string(c.szOpened));
    EXPECT_EQ(naming.dwFirst, static_cast<std::uint32_t>(c.lFirstNumber)) << c.szOpened;
    EXPECT_EQ(naming.dwMax, c.lMaxNumber) << c.szOpened;
    EXPECT_EQ(MakeFrameName(naming, c.nNext), c.szNext) << c.szOpened;
    EXPECT_EQ(MakeFrameName(naming, naming.dwFirst), c.szOpened);
  }
}

// Where each name splits, as the host shows it.
TEST(NamingTest, TheSplitKeepsASuffixOnlyWhenNoDigitEndsTheStem) {
  const struct {
    const char* sz;
    const char* szPrefix;
    int cDigits;
    const char* szSuffix;
    const char* szExtension;
  } rgCases[] = {
      {"shot001.bmp", "shot", 3, "", ".bmp"},
      {"shot001_final.bmp", "shot", 3, "_final", ".bmp"},
      {"a1b22c.d.tif", "a1b", 2, "c.d", ".tif"},
      {"x7-y", "x", 1, "-y", ""},
      {"dir5/plain.bmp", "dir5/plain", 0, "", ".bmp"},
      {"plain", "plain", 0, "", ""},
  };
  for (const auto& c : rgCases) {
    const FrameNaming naming = ParseFrameName(std::string(c.sz));
    EXPECT_EQ(naming.strPrefix, c.szPrefix) << c.sz;
    EXPECT_EQ(naming.cDigits, c.cDigits) << c.sz;
    EXPECT_EQ(naming.strSuffix, c.szSuffix) << c.sz;
    EXPECT_EQ(naming.strExtension, c.szExtension) << c.sz;
  }
}

TEST(NamingTest, LongNamesAreServedOrRefusedNeverCut) {
  CAVIFile file(nullptr);
  LONG lFirst;
  std::string szLong = "/tmp/" + std::string(300, 'a') + "0001.bmp";
  ASSERT_EQ(ParseFrameName(&file, szLong.c_str(), &lFirst), AVIERR_OK);
  char sz[kcchFrameName];
  ASSERT_EQ(MakeFrameName(&file, 2, sz, kcchFrameName), AVIERR_OK);
  EXPECT_EQ(std::string(sz), "/tmp/" + std::string(300, 'a') + "0002.bmp");
  std::string szTooLong(MAX_PATH_NAME, 'b');
  EXPECT_EQ(ParseFrameName(&file, szTooLong.c_str(), &lFirst), AVIERR_FILEOPEN);
}

TEST(NamingTest, FileTitleIsAfterTheLastSeparator) {
  struct {
    const char* sz;
    const char* szTitle;
  } cases[] = {
      {"D:\\FRAMES\\FRAME0001.BMP", "FRAME0001.BMP"},
      {"/data/shots/s01.gif", "s01.gif"},
      {"C:x.bmp", "x.bmp"},
      {"plain.bmp", "plain.bmp"},
      {"/leading", "/leading"},  // the first character is never a separator
      {"dir/\xC3\xA9t\xC3\xA9.bmp", "\xC3\xA9t\xC3\xA9.bmp"},
  };
  for (const auto& c : cases) EXPECT_STREQ(FindFileTitle(c.sz), c.szTitle) << c.sz;
}
