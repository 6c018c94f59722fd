// Writing: Write's tests in their order, WriteFrame's choice by extension,
// and frames replaced only by a whole new file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sequence/sequence_fixture.h"

class WriteTest : public SequenceTest {
 protected:
  // Creates the sequence `name` with a stream and an 8-bit 4 x 2 format.
  void CreateSequence(const std::string& name) {
    ASSERT_EQ(Open(m_dir / name, OF_CREATE | OF_WRITE), AVIERR_OK);
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    si.dwRate = 25;
    si.dwScale = 1;
    si.dwLength = 99;
    PAVISTREAM ps = nullptr;
    ASSERT_EQ(m_pfile->CreateStream(&ps, &si), AVIERR_OK);
    ps->Release();
    EXPECT_EQ(Object()->sinfo.dwLength, 0u);
    EXPECT_EQ(Object()->sinfo.dwRate, 25u);
  }
  HRESULT SetGreyFormat() {
    Bytes fmt(40 + 1024);
    BITMAPINFOHEADER bi{40, 4, 2, 1, 8, BI_RGB, 8, 0, 0, 256, 0};
    std::memcpy(fmt.data(), &bi, 40);
    for (int i = 0; i < 256; i++) fmt[40 + 4 * i] = fmt[41 + 4 * i] = fmt[42 + 4 * i] = BYTE(i);
    return Stream()->SetFormat(0, fmt.data(), static_cast<LONG>(fmt.size()));
  }
  HRESULT WriteAt(LONG pos, BYTE value = 0, LONG cSamples = 1, DWORD flags = AVIIF_KEYFRAME) {
    m_bits.assign(8, value);
    return Stream()->Write(pos, cSamples, m_bits.data(), 8, flags, nullptr, nullptr);
  }
  Bytes m_bits;
};

TEST_F(WriteTest, WriteTestsInTheirOrder) {
  CreateSequence("OUT0001.BMP");
  EXPECT_EQ(WriteAt(0), AVIERR_UNSUPPORTED);  // no format yet
  ASSERT_EQ(SetGreyFormat(), AVIERR_OK);
  EXPECT_EQ(Object()->finfo.dwWidth, 4u);
  EXPECT_EQ(Object()->sinfo.rcFrame.right, 4);
  EXPECT_EQ(WriteAt(2), AVIERR_BADPARAM);     // would leave a gap
  EXPECT_EQ(WriteAt(0, 0, 2), AVIERR_BADPARAM);
  EXPECT_FALSE(FileExists(m_dir / "OUT0001.BMP"));

  // Every frame is a whole picture: the key-frame flag changes nothing.
  LONG cSamples = 0, cb = 0;
  m_bits.assign(8, 1);
  const DWORD rgdwFlags[] = {AVIIF_KEYFRAME, 0, 0xFFFFFFFFu};
  for (DWORD dwFlags : rgdwFlags) {
    ASSERT_EQ(Stream()->Write(-1, 1, m_bits.data(), 8, dwFlags, &cSamples, &cb), AVIERR_OK) << dwFlags;
    EXPECT_EQ(cSamples, 1);
    EXPECT_EQ(cb, 8);
  }
  EXPECT_EQ(Object()->sinfo.dwLength, 3u);
  EXPECT_EQ(Object()->finfo.dwLength, 3u);
  EXPECT_EQ(Object()->finfo.dwSuggestedBufferSize, 8u);
  for (const char* name : {"OUT0001.BMP", "OUT0002.BMP", "OUT0003.BMP"})
    EXPECT_EQ(ReadBytes(m_dir / name).size(), 14u + 1064 + 8) << name;
  EXPECT_FALSE(FileExists(m_dir / "OUT0004.BMP"));
}

TEST_F(WriteTest, ReadOnlySequenceRefusesEveryWrite) {
  WriteGreyFrame(m_dir / "R1.BMP", 4, 2, 0);
  ASSERT_EQ(Open(m_dir / "R1.BMP", OF_READ), AVIERR_OK);
  EXPECT_EQ(WriteAt(0), AVIERR_READONLY);
  EXPECT_EQ(WriteAt(-1), AVIERR_READONLY);
}

TEST_F(WriteTest, NumberMustFitTheDigits) {
  CreateSequence("F98.BMP");
  ASSERT_EQ(SetGreyFormat(), AVIERR_OK);
  EXPECT_EQ(WriteAt(0), AVIERR_OK);
  EXPECT_EQ(WriteAt(1), AVIERR_OK);
  EXPECT_EQ(WriteAt(2), AVIERR_FILEWRITE);  // number 100
  EXPECT_FALSE(FileExists(m_dir / "F100.BMP"));

  CreateSequence("ONE.DIB");
  ASSERT_EQ(SetGreyFormat(), AVIERR_OK);
  EXPECT_EQ(WriteAt(0), AVIERR_OK);
  EXPECT_EQ(WriteAt(1), AVIERR_FILEWRITE);
}

