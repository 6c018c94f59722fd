// The sequence's sidecar: its parser, the rate and gap policy an opened
// sequence takes from it, sidecars that are ignored, and the sidecar a
// written sequence leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "pictrain/sidecar.h"
#include "sequence_fixture.h"

namespace {

// Checks sidecar handling on two levels: Parse gives text straight to the parser, while the
// fixtures put real frames and sidecars in a temporary directory and inspect the handler object
// that opens them. A reading test writes the sidecar before Open, and each Open makes a new
// object, so nothing carries over from the one before. A writing test goes the other way: it
// writes frames, drops its references, and only then looks for the sidecar or opens the sequence
// again.
bool Parse(const std::string& text, SIDECAR* psc, std::string* preason = nullptr) {
  char szReason[kcchSidecarLine];
  bool hr = ParseSidecar(text.data(), static_cast<DWORD>(text.size()), psc, szReason, sizeof(szReason));
  if (preason != nullptr) *preason = szReason;
  return hr;
}

// Results are in lowest terms: 12.5 is 125/10 and becomes 25/2, and 50/2 becomes 25/1. Decimals
// close to an NTSC rate become the exact fraction instead, so 23.976 and 23.98 both give
// 24000/1001. Junk around the number is refused, even a single trailing blank.
TEST(SidecarParseTest, RatesAsPeopleWriteThem) {
  struct Row {
    const char* text;
    DWORD rate, scale;  // 0, 0: refused
  } rows[] = {
      {"24", 24, 1},          {"30000/1001", 30000, 1001}, {"23.976", 24000, 1001}, {"29.97", 30000, 1001},
      {"59.94", 60000, 1001}, {"23.98", 24000, 1001},      {"12.5", 25, 2},         {"24.0", 24, 1},
      {"50/2", 25, 1},        {"0.5", 1, 2},               {"0", 0, 0},             {"1/0", 0, 0},
      {"-24", 0, 0},          {"24fps", 0, 0},             {"", 0, 0},              {"2147483648", 0, 0},
      {"1.1234567", 0, 0},    {"3/4/5", 0, 0},             {"24 ", 0, 0},           {".5", 0, 0},
  };
  for (const Row& r : rows) {
    DWORD dwRate = 0, dwScale = 0;
    const bool hr = ParseRate(r.text, static_cast<int>(std::strlen(r.text)), &dwRate, &dwScale);
    // A zero rate marks a row that must be refused; the two outputs are not looked at then.
    if (r.rate == 0) {
      EXPECT_FALSE(hr) << r.text;
    } else {
      EXPECT_TRUE(hr) << r.text;
      EXPECT_EQ(dwRate, r.rate) << r.text;
      EXPECT_EQ(dwScale, r.scale) << r.text;
    }
  }
}

// Mixes what a hand-edited file may hold: both line endings, a blank line, indentation, a missing
// blank around the equals sign, trailing comments, an unknown key, and checksums in either letter
// case.
TEST(SidecarParseTest, AWholeFileWithCommentsAndUnknownKeys) {
  SIDECAR sc;
  const std::string text =
      "# made by hand\r\n\n  frames = shot0001.bmp\nrate = 30000/1001   # NTSC\nfirst=1\nlast = 300\n"
      "gaps = hold\ncamera = B  # a later key\nsha256 = 1 " +
      std::string(64, 'a') + "\nsha256 = 2 " + std::string(64, 'F') + "\n";
  ASSERT_TRUE(Parse(text, &sc));
  EXPECT_STREQ(sc.szFrames, "shot0001.bmp");
  EXPECT_EQ(sc.dwRate, 30000u);
  EXPECT_EQ(sc.dwScale, 1001u);
  EXPECT_TRUE(sc.fFirst && sc.fLast);
  EXPECT_EQ(sc.dwFirst, 1u);
  EXPECT_EQ(sc.dwLast, 300u);
  EXPECT_EQ(sc.dwGaps, std::uint32_t{SIDECAR_GAPS_HOLD});
  // Unlike rate, which is refused when given twice, sha256 may appear once for each of several
  // frames.
  EXPECT_EQ(sc.cChecksums, 2u);

  // sc still holds the values of the parse above, so a rate of 0 here shows that the parser clears
  // the record itself. An empty file is valid.
  ASSERT_TRUE(Parse("", &sc));
  EXPECT_EQ(sc.dwRate, 0u);
}

// Every key malformed in turn, and the shapes of junk: the reason names the
// line, and nothing of the file is kept.
TEST(SidecarParseTest, AnyBadLineRefusesTheWholeFile) {
  const std::string good = "rate = 24\nfirst = 1\nlast = 9\ngaps = stop\n";
  struct Row {
    std::string text;
    const char* reason;
  } rows[] = {
      {"first = 1\nrate = fast\n", "line 2: rate is not"},
      {good + "rate = 25\n", "line 5: rate is given twice"},
      {"first = -1\n", "line 1: first is not a frame number"},
      {"last = 1000000000\n", "line 1: last is not a frame number"},
      {"gaps = skip\n", "line 1: gaps is not stop, hold or blank"},
      {"frames =\n", "line 1: frames is not a file name"},
      {"sha256 = 1 abc\n", "line 1: sha256 wants"},
      {"sha256 = x " + std::string(64, 'a') + "\n", "line 1: sha256 wants"},
      {"rate 24\n", "line 1: is not \"key = value\""},
      {"Rate = 24\n", "line 1: is not \"key = value\""},
      {"first = 9\nlast = 1\n", "first (9) is after last (1)"},
      {"rate = 24\n" + std::string(2000, 'x') + "\n", "line 2: is longer than 1024 characters"},
      {std::string("rate = 24\0\n", 11), "line 1: holds a byte that is not text"},
      {"\x7f\x45\x4c\x46\x02\x01\x01", "line 1: holds a byte that is not text"},
  };
  for (const Row& r : rows) {
    // Left uninitialised on purpose: the zeros checked below can only be relied on if a refused
    // parse clears the record.
    SIDECAR sc;
    std::string reason;
    EXPECT_FALSE(Parse(r.text, &sc, &reason)) << r.text;
    EXPECT_NE(reason.find(r.reason), std::string::npos) << reason << " for " << r.text.substr(0, 40);
    EXPECT_EQ(sc.dwRate, 0u);
    EXPECT_FALSE(sc.fFirst);
  }
  SIDECAR sc;
  std::string reason;
  // Blank lines are valid at any number, so only the size, one byte over the limit, can cause this
  // refusal.
  EXPECT_FALSE(Parse(std::string(kcbSidecarMax + 1, '\n'), &sc, &reason));
  EXPECT_NE(reason.find("larger than"), std::string::npos);
}

// fFirst and fLast stay zero in sc, yet both numbers must come back: the formatter writes them
// without asking for the flags.
TEST(SidecarParseTest, WrittenTextReadsBack) {
  SIDECAR sc{};
  sc.dwRate = 30000;
  sc.dwScale = 1001;
  sc.dwGaps = SIDECAR_GAPS_BLANK;
  sc.dwFirst = 7;
  sc.dwLast = 70;
  std::strcpy(sc.szFrames, "out0007.tif");
  char text[2048];
  // The count must leave out any terminating zero, because the parser refuses a zero byte as not
  // text.
  const DWORD cb = FormatSidecar(&sc, text, sizeof(text));
  ASSERT_GT(cb, 0u);
  SIDECAR back;
  ASSERT_TRUE(Parse(std::string(text, cb), &back));
  EXPECT_EQ(back.dwRate, 30000u);
  EXPECT_EQ(back.dwScale, 1001u);
  EXPECT_EQ(back.dwGaps, std::uint32_t{SIDECAR_GAPS_BLANK});
  EXPECT_EQ(back.dwFirst, 7u);
  EXPECT_EQ(back.dwLast, 70u);
  EXPECT_STREQ(back.szFrames, "out0007.tif");
}

// Frames 1, 2, 3, 5 and 6 exist and 4 is the hole. With frame 1 opened, position n stands for
// frame number n + 1.
class SidecarTest : public SequenceTest {
 protected:
  void SetUp() override {
    SequenceTest::SetUp();
    // The grey level is ten times the frame number, so a pixel read back tells which file it came
    // from: 30 is frame 3.
    for (int n : {1, 2, 3, 5, 6}) WriteGreyFrame(Frame(n), 4, 2, static_cast<BYTE>(10 * n));
  }
  std::string Frame(int n) const {
    char sz[32];
    std::snprintf(sz, sizeof(sz), "shot%04d.bmp", n);
    return m_dir / sz;
  }
  // The name is that of a frame without its digits, plus .seq. The temporary stream closes at the
  // end of the statement, so the text is on disk before the next Open, and binary mode keeps its
  // bytes unchanged.
  void WriteSidecar(const std::string& text) { std::ofstream(m_dir / "shot.bmp.seq", std::ios::binary) << text; }
  PICTRAINSEQUENCEINFO Sequence() {
    IPictrainSequence* pseq = nullptr;
    PICTRAINSEQUENCEINFO info{};
    info.cbSize = sizeof(info);
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void; hence
    // the null check that follows.
    EXPECT_EQ(m_pfile->QueryInterface(IID_IPictrainSequence, reinterpret_cast<LPVOID*>(&pseq)), S_OK);
    if (pseq != nullptr) {
      EXPECT_EQ(pseq->DescribeSequence(&info), AVIERR_OK);
      pseq->Release();
    }
    return info;
  }
  // The pixel at the top left of position n as the stream hands it out.
  int PixelAt(LONG n) {
    std::vector<BYTE> bits(64);
    LONG cb = 0;
    // A failed read gives -1, which no pixel byte can equal. The row order does not matter, as all
    // pixels of a frame are the same.
    if (Stream()->Read(n, 1, bits.data(), static_cast<LONG>(bits.size()), &cb, nullptr) != AVIERR_OK) return -1;
    return bits[0];
  }
};

TEST_F(SidecarTest, WithoutASidecarNothingChanges) {
  ASSERT_EQ(Open(Frame(1)), AVIERR_OK);
  EXPECT_EQ(Object()->sinfo.dwRate, 15u);
  EXPECT_EQ(Object()->sinfo.dwScale, 1u);
  EXPECT_EQ(Object()->sinfo.dwLength, 3u);
  const PICTRAINSEQUENCEINFO info = Sequence();
  EXPECT_EQ(info.dwRateSource, PICTRAIN_RATE_DEFAULT);
  EXPECT_FALSE(info.fSidecar);
  EXPECT_STREQ(info.szSidecarReason, "");
  // The path is reported even when no such file exists, so a host can tell where a sidecar would
  // be looked for.
  EXPECT_EQ(std::string(info.szSidecar), m_dir / "shot.bmp.seq");
}

TEST_F(SidecarTest, RateAndGapPolicyFromTheSidecar) {
  WriteSidecar("rate = 30000/1001\nfirst = 1\nlast = 6\ngaps = hold\n");
  ASSERT_EQ(Open(Frame(1)), AVIERR_OK);
  AVIFILEINFO fi{};
  ASSERT_EQ(m_pfile->Info(&fi, sizeof(fi)), AVIERR_OK);
  EXPECT_EQ(fi.dwRate, 30000u);
  EXPECT_EQ(fi.dwScale, 1001u);
  EXPECT_EQ(Object()->sinfo.dwRate, 30000u);
  EXPECT_EQ(Object()->sinfo.dwScale, 1001u);
  // Across the hole at 4: position 3 shows frame 3 again.
  EXPECT_EQ(Object()->sinfo.dwLength, 6u);
  EXPECT_EQ(PixelAt(2), 30);
  EXPECT_EQ(PixelAt(3), 30);
  EXPECT_EQ(PixelAt(4), 50);
  const PICTRAINSEQUENCEINFO info = Sequence();
  EXPECT_TRUE(info.fSidecar);
  EXPECT_EQ(info.dwRateSource, PICTRAIN_RATE_SIDECAR);
  EXPECT_EQ(info.dwGaps, PICTRAIN_GAPS_HOLD);
  EXPECT_EQ(info.lLastNumber, 6);

  WriteSidecar("rate = 24\nlast = 6\ngaps = blank\n");
  ASSERT_EQ(Open(Frame(1)), AVIERR_OK);
  EXPECT_EQ(PixelAt(3), 0);  // the darkest grey
  LONG cb = 0;
  ASSERT_EQ(Stream()->ReadFormat(3, nullptr, &cb), AVIERR_OK);
  // The blank position has a full format of its own: a 40-byte header and 256 table entries of 4
  // bytes, 1,064 in all.
  EXPECT_EQ(cb, 40 + 1024);

  WriteSidecar("rate = 24\nlast = 6\ngaps = stop\n");
  ASSERT_EQ(Open(Frame(1)), AVIERR_OK);
  // With stop, last = 6 does not carry the sequence over the hole at 4, but the rate still
  // applies.
  EXPECT_EQ(Object()->sinfo.dwLength, 3u);
  EXPECT_EQ(Object()->sinfo.dwRate, 24u);
}

TEST_F(SidecarTest, IgnoredSidecarsSayWhyAndChangeNothing) {
  struct Row {
    std::string text;
    const char* reason;
  } rows[] = {
      {"rate = 24\ngaps = often\n", "line 2: gaps is not"},
      {"frames = take0001.bmp\nrate = 24\n", "another sequence"},
      {"frames = shot0001.tif\nrate = 24\n", "another sequence"},
      {std::string(4096, '\x01'), "not text"},
  };
  for (const Row& r : rows) {
    WriteSidecar(r.text);
    // A sidecar that is refused must not fail the open; the sequence falls back to 15 frames a
    // second and ends at the hole.
    ASSERT_EQ(Open(Frame(1)), AVIERR_OK);
    EXPECT_EQ(Object()->sinfo.dwRate, 15u) << r.text;
    EXPECT_EQ(Object()->sinfo.dwLength, 3u);
    const PICTRAINSEQUENCEINFO info = Sequence();
    EXPECT_FALSE(info.fSidecar);
    EXPECT_NE(std::string(info.szSidecarReason).find(r.reason), std::string::npos)
        << info.szSidecarReason << " for " << r.text.substr(0, 40);
  }
  // Not a file to read: a link to a device, a FIFO (which must not block).
  for (bool fFifo : {false, true}) {
    // Both mkfifo and symlink fail if the name is taken, so the file of the previous step has to
    // go first.
    std::remove((m_dir / "shot.bmp.seq").c_str());
    if (fFifo)
      ASSERT_EQ(mkfifo((m_dir / "shot.bmp.seq").c_str(), 0600), 0);
    else
      ASSERT_EQ(symlink("/dev/zero", (m_dir / "shot.bmp.seq").c_str()), 0);
    ASSERT_EQ(Open(Frame(1)), AVIERR_OK);
    EXPECT_EQ(Object()->sinfo.dwRate, 15u);
    EXPECT_NE(std::string(Sequence().szSidecarReason).find("not a regular file"), std::string::npos);
  }
  // Gaps that cannot be spanned keep the rate, and stop at the hole.
  std::remove((m_dir / "shot.bmp.seq").c_str());
  // The FIFO had to be removed before this, as opening it for writing would wait for a reader.
  WriteSidecar("rate = 24\ngaps = hold\n");
  ASSERT_EQ(Open(Frame(1)), AVIERR_OK);
  EXPECT_EQ(Object()->sinfo.dwRate, 24u);
  EXPECT_EQ(Object()->sinfo.dwLength, 3u);
  // A reason can thus be set although part of the sidecar, here the rate, was used.
  EXPECT_NE(std::string(Sequence().szSidecarReason).find("need a last frame number"), std::string::npos);
}

TEST_F(SidecarTest, EveryFailureWhileReadingItOpensWithoutIt) {
  WriteSidecar("rate = 24\nlast = 6\ngaps = hold\n");
  for (PLATFORMSERVICE svc : {SVC_ALLOC, SVC_OPEN, SVC_READ, SVC_SEEK}) {
    WalkFaults(
        svc,
        [&] {
          const HRESULT hr = TryOpen(Frame(1));
          // Drops the object whether or not the open worked, so that no run leaves one behind for
          // the next.
          Close();
          return hr;
        },
        [&](long n, HRESULT hr) {
          // The open fails with a code, or goes on with the default rate.
          if (hr == AVIERR_OK) return;
          // What this catches is a success code other than AVIERR_OK, such as S_FALSE.
          EXPECT_TRUE(FAILED(hr)) << svc << " " << n;
        });
  }
}

class SidecarWriteTest : public SequenceTest {
 protected:
  // Writes 4 x 2 frames of 8 bits as a host would: create the file, create the stream with its
  // rate, set the format, then write from position 0. A failed ASSERT leaves only this helper, and
  // the calling test goes on.
  void WriteSequence(const std::string& first, DWORD dwRate, DWORD dwScale, int cFrames) {
    ASSERT_EQ(Open(m_dir / first, OF_CREATE | OF_WRITE), AVIERR_OK);
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    si.dwRate = dwRate;
    si.dwScale = dwScale;
    PAVISTREAM ps = nullptr;
    ASSERT_EQ(m_pfile->CreateStream(&ps, &si), AVIERR_OK);
    std::vector<BYTE> fmt(40 + 1024);
    BITMAPINFOHEADER bi{40, 4, 2, 1, 8, BI_RGB, 8, 0, 0, 256, 0};
    std::memcpy(fmt.data(), &bi, sizeof(bi));
    ASSERT_EQ(ps->SetFormat(0, fmt.data(), static_cast<LONG>(fmt.size())), AVIERR_OK);
    // Rows of 4 pixels need no padding, so a frame is 4 * 2 = 8 bytes.
    std::vector<BYTE> bits(8, 7);
    for (int i = 0; i < cFrames; i++)
      ASSERT_EQ(ps->Write(i, 1, bits.data(), 8, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
    // Stream and file references are both given up here, so callers look at the directory after
    // the object has been let go.
    ps->Release();
    Close();
  }
};

// Frames numbered before a suffix are written under names that keep it;
// the sidecar is the name without its number.
TEST_F(SidecarWriteTest, ASuffixIsKeptInFrameAndSidecarNames) {
  WriteSequence("take001_final.bmp", 24, 1, 3);
  for (const char* sz : {"take001_final.bmp", "take002_final.bmp", "take003_final.bmp", "take_final.bmp.seq"})
    EXPECT_TRUE(FileExists(m_dir / sz)) << sz;
  const Bytes raw = ReadBytes(m_dir / "take_final.bmp.seq");
  EXPECT_NE(std::string(raw.begin(), raw.end()).find("frames = take001_final.bmp\n"), std::string::npos);
  ASSERT_EQ(Open(m_dir / "take002_final.bmp"), AVIERR_OK);
  EXPECT_EQ(Object()->sinfo.dwRate, 24u);
  // Opening at the second file makes it position 0, leaving frames 2 and 3, although the sidecar
  // names the first file and says first = 1.
  EXPECT_EQ(Object()->sinfo.dwLength, 2u);
}

TEST_F(SidecarWriteTest, ARateOtherThanTheDefaultComesBack) {
  WriteSequence("out0001.bmp", 30000, 1001, 3);
  ASSERT_TRUE(FileExists(m_dir / "out.bmp.seq"));
  ASSERT_EQ(Open(m_dir / "out0002.bmp"), AVIERR_OK);
  EXPECT_EQ(Object()->sinfo.dwRate, 30000u);
  EXPECT_EQ(Object()->sinfo.dwScale, 1001u);
  EXPECT_EQ(Object()->sinfo.dwLength, 2u);
  Close();
  const Bytes raw = ReadBytes(m_dir / "out.bmp.seq");
  const std::string text(raw.begin(), raw.end());
  // The keys are matched as one block, so their order counts too; gaps is stop because no policy
  // was set.
  EXPECT_NE(text.find("frames = out0001.bmp\nrate = 30000/1001\nfirst = 1\nlast = 3\ngaps = stop\n"),
            std::string::npos)
      << text;

  // A folder of frames with no prefix of their own.
  WriteSequence("0001.bmp", 24, 1, 1);
  // Without its digits the name would be a bare extension, so "sequence" takes the place of the
  // prefix.
  EXPECT_TRUE(FileExists(m_dir / "sequence.bmp.seq"));
}

TEST_F(SidecarWriteTest, TheDefaultRateLeavesNoneAndAnOlderOneIsReplacedWhole) {
  WriteSequence("a0001.bmp", 15, 1, 2);
  EXPECT_FALSE(FileExists(m_dir / "a.bmp.seq"));
  // 30/2 is the same rate as 15/1, so the default has to be recognised by value and not by
  // comparing the two fields.
  WriteSequence("a0001.bmp", 30, 2, 2);
  EXPECT_FALSE(FileExists(m_dir / "a.bmp.seq"));

  std::ofstream(m_dir / "b.bmp.seq") << "rate = 24\nsha256 = 1 " << std::string(64, 'a') << "\n";
  // Here the default rate is written out, since leaving the older file would play the new frames
  // at 24.
  WriteSequence("b0001.bmp", 15, 1, 2);
  const Bytes raw = ReadBytes(m_dir / "b.bmp.seq");
  const std::string text(raw.begin(), raw.end());
  EXPECT_NE(text.find("rate = 15\nfirst = 1\nlast = 2\n"), std::string::npos) << text;
  // The old checksum belonged to the replaced frames, so it must not be merged into the new text.
  EXPECT_EQ(text.find("sha256"), std::string::npos);
}

TEST_F(SidecarWriteTest, TheHostsGapPolicyIsWritten) {
  ASSERT_EQ(Open(m_dir / "g0001.bmp", OF_CREATE | OF_WRITE), AVIERR_OK);
  IPictrainSequence* pseq = nullptr;
  ASSERT_EQ(m_pfile->QueryInterface(IID_IPictrainSequence, reinterpret_cast<LPVOID*>(&pseq)), S_OK);
  PICTRAINSEQUENCEINFO info{};
  info.cbSize = sizeof(info);
  // One past the last policy, the smallest value that must be refused; the same record is then
  // accepted once dwGaps is valid.
  info.dwGaps = PICTRAIN_GAPS_BLANK + 1;
  EXPECT_EQ(pseq->SetSequence(&info), E_INVALIDARG);
  info.dwGaps = PICTRAIN_GAPS_HOLD;
  EXPECT_EQ(pseq->SetSequence(&info), AVIERR_OK);
  pseq->Release();
  Close();
  // Nothing written: no sidecar.
  EXPECT_FALSE(FileExists(m_dir / "g.bmp.seq"));
}

}  // namespace
