// The object's own answers for a name to be written: the writer a name
// chooses, and whether it takes a format, agreeing row by row with what a
// real write through SetFormat and Write does; asked of an object fresh
// from the class factory and of one opened for writing alike.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sequence/frameio.h"
#include "sequence/sequence_fixture.h"

namespace {

class WriterQueryTest : public SequenceTest {
 protected:
  IPictrainSequence* Sequence() {
    LPVOID pv = nullptr;
    EXPECT_EQ(m_pfile->QueryInterface(IID_IPictrainSequence, &pv), S_OK);
    m_pseq.reset(static_cast<IPictrainSequence*>(pv));
    return m_pseq.get();
  }
  void TearDown() override {
    m_pseq.reset();
    SequenceTest::TearDown();
  }
  struct Releaser {
    void operator()(IPictrainSequence* p) const { p->Release(); }
  };
  std::unique_ptr<IPictrainSequence, Releaser> m_pseq;
};

// A w x h frame of cBits with compression dwCompression and a grey table
// of cColours.
Bytes Format(LONG w, LONG h, WORD cBits, DWORD dwCompression, DWORD cColours) {
  Bytes fmt(40 + 4 * cColours);
  const BITMAPINFOHEADER bi{40, w, h, 1, cBits, dwCompression, 0, 0, 0, cColours, 0};
  std::memcpy(fmt.data(), &bi, 40);
  for (DWORD i = 0; i < cColours; i++) fmt[40 + 4 * i] = fmt[41 + 4 * i] = fmt[42 + 4 * i] = BYTE(i);
  return fmt;
}

TEST_F(WriterQueryTest, TheWriterANameGets) {
  struct Row {
    const char* szName;
    HRESULT hr;
    DWORD fccFormat;
    const char* szFormat;
    const char* szExtension;
    const char* szReason;
  };
  const Row rgrow[] = {
      {"x0001.bmp", S_OK, PICTRAIN_FORMAT_BMP, "BMP", "bmp", ""},
      {"X0001.DIB", S_OK, PICTRAIN_FORMAT_BMP, "BMP", "dib", ""},
      {"x0001.Pcx", S_OK, PICTRAIN_FORMAT_PCX, "PCX", "pcx", ""},
      {"x0001.gif", S_OK, PICTRAIN_FORMAT_GIF, "GIF", "gif", ""},
      {"x0001.tif", S_OK, PICTRAIN_FORMAT_TIFF, "TIFF", "tif", ""},
      {"x0001.tiff", S_OK, PICTRAIN_FORMAT_TIFF, "TIFF", "tiff", ""},
      {"x0001.atif", S_OK, PICTRAIN_FORMAT_TIFF, "TIFF", "tif", ""},  // the last three characters decide
      {"x0001.xyz", AVIERR_BADFORMAT, PICTRAIN_FORMAT_UNKNOWN, "", "",
       "frames are written as .bmp, .dib, .pcx, .gif, .tif or .tiff files, not .xyz"},
      {"dir.d/x0001", AVIERR_BADFORMAT, PICTRAIN_FORMAT_UNKNOWN, "", "",
       "frames are written as .bmp, .dib, .pcx, .gif, .tif or .tiff files, not files without an extension"},
  };
  for (bool fOpened : {false, true}) {
    if (fOpened)
      ASSERT_EQ(Open(m_dir / "w0001.bmp", OF_CREATE | OF_WRITE), AVIERR_OK);
    else
      Create();
    IPictrainSequence* pseq = Sequence();
    for (const Row& r : rgrow) {
      SCOPED_TRACE(std::string(r.szName) + (fOpened ? ", opened" : ", fresh"));
      PICTRAINWRITERINFO info;
      std::memset(&info, 0x55, sizeof(info));
      info.cbSize = sizeof(info);
      EXPECT_EQ(HexResult(pseq->GetFrameWriter(r.szName, &info)), HexResult(r.hr));
      EXPECT_EQ(info.cbSize, sizeof(info));
      EXPECT_EQ(info.fccFormat, r.fccFormat);
      EXPECT_STREQ(info.szFormat, r.szFormat);
      EXPECT_STREQ(info.szExtension, r.szExtension);
      EXPECT_STREQ(info.szReason, r.szReason);
    }
    // Asking leaves the object's own last failure alone.
    EXPECT_EQ(pseq->GetLastReason(nullptr, nullptr, nullptr, 0), S_FALSE);
    PICTRAINWRITERINFO info{};
    EXPECT_EQ(pseq->GetFrameWriter(nullptr, &info), AVIERR_BADPARAM);
    EXPECT_EQ(pseq->GetFrameWriter("a.bmp", &info), AVIERR_BADPARAM);  // cbSize 0
    EXPECT_EQ(pseq->CheckFrameWriter("a.bmp", nullptr, 40, nullptr), AVIERR_BADPARAM);
  }
  EXPECT_EQ(ListDirectory(m_dir.path()), "") << "nothing was written";
}

// Every extension by every depth (and a compressed, an oversized and a
// headerless format): the query's answer is what a write of the same
// format gives, code and words.
TEST_F(WriterQueryTest, AnswersAgreeWithRealWrites) {
  struct Kind {
    const char* szName;
    LONG w, h;
    WORD cBits;
    DWORD dwCompression;
    DWORD cbFormatCut;  // the format handed over shorter by this much
  };
  std::vector<Kind> rgkind;
  for (WORD c : {1, 2, 4, 8, 16, 24, 32}) rgkind.push_back({"depth", 3, 2, c, BI_RGB, 0});
  rgkind.push_back({"rle8", 3, 2, 8, BI_RLE8, 0});
  rgkind.push_back({"wide", 70000, 1, 8, BI_RGB, 0});
  rgkind.push_back({"no whole header", 3, 2, 8, BI_RGB, 1024 + 8});
  rgkind.push_back({"table cut", 3, 2, 8, BI_RGB, 4});
  int cTaken = 0, cRefused = 0;
  for (const char* szExt : {"bmp", "dib", "pcx", "gif", "tif", "tiff", "atif", "xyz"}) {
    for (const Kind& k : rgkind) {
      const std::string strName = m_dir / (std::string("q") + std::to_string(k.cBits) + k.szName[0] + "0001." + szExt);
      SCOPED_TRACE(strName + " " + k.szName);
      Bytes fmt = Format(k.w, k.h, k.cBits, k.dwCompression, k.cBits <= 8 ? 1u << k.cBits : 0);
      fmt.resize(fmt.size() - k.cbFormatCut);
      // Asked of a fresh object: no file is touched.
      Create();
      PICTRAINWRITERINFO info{};
      info.cbSize = sizeof(info);
      const HRESULT hrAsked = Sequence()->CheckFrameWriter(strName.c_str(), fmt.data(), static_cast<LONG>(fmt.size()), &info);
      EXPECT_FALSE(FileExists(strName));
      // Written: the sequence made, the format set, the bits written.
      ASSERT_EQ(Open(strName, OF_CREATE | OF_WRITE), AVIERR_OK);
      AVISTREAMINFO si{};
      si.fccType = streamtypeVIDEO;
      si.dwRate = 15;
      si.dwScale = 1;
      PAVISTREAM ps = nullptr;
      HRESULT hrWritten = m_pfile->CreateStream(&ps, &si);
      if (ps != nullptr) ps->Release();
      if (SUCCEEDED(hrWritten)) hrWritten = Stream()->SetFormat(0, fmt.data(), static_cast<LONG>(fmt.size()));
      const DWORD cbStride = ((static_cast<DWORD>(k.w) * k.cBits + 31) & ~31u) / 8;
      Bytes bits(cbStride * static_cast<DWORD>(k.h), 0);
      if (SUCCEEDED(hrWritten))
        hrWritten = Stream()->Write(0, 1, bits.data(), static_cast<LONG>(bits.size()), AVIIF_KEYFRAME, nullptr, nullptr);
      EXPECT_EQ(HexResult(hrAsked), HexResult(hrWritten));
      EXPECT_EQ(FileExists(strName), hrWritten == AVIERR_OK);
      if (SUCCEEDED(hrAsked)) {
        EXPECT_STREQ(info.szReason, "");
        cTaken++;
      } else if (std::string(szExt) != "xyz" || std::string(k.szName) == "depth") {
        // The words of the rule that refused (CreateStream refuses an
        // unknown extension before any write, without words of its own).
        char szReason[PICTRAIN_CCH_REASON] = "";
        if (std::string(szExt) != "xyz" && hrWritten == AVIERR_BADFORMAT && std::string(k.szName) != "no whole header") {
          ASSERT_EQ(Sequence()->GetLastReason(nullptr, nullptr, szReason, sizeof(szReason)), S_OK);
          EXPECT_STREQ(info.szReason, szReason);
        }
        EXPECT_STRNE(info.szReason, "");
        cRefused++;
      }
      m_pseq.reset();
      Close();
    }
  }
  // BMP (twice) its five depths and the wide frame, PCX 8 and 24 bits, GIF
  // 8, TIFF (three times) 8, 24 and the wide frame.
  EXPECT_EQ(cTaken, 2 * 6 + 2 + 1 + 3 * 3);
  EXPECT_GT(cRefused, 0);
}

// Frames top row first into a buffer of the caller's: the rows of Read,
// turned over, the caller's stride kept; the cached frame read once.
TEST_F(WriterQueryTest, ReadFrameTopDown) {
  // 3 x 2 at 24 bits, rows (bottom first) 0..8 and 9..17.
  std::vector<Bytes> rows = {Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, Bytes{10, 11, 12, 13, 14, 15, 16, 17, 18}};
  WriteBytes(m_dir / "t0001.bmp", MakeBMPFile(3, 2, 24, {}, PadRowsBottomUp(rows)));
  WriteGreyFrame(m_dir / "t0002.bmp", 5, 1, 7);
  ASSERT_EQ(Open(m_dir / "t0001.bmp"), AVIERR_OK);
  IPictrainSequence* pseq = Sequence();
  Bytes buf(2 * 11, 0xEE);
  ASSERT_EQ(pseq->ReadFrameTopDown(0, buf.data(), static_cast<LONG>(buf.size()), 11), AVIERR_OK);
  const Bytes want = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE};
  EXPECT_EQ(buf, want);
  EXPECT_EQ(Object()->lCurFrame, 0);
  // A tight stride (the row's 9 bytes) and a buffer of exactly the rows.
  Bytes tight(18, 0);
  ASSERT_EQ(pseq->ReadFrameTopDown(0, tight.data(), 18, 9), AVIERR_OK);
  EXPECT_EQ(tight, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  // The checks, each before a byte is copied.
  Bytes small(17, 0x33);
  EXPECT_EQ(pseq->ReadFrameTopDown(0, small.data(), 17, 9), AVIERR_BUFFERTOOSMALL);
  EXPECT_EQ(pseq->ReadFrameTopDown(0, small.data(), -1, 9), AVIERR_BUFFERTOOSMALL);
  EXPECT_EQ(pseq->ReadFrameTopDown(0, small.data(), 17, 8), AVIERR_BADPARAM);  // shorter than a row
  EXPECT_EQ(pseq->ReadFrameTopDown(0, small.data(), 17, 0), AVIERR_BADPARAM);
  EXPECT_EQ(pseq->ReadFrameTopDown(0, nullptr, 17, 9), AVIERR_BADPARAM);
  EXPECT_EQ(pseq->ReadFrameTopDown(2, small.data(), 17, 9), AVIERR_BADPARAM);  // past the end
  EXPECT_EQ(pseq->ReadFrameTopDown(-1, small.data(), 17, 9), AVIERR_BADPARAM);
  EXPECT_EQ(small, Bytes(17, 0x33));
  // An 8-bit frame, through the cache like Read.
  Bytes grey(8, 0);
  ASSERT_EQ(pseq->ReadFrameTopDown(1, grey.data(), 8, 8), AVIERR_OK);
  EXPECT_EQ(grey, (Bytes{7, 7, 7, 7, 7, 0, 0, 0}));
  EXPECT_EQ(Object()->lCurFrame, 1);
}

// Every allocation, open, read and seek of the read under it failing in
// turn: the read's code, nothing left open or allocated.
TEST_F(WriterQueryTest, ReadFrameTopDownFaults) {
  for (WORD cBits : {8, 24}) {
    SCOPED_TRACE(cBits);
    std::vector<Bytes> rows(4, Bytes(static_cast<std::size_t>(6 * cBits / 8), 9));
    WriteBytes(m_dir / "f0001.bmp", MakeBMPFile(6, 4, cBits, cBits == 8 ? std::vector<RGBQUAD>(256) : std::vector<RGBQUAD>{},
                                                PadRowsBottomUp(rows)));
    WriteBytes(m_dir / "f0002.bmp", ReadBytes(m_dir / "f0001.bmp"));
    ASSERT_EQ(Open(m_dir / "f0001.bmp"), AVIERR_OK);
    IPictrainSequence* pseq = Sequence();
    Bytes buf(4 * 24, 0);
    for (PLATFORMSERVICE svc : {SVC_ALLOC, SVC_OPEN, SVC_READ, SVC_SEEK}) {
      const long cBlocks = PlatformLiveBlocks(), cFiles = PlatformOpenFiles();
      WalkFaults(
          svc,
          [&] {
            ForgetCachedFrame(Object());  // each try reads the file
            return pseq->ReadFrameTopDown(1, buf.data(), static_cast<LONG>(buf.size()), 24);
          },
          [&](long n, HRESULT hr) {
            SCOPED_TRACE("fault " + std::to_string(n) + " of service " + std::to_string(svc));
            if (svc == SVC_OPEN && hr == AVIERR_OK) return;  // the open is tried again in compatibility mode
            EXPECT_TRUE(hr == AVIERR_MEMORY || hr == AVIERR_FILEREAD || hr == AVIERR_FILEOPEN) << HexResult(hr);
            EXPECT_EQ(PlatformLiveBlocks(), cBlocks);
            EXPECT_EQ(PlatformOpenFiles(), cFiles);
          });
    }
    m_pseq.reset();
    Close();
    EXPECT_EQ(PlatformOpenFiles(), 0);
  }
}

}  // namespace
