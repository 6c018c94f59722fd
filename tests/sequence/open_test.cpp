// Open: counting the frames on disk, reading frame 0, filling the records.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "sequence/sequence_fixture.h"
#include "sequence/sequencetime.h"

TEST_F(SequenceTest, OpenCountsFromTheOpenedNumberToTheFirstGap) {
  for (int i = 1; i <= 10; i++) WriteGreyFrame(m_dir / ("FRAME" + std::string(i < 10 ? "000" : "00") + std::to_string(i) + ".BMP"), 4, 2, 0);
  ASSERT_EQ(Open(m_dir / "FRAME0005.BMP"), AVIERR_OK);
  EXPECT_EQ(Object()->finfo.dwLength, 6u);
  EXPECT_EQ(Object()->sinfo.dwLength, 6u);
  EXPECT_EQ(Object()->lFirstNumber, 5);

  std::remove((m_dir / "FRAME0008.BMP").c_str());
  ASSERT_EQ(Open(m_dir / "FRAME0001.BMP"), AVIERR_OK);
  EXPECT_EQ(Object()->sinfo.dwLength, 7u);
}

TEST_F(SequenceTest, DigitCountBoundsTheCountNotTheNumber) {
  for (const char* name : {"F98.BMP", "F99.BMP", "F100.BMP", "F101.BMP"}) WriteGreyFrame(m_dir / name, 2, 2, 1);
  ASSERT_EQ(Open(m_dir / "F98.BMP"), AVIERR_OK);
  EXPECT_EQ(Object()->sinfo.dwLength, 4u);
  ASSERT_EQ(Open(m_dir / "F99.BMP"), AVIERR_OK);
  EXPECT_EQ(Object()->sinfo.dwLength, 3u);

  WriteGreyFrame(m_dir / "F7.BMP", 2, 2, 1);
  WriteGreyFrame(m_dir / "F8.BMP", 2, 2, 1);
  WriteGreyFrame(m_dir / "F9.BMP", 2, 2, 1);
  WriteGreyFrame(m_dir / "F10.BMP", 2, 2, 1);
  ASSERT_EQ(Open(m_dir / "F7.BMP"), AVIERR_OK);
  EXPECT_EQ(Object()->sinfo.dwLength, 4u);  // 7, 8, 9, 10: lMaxNumber 9 allows 10 files
}

TEST_F(SequenceTest, OpenFillsTheRecords) {
  WriteGreyFrame(m_dir / "FRAME0001.BMP", 5, 3, 7);
  WriteGreyFrame(m_dir / "FRAME0002.BMP", 5, 3, 7);
  ASSERT_EQ(Open(m_dir / "FRAME0001.BMP"), AVIERR_OK);
  const AVIFILEINFO& fi = Object()->finfo;
  EXPECT_EQ(fi.dwCaps, 0x13u);
  EXPECT_EQ(fi.dwStreams, 1u);
  EXPECT_EQ(fi.dwSuggestedBufferSize, 24u);  // stride 8 x 3 rows
  EXPECT_EQ(fi.dwWidth, 5u);
  EXPECT_EQ(fi.dwHeight, 3u);
  EXPECT_EQ(fi.dwScale, 1u);
  EXPECT_EQ(fi.dwRate, 15u);
  EXPECT_EQ(fi.dwLength, 2u);
  EXPECT_STREQ(fi.szFileType, "DIB Sequence");
  const AVISTREAMINFO& si = Object()->sinfo;
  EXPECT_EQ(si.fccType, streamtypeVIDEO);
  EXPECT_EQ(si.dwFlags, AVISTREAMINFO_FORMATCHANGES);
  EXPECT_EQ(si.dwRate, 15u);
  EXPECT_EQ(si.dwSuggestedBufferSize, 24u);
  EXPECT_EQ(si.rcFrame.right, 5);
  EXPECT_EQ(si.rcFrame.bottom, 3);
  EXPECT_STREQ(si.szName, "DIB frames starting with FRAME0001.BMP");
  EXPECT_EQ(Object()->lCurFrame, 0);
}