// A name as long as a name may be (255 bytes) is written, and replaced:
// the temporary file beside it has a short name of its own.
TEST_F(WriteTest, FrameNamesOfTheLongestLegalLengthAreWritten) {
  const std::string name = std::string(255 - 8, 'L') + "0001.BMP";
  ASSERT_EQ(name.size(), 255u);
  CreateSequence(name);
  ASSERT_EQ(SetGreyFormat(), AVIERR_OK);
  EXPECT_EQ(WriteAt(0, 5), AVIERR_OK);
  EXPECT_EQ(WriteAt(0, 6), AVIERR_OK);  // replaces the frame just written
  const Bytes bits = ReadBytes(m_dir / name);
  ASSERT_GE(bits.size(), 8u);
  EXPECT_EQ(bits.back(), 6);
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
    EXPECT_EQ(entry.path().filename(), name) << "left behind";
}

TEST_F(WriteTest, ExtensionChoosesTheWriterBeforeAnyFileIsMade) {
  struct Row {
    const char* name;
    HRESULT hr;
  } rows[] = {
      {"a1.bmp", AVIERR_OK},        {"b1.Dib", AVIERR_OK},        {"c1.TIFF", AVIERR_OK},
      {"c2.tiff", AVIERR_OK},       {"c3.atif", AVIERR_OK},  // the name's last characters decide
      {"d1.jpg", AVIERR_BADFORMAT}, {"e1", AVIERR_BADFORMAT},
  };
  for (const Row& r : rows) {
    if (r.hr == AVIERR_OK) {
      CreateSequence(r.name);
      ASSERT_EQ(SetGreyFormat(), AVIERR_OK);
      EXPECT_EQ(WriteAt(0), AVIERR_OK) << r.name;
    } else {
      // A host asking with CreateStream hears it before any write.
      ASSERT_EQ(Open(m_dir / r.name, OF_CREATE | OF_WRITE), AVIERR_OK);
      AVISTREAMINFO si{};
      si.fccType = streamtypeVIDEO;
      PAVISTREAM ps = nullptr;
      EXPECT_EQ(m_pfile->CreateStream(&ps, &si), r.hr) << r.name;
      EXPECT_EQ(ps, nullptr);
    }
    EXPECT_EQ(FileExists(m_dir / r.name), r.hr == AVIERR_OK) << r.name;
  }
  // Nothing but the frames is left in the directory, and beside each
  // sequence written at 25 frames a second its sidecar.
  EXPECT_EQ(ListDirectory(m_dir.path()),
            "a.bmp.seq\na1.bmp\nb.Dib.seq\nb1.Dib\nc.TIFF.seq\nc.atif.seq\nc.tiff.seq\nc1.TIFF\nc2.tiff\nc3.atif\n");
  // Both extensions give the same file.
  EXPECT_EQ(ReadBytes(m_dir / "a1.bmp"), ReadBytes(m_dir / "b1.Dib"));
  EXPECT_EQ(ReadBytes(m_dir / "c1.TIFF"), ReadBytes(m_dir / "c2.tiff"));
}

TEST_F(WriteTest, RewritingTheCachedFrameDecodesTheNewFile) {
  WriteGreyFrame(m_dir / "W1.BMP", 4, 2, 10);
  WriteGreyFrame(m_dir / "W2.BMP", 4, 2, 20);
  ASSERT_EQ(Open(m_dir / "W1.BMP", OF_READWRITE), AVIERR_OK);
  Bytes buf(8);
  ASSERT_EQ(Stream()->Read(1, 1, buf.data(), 8, nullptr, nullptr), AVIERR_OK);
  EXPECT_EQ(buf[0], 20);
  ASSERT_EQ(WriteAt(1, 99), AVIERR_OK);  // the format of the last frame read
  ASSERT_EQ(Stream()->Read(1, 1, buf.data(), 8, nullptr, nullptr), AVIERR_OK);
  EXPECT_EQ(buf[0], 99);
  EXPECT_EQ(Object()->sinfo.dwLength, 2u);
  ASSERT_EQ(WriteAt(-1, 7), AVIERR_OK);
  EXPECT_EQ(Object()->sinfo.dwLength, 3u);
  EXPECT_TRUE(FileExists(m_dir / "W3.BMP"));
}