TEST_F(SequenceTest, StreamNameIsCutTo63Characters) {
  std::string title = std::string(60, 'n') + "1.bmp";
  WriteGreyFrame(m_dir / title, 1, 1, 0);
  ASSERT_EQ(Open(m_dir / title), AVIERR_OK);
  EXPECT_EQ(std::strlen(Object()->sinfo.szName), 63u);
}

// "DIB frames starting with " is 25 bytes: a title of 37 'n' and then a
// two-byte character ends the 63 bytes inside that character.
TEST_F(SequenceTest, StreamNameIsCutAtACharacterBoundary) {
  for (const char* szChar : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\x9E"}) {
    const std::string title = std::string(37, 'n') + szChar + "1.bmp";
    WriteGreyFrame(m_dir / title, 1, 1, 0);
    ASSERT_EQ(Open(m_dir / title), AVIERR_OK);
    EXPECT_EQ(std::string(Object()->sinfo.szName), "DIB frames starting with " + std::string(37, 'n')) << szChar;
  }
  const std::string title = std::string(36, 'n') + "\xC3\xA9" + "1.bmp";  // the character fits whole
  WriteGreyFrame(m_dir / title, 1, 1, 0);
  ASSERT_EQ(Open(m_dir / title), AVIERR_OK);
  EXPECT_EQ(std::string(Object()->sinfo.szName), "DIB frames starting with " + std::string(36, 'n') + "\xC3\xA9");
}

// Digits that do not end the name still number it; the suffix stays.
TEST_F(SequenceTest, OpenCountsDigitsBeforeASuffix) {
  for (int i = 1; i <= 3; i++) WriteGreyFrame(m_dir / ("x00" + std::to_string(i) + "_final.bmp"), 2, 2, BYTE(i));
  WriteGreyFrame(m_dir / "x004_draft.bmp", 2, 2, 4);  // another sequence
  ASSERT_EQ(Open(m_dir / "x001_final.bmp"), AVIERR_OK);
  EXPECT_EQ(Object()->sinfo.dwLength, 3u);
  EXPECT_EQ(Object()->lFirstNumber, 1);
  Bytes bits(8);
  ASSERT_EQ(Stream()->Read(2, 1, bits.data(), 8, nullptr, nullptr), AVIERR_OK);
  EXPECT_EQ(bits[0], 3);
}

TEST_F(SequenceTest, OpenWithoutDigitsIsOneFrame) {
  WriteGreyFrame(m_dir / "PICTURE.BMP", 2, 2, 9);
  ASSERT_EQ(Open(m_dir / "PICTURE.BMP"), AVIERR_OK);
  EXPECT_EQ(Object()->sinfo.dwLength, 1u);
}

TEST_F(SequenceTest, OpenFailures) {
  EXPECT_EQ(Open(m_dir / "NONE0001.BMP"), AVIERR_FILEREAD);
  WriteBytes(m_dir / "BAD0001.BMP", {'B', 'M', 0});
  EXPECT_EQ(Open(m_dir / "BAD0001.BMP"), AVIERR_FILEREAD);  // whatever frame 0's failure
  WriteBytes(m_dir / "JUNK0001.BMP", Bytes(64, 0x55));
  EXPECT_EQ(Open(m_dir / "JUNK0001.BMP"), AVIERR_FILEREAD);
}

TEST_F(SequenceTest, OpeningAnObjectTwiceLosesNoBlock) {
  WriteGreyFrame(m_dir / "A1.BMP", 3, 3, 1);
  WriteGreyFrame(m_dir / "B1.BMP", 5, 5, 2);
  ASSERT_EQ(Open(m_dir / "A1.BMP"), AVIERR_OK);
  ASSERT_EQ(m_pfile->Open((m_dir / "B1.BMP").c_str(), OF_READ), AVIERR_OK);
  EXPECT_EQ(Object()->finfo.dwWidth, 5u);
  // The fixture's check after the test finds no block left.
}

TEST_F(SequenceTest, CreateTouchesNoFile) {
  ASSERT_EQ(Open(m_dir / "NEW0001.BMP", OF_CREATE | OF_WRITE), AVIERR_OK);
  EXPECT_FALSE(FileExists(m_dir / "NEW0001.BMP"));
  EXPECT_EQ(Object()->finfo.dwLength, 0u);
  EXPECT_EQ(Object()->fHasStream, 0);
  PAVISTREAM ps = nullptr;
  EXPECT_EQ(m_pfile->GetStream(&ps, 0, 0), AVIERR_NOSTREAM);
}

TEST_F(SequenceTest, OpenUnderEveryFaultFailsCleanly) {
  WriteGreyFrame(m_dir / "FRAME0001.BMP", 3, 3, 4);
  for (PLATFORMSERVICE svc : {SVC_ALLOC, SVC_OPEN, SVC_READ, SVC_SEEK}) {
    WalkFaults(
        svc,
        [&] {
          const HRESULT hr = TryOpen(m_dir / "FRAME0001.BMP");
          Close();
          return hr;
        },
        [&](long n, HRESULT hr) {
          if (svc == SVC_ALLOC && hr == E_OUTOFMEMORY) return;
          // The first open of a read is retried in compatibility mode.
          if (svc == SVC_OPEN && n == 1) {
            EXPECT_EQ(hr, AVIERR_OK);
            return;
          }
          EXPECT_EQ(hr, AVIERR_FILEREAD) << "service " << svc << " call " << n;
          EXPECT_EQ(PlatformOpenFiles(), 0);
          EXPECT_EQ(PlatformLiveBlocks(), 0);
        });
  }
}

// What the name after frame 2 is decides the count: only a regular file, or
// a link to one, goes on; a name that differs in case is another name.
TEST_F(SequenceTest, OnlyRegularFilesContinueTheCount) {
  WriteGreyFrame(m_dir / "FRAME0001.BMP", 2, 2, 1);
  WriteGreyFrame(m_dir / "FRAME0002.BMP", 2, 2, 1);
  WriteGreyFrame(m_dir / "FRAME0004.BMP", 2, 2, 1);
  const std::string third = m_dir / "FRAME0003.BMP";
  const struct {
    const char* szCase;
    std::function<int()> make;
    DWORD cFrames;
  } rgCases[] = {
      {"link to a frame", [&] { return symlink("FRAME0001.BMP", third.c_str()); }, 4},
      {"directory", [&] { return mkdir(third.c_str(), 0755); }, 2},
      {"FIFO", [&] { return mkfifo(third.c_str(), 0644); }, 2},
      {"dangling link", [&] { return symlink("NONE.BMP", third.c_str()); }, 2},
      {"link to a directory", [&] { return symlink(".", third.c_str()); }, 2},
      {"lower-case name", [&] { return symlink("FRAME0001.BMP", (m_dir / "frame0003.bmp").c_str()); }, 2},
  };
  for (const auto& c : rgCases) {
    ASSERT_EQ(c.make(), 0) << c.szCase;
    ASSERT_EQ(Open(m_dir / "FRAME0001.BMP"), AVIERR_OK) << c.szCase;
    EXPECT_EQ(Object()->sinfo.dwLength, c.cFrames) << c.szCase;
    Close();
    std::remove(third.c_str());
    std::remove((m_dir / "frame0003.bmp").c_str());
  }
}