TEST_F(WriteTest, RefusedFormatsAndBitsTouchNothing) {
  CreateSequence("X1.BMP");
  Bytes shortFormat(20, 0);
  EXPECT_EQ(Stream()->SetFormat(0, shortFormat.data(), 20), AVIERR_BADFORMAT);
  ASSERT_EQ(SetGreyFormat(), AVIERR_OK);
  Bytes fewBits(7, 0);
  EXPECT_EQ(Stream()->Write(0, 1, fewBits.data(), 7, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_BADFORMAT);
  EXPECT_EQ(Stream()->Write(0, 1, nullptr, 8, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_BADFORMAT);
  EXPECT_FALSE(FileExists(m_dir / "X1.BMP"));
  EXPECT_EQ(Object()->sinfo.dwLength, 0u);
}

TEST_F(WriteTest, FailedWritesLeaveTheOldFrameAndNoPartialFile) {
  WriteGreyFrame(m_dir / "K1.BMP", 4, 2, 10);
  const Bytes original = ReadBytes(m_dir / "K1.BMP");
  ASSERT_EQ(Open(m_dir / "K1.BMP", OF_WRITE), AVIERR_OK);
  for (PLATFORMSERVICE svc : {SVC_OPEN, SVC_WRITE, SVC_FLUSH, SVC_MOVE, SVC_ALLOC}) {
    long cFaults = 0;
    WalkFaults(
        svc,
        [&] {
          WriteBytes(m_dir / "K1.BMP", original);  // the run that hits no fault replaced it
          return WriteAt(0, 55);
        },
        [&](long n, HRESULT hr) {
          cFaults++;
          EXPECT_NE(hr, AVIERR_OK) << svc << " " << n;
          EXPECT_EQ(ReadBytes(m_dir / "K1.BMP"), original);
          EXPECT_EQ(ListDirectory(m_dir.path()), "K1.BMP\n");
          EXPECT_EQ(Object()->sinfo.dwLength, 1u);
        });
    // The flush walk fails the flush and then the close's own flush.
    if (svc == SVC_FLUSH) {
      EXPECT_EQ(cFaults, 2);
    }
  }
  ASSERT_EQ(WriteAt(0, 55), AVIERR_OK);
  EXPECT_NE(ReadBytes(m_dir / "K1.BMP"), original);
}

// Replacing a frame where others may write the folder: the temporary file's
// name comes from random bytes and the file is made new (never opened
// through a link); a read-only frame is left alone.
namespace {

// The random source of the planting tests: distinct bytes on every call,
// and, for the first cLinks calls, a link planted at the name the module
// will make of them (the frame's folder, ".pictrain-", the bytes in hex,
// ".tmp").
struct PLANTING {
  std::string target;                 // the frame's name
  std::vector<std::string> rgVictims;  // what the links point at, in turn
  int cLinks = 0;
  int cCalls = 0;
  std::vector<std::string> rgLinks;  // the links planted
};
PLANTING g_planting;  // used from the test's thread only

void PlantingSource(BYTE* pb, DWORD cb) {
  static constexpr char kszHex[] = "0123456789abcdef";
  std::string name = std::filesystem::path(g_planting.target).parent_path() / ".pictrain-";
  for (DWORD i = 0; i < cb; i++) {
    pb[i] = BYTE(0xA0 + g_planting.cCalls * 7 + i);
    name += kszHex[pb[i] >> 4];
    name += kszHex[pb[i] & 15];
  }
  name += ".tmp";
  if (g_planting.cCalls++ < g_planting.cLinks) {
    const std::string& victim = g_planting.rgVictims[g_planting.rgLinks.size() % g_planting.rgVictims.size()];
    if (symlink(victim.c_str(), name.c_str()) == 0) g_planting.rgLinks.push_back(name);
  }
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_F(WriteTest, LinksPlantedAtTheTemporaryNamesChangeNothingOutside) {
  TempDir outside;
  WriteBytes(outside / "victim", {'k', 'e', 'e', 'p'});
  struct Row {
    const char* name;
    int cLinks;  // links planted at the first names chosen
    HRESULT hr;
  } rows[] = {
      {"every name taken", 1000, AVIERR_FILEOPEN},
      {"the first three taken", 3, AVIERR_OK},
  };
  for (const Row& r : rows) {
    WriteGreyFrame(m_dir / "K1.BMP", 4, 2, 10);
    const Bytes original = ReadBytes(m_dir / "K1.BMP");
    ASSERT_EQ(Open(m_dir / "K1.BMP", OF_WRITE), AVIERR_OK);
    g_planting = {};
    g_planting.target = m_dir / "K1.BMP";
    g_planting.rgVictims = {outside / "victim", outside / "absent"};
    g_planting.cLinks = r.cLinks;
    PlatformSetRandomSource(PlantingSource);
    EXPECT_EQ(WriteAt(0, 55), r.hr) << r.name;
    PlatformSetRandomSource(nullptr);

    EXPECT_EQ(ReadBytes(outside / "victim"), (Bytes{'k', 'e', 'e', 'p'})) << r.name;
    EXPECT_FALSE(FileExists(outside / "absent")) << r.name;
    EXPECT_EQ(Listing(outside.path()), std::vector<std::string>{"victim"}) << r.name;
    // Every name the module chose was tried: a link at each, and nothing
    // else beside the frame.
    EXPECT_EQ(static_cast<int>(g_planting.rgLinks.size()), std::min(r.cLinks, g_planting.cCalls)) << r.name;
    std::vector<std::string> want = {"K1.BMP"};
    for (const std::string& link : g_planting.rgLinks) want.push_back(std::filesystem::path(link).filename());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Listing(m_dir.path()), want) << r.name;
    if (r.hr == AVIERR_OK) {
      EXPECT_EQ(g_planting.cCalls, r.cLinks + 1) << r.name;
      Bytes buf(8);
      ASSERT_EQ(Stream()->Read(0, 1, buf.data(), 8, nullptr, nullptr), AVIERR_OK);
      EXPECT_EQ(buf[0], 55);
    } else {
      EXPECT_GE(g_planting.cCalls, 2) << r.name;  // a clash is tried again, a bounded number of times
      EXPECT_LE(g_planting.cCalls, 100) << r.name;
      EXPECT_EQ(ReadBytes(m_dir / "K1.BMP"), original) << r.name;
    }
    for (const std::string& link : g_planting.rgLinks) unlink(link.c_str());
  }
}

TEST_F(WriteTest, ALinkAtTheFramesNameIsReplacedNotWrittenThrough) {
  TempDir outside;
  WriteBytes(outside / "victim", {'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink((outside / "victim").c_str(), (m_dir / "L1.BMP").c_str()), 0);
  CreateSequence("L1.BMP");
  ASSERT_EQ(SetGreyFormat(), AVIERR_OK);
  ASSERT_EQ(WriteAt(0, 77), AVIERR_OK);
  EXPECT_EQ(ReadBytes(outside / "victim"), (Bytes{'k', 'e', 'e', 'p'}));
  struct stat st;
  ASSERT_EQ(lstat((m_dir / "L1.BMP").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadBytes(m_dir / "L1.BMP").size(), 14u + 1064 + 8);
}

TEST_F(WriteTest, ReadOnlyFrameIsRefusedAndLeftAsItWas) {
  WriteGreyFrame(m_dir / "R1.BMP", 4, 2, 10);
  WriteGreyFrame(m_dir / "R2.BMP", 4, 2, 20);
  const Bytes original = ReadBytes(m_dir / "R1.BMP");
  ASSERT_EQ(chmod((m_dir / "R1.BMP").c_str(), 0444), 0);
  ASSERT_EQ(Open(m_dir / "R1.BMP", OF_READWRITE), AVIERR_OK);
  EXPECT_EQ(WriteAt(0, 55), AVIERR_FILEOPEN);  // refused even for root, who could write it
  EXPECT_EQ(ReadBytes(m_dir / "R1.BMP"), original);
  struct stat st;
  ASSERT_EQ(stat((m_dir / "R1.BMP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(WriteAt(1, 66), AVIERR_OK);  // its writable neighbour is replaced
  EXPECT_EQ(Listing(m_dir.path()), (std::vector<std::string>{"R1.BMP", "R2.BMP"}));
  EXPECT_EQ(Object()->sinfo.dwLength, 2u);
}

// What reaches the disk before the move, counted by the platform: a frame
// that replaces a file is put on the disk first (a failed move then finds
// the flush already made), a frame under a new name is not waited for.
TEST_F(WriteTest, OnlyAFrameThatReplacesAFileIsOnTheDiskBeforeTheMove) {
  CreateSequence("D1.BMP");
  ASSERT_EQ(SetGreyFormat(), AVIERR_OK);
  struct Row {
    const char* szCase;
    LONG lPos;
    bool fFailMove;
    HRESULT hrWant;
    long cSyncsWant;
  };
  const Row rgrow[] = {
      {"a new frame", 0, false, AVIERR_OK, 0},
      {"a new frame whose move fails", 1, true, AVIERR_FILEWRITE, 0},
      {"a frame over the first", 0, false, AVIERR_OK, 1},
      {"a frame over the first whose move fails", 0, true, AVIERR_FILEWRITE, 1},
  };
  for (const Row& row : rgrow) {
    PlatformResetFaults();
    if (row.fFailMove) PlatformFailNth(SVC_MOVE, 1);
    EXPECT_EQ(WriteAt(row.lPos, 7), row.hrWant) << row.szCase;
    EXPECT_EQ(PlatformCallCount(SVC_MOVE), 1) << row.szCase;
    EXPECT_EQ(PlatformOsCallCount(OSCALL_SYNC), row.cSyncsWant) << row.szCase;
  }
  PlatformResetFaults();
  EXPECT_EQ(Listing(m_dir.path()), (std::vector<std::string>{"D1.BMP"}));
}