// Told by content: a packed DIB and a DCX file open as frames of a
// sequence, beside an ordinary BMP.
TEST_F(SequenceTest, PackedDIBsAndDCXFilesAreToldByTheirContent) {
  WriteGreyFrame(m_dir / "k0001.dib", 4, 2, 9);
  Bytes bmp = ReadBytes(m_dir / "k0001.dib");
  WriteBytes(m_dir / "k0002.dib", Bytes(bmp.begin() + 14, bmp.end()));
  // A DCX of one page: the magic, the page's offset, the end of the table.
  Bytes pcx = {0x0A, 5, 1, 8, 0, 0, 0, 0, 1, 0, 0, 0};
  pcx.resize(128, 0);
  pcx[65] = 1, pcx[66] = 2;
  pcx.insert(pcx.end(), {9, 9});
  pcx.push_back(0x0C);
  for (int i = 0; i < 256; i++) pcx.insert(pcx.end(), {BYTE(i), BYTE(i), BYTE(i)});
  Bytes dcx = {0xB1, 0x68, 0xDE, 0x3A, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  dcx.insert(dcx.end(), pcx.begin(), pcx.end());
  WriteBytes(m_dir / "k0003.dib", dcx);
  ASSERT_EQ(Open(m_dir / "k0001.dib"), AVIERR_OK);
  EXPECT_EQ(Object()->sinfo.dwLength, 3u);
  for (LONG n = 0; n < 3; n++) {
    Bytes bits(8);
    LONG cb = 0;
    ASSERT_EQ(Stream()->Read(n, 1, bits.data(), 8, &cb, nullptr), AVIERR_OK) << n;
    EXPECT_EQ(bits[0], 9) << n;
  }
}

// A long sequence is counted from one listing of its folder past its first
// names; the count must be what asking every name finds. Each odd entry
// stands early (asked by name) and late (told by the listing), under the
// gap policies stop and hold.
TEST_F(SequenceTest, ALongSequenceCountsAsAskingEveryNameWould) {
  constexpr int kcFiles = 100;
  auto name = [&](int n, const char* szFormat = "FRAME%04d.BMP") {
    char sz[32];
    std::snprintf(sz, sizeof(sz), szFormat, n);
    return m_dir / sz;
  };
  WriteGreyFrame(name(1), 2, 2, 1);
  for (int n = 2; n <= kcFiles; n++) ASSERT_EQ(link(name(1).c_str(), name(n).c_str()), 0);
  // What OF_EXIST says of each name in turn: the count by name.
  auto countAsked = [&](bool fAcrossGaps) {
    DWORD c = 0;
    for (int n = 1; n <= kcFiles + 1; n++) {
      OFSTRUCT of;
      if (OpenFile(name(n).c_str(), &of, OF_EXIST) != HFILE_ERROR) c = n;
      else if (!fAcrossGaps) break;
    }
    return c;
  };
  const struct {
    const char* szCase;
    std::function<int(const std::string&)> make;
  } rgCases[] = {
      {"link to a frame", [](const std::string& s) { return symlink("FRAME0001.BMP", s.c_str()); }},
      {"directory", [](const std::string& s) { return mkdir(s.c_str(), 0755); }},
      {"FIFO", [](const std::string& s) { return mkfifo(s.c_str(), 0644); }},
      {"dangling link", [](const std::string& s) { return symlink("NONE.BMP", s.c_str()); }},
      {"link to a directory", [](const std::string& s) { return symlink(".", s.c_str()); }},
      {"missing", [](const std::string&) { return 0; }},
  };
  for (bool fHold : {false, true}) {
    if (fHold)
      std::ofstream(m_dir / "FRAME.BMP.seq") << "last = " << kcFiles << "\ngaps = hold\n";
    for (int nOdd : {3, 80}) {
      for (const auto& c : rgCases) {
        std::remove(name(nOdd).c_str());
        ASSERT_EQ(c.make(name(nOdd)), 0) << c.szCase;
        ASSERT_EQ(Open(name(1)), AVIERR_OK) << c.szCase;
        const DWORD cAsked = countAsked(fHold);
        EXPECT_EQ(Object()->sinfo.dwLength, cAsked) << c.szCase << " at " << nOdd << (fHold ? " (hold)" : "");
        if (fHold) {
          EXPECT_EQ(IsMissingPosition(Object(), nOdd - 1), c.szCase != std::string("link to a frame")) << c.szCase;
        }
        Close();
        rmdir(name(nOdd).c_str());
        std::remove(name(nOdd).c_str());
        ASSERT_EQ(link(name(1).c_str(), name(nOdd).c_str()), 0);
      }
    }
  }
  // Names the sequence does not make are not its frames: another case, and
  // the number wider or narrower than the opened name's digits.
  std::remove(name(80).c_str());
  std::remove((m_dir / "FRAME.BMP.seq").c_str());
  for (const char* szFormat : {"frame%04d.bmp", "FRAME%05d.BMP", "FRAME%03d.BMP", "FRAME%04d.BMP.BMP"}) {
    ASSERT_EQ(link(name(1).c_str(), name(80, szFormat).c_str()), 0) << szFormat;
    ASSERT_EQ(Open(name(1)), AVIERR_OK);
    EXPECT_EQ(Object()->sinfo.dwLength, 79u) << szFormat;
    EXPECT_EQ(countAsked(false), 79u) << szFormat;
    Close();
    std::remove(name(80, szFormat).c_str());
  }
}

// Past the end of a long sequence, the count's listing tells the lowest
// later name of the sequence's numbering, of any kind (the host asks it),
// wider numbers included; names of another numbering are not its. A short
// sequence is asked name by name and lists nothing.
TEST_F(SequenceTest, TheCountsListingTellsTheLowestNameAfterTheEnd) {
  auto name = [&](int n, const char* szFormat = "FRAME%04d.BMP") {
    char sz[32];
    std::snprintf(sz, sizeof(sz), szFormat, n);
    return m_dir / sz;
  };
  WriteGreyFrame(name(1), 2, 2, 1);
  for (int n = 2; n <= 69; n++) ASSERT_EQ(link(name(1).c_str(), name(n).c_str()), 0);
  const struct {
    const char* szCase;
    std::function<int()> make;
    HRESULT hr;
    DWORD dwNumber;
  } rgCases[] = {
      {"nothing after", [] { return 0; }, S_FALSE, 0},
      {"a frame after", [&] { return link(name(1).c_str(), name(90).c_str()); }, S_OK, 90},
      {"a FIFO before it", [&] { return link(name(1).c_str(), name(90).c_str()) | mkfifo(name(85).c_str(), 0644); },
       S_OK, 85},
      {"a wider number", [&] { return link(name(1).c_str(), name(12345).c_str()); }, S_OK, 12345},
      {"other numberings", [&] {
         return link(name(1).c_str(), name(90, "frame%04d.bmp").c_str()) |
                link(name(1).c_str(), name(90, "FRAME%03d.BMP").c_str());
       }, S_FALSE, 0},
  };
  for (const auto& c : rgCases) {
    ASSERT_EQ(c.make(), 0) << c.szCase;
    ASSERT_EQ(Open(name(1)), AVIERR_OK) << c.szCase;
    EXPECT_EQ(Object()->sinfo.dwLength, 69u) << c.szCase;
    DWORD dwNumber = 7;
    EXPECT_EQ(Object()->m_Pictrain.ListedAfterEnd(&dwNumber), c.hr) << c.szCase;
    EXPECT_EQ(dwNumber, c.dwNumber) << c.szCase;
    Close();
    for (int n : {85, 90, 12345}) std::remove(name(n).c_str());
    std::remove(name(90, "frame%04d.bmp").c_str());
    std::remove(name(90, "FRAME%03d.BMP").c_str());
  }
  for (int n = 11; n <= 69; n++) std::remove(name(n).c_str());
  ASSERT_EQ(link(name(1).c_str(), name(90).c_str()), 0);
  ASSERT_EQ(Open(name(1)), AVIERR_OK);
  DWORD dwNumber = 7;
  EXPECT_EQ(Object()->m_Pictrain.ListedAfterEnd(&dwNumber), AVIERR_UNSUPPORTED);
  EXPECT_EQ(Object()->m_Pictrain.ListedAfterEnd(nullptr), AVIERR_BADPARAM);
  Close();
}

// Every allocation of a long count failing in turn: the same count, or a
// failure code, and nothing left behind.
TEST_F(SequenceTest, ALongCountUnderEveryAllocationFault) {
  WriteGreyFrame(m_dir / "F0001.BMP", 2, 2, 1);
  for (int n = 2; n <= 3000; n++) {
    char sz[16];
    std::snprintf(sz, sizeof(sz), "F%04d.BMP", n);
    ASSERT_EQ(link((m_dir / "F0001.BMP").c_str(), (m_dir / sz).c_str()), 0);
  }
  DWORD cFrames = 0;
  WalkFaults(
      SVC_ALLOC,
      [&] {
        cFrames = 0;
        const HRESULT hr = TryOpen(m_dir / "F0001.BMP");
        if (hr == AVIERR_OK) cFrames = Object()->sinfo.dwLength;
        Close();
        return hr;
      },
      [&](long n, HRESULT hr) {
        EXPECT_TRUE(hr == AVIERR_OK || hr == E_OUTOFMEMORY || hr == AVIERR_FILEREAD) << n << " " << hr;
        if (hr == AVIERR_OK) {
          EXPECT_EQ(cFrames, 3000u) << n;
        }
        EXPECT_EQ(PlatformOpenFiles(), 0);
        EXPECT_EQ(PlatformLiveBlocks(), 0);
      });
}
