// Handler objects on eight threads at once, as a host of the "Apartment"
// model uses them: one class factory shared by every thread, and on each
// thread its own objects over its own sequence. Each thread writes its
// sequence through the module, then opens, reads and releases it again and
// again, checking every frame's bits. Run under ThreadSanitizer by the tsan
// preset.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "server/server.h"
#include "support/testsupport.h"

namespace {

constexpr int kcThreads = 8;
constexpr int kcIterations = 500;
constexpr int kcFrames = 3;
constexpr LONG kWidth = 13;  // odd, so that rows are padded
constexpr LONG kHeight = 5;

// One row per thread: every writer at every depth it takes.
struct FORMATCASE {
  const char* szExtension;
  WORD wBitCount;
};
constexpr FORMATCASE g_rgCases[kcThreads] = {
    {"bmp", 8}, {"bmp", 24}, {"pcx", 8}, {"pcx", 24}, {"gif", 8}, {"tif", 8}, {"tif", 24}, {"gif", 8},
};

// What a thread saw: the first failure's step and result, or nothing.
struct THREADRESULT {
  std::string szStep;
  HRESULT hr = AVIERR_OK;
  int iIteration = -1;
};

class ThreadSequence {
 public:
  ThreadSequence(IClassFactory* pcf, const std::string& dir, int iThread)
      : m_pcf(pcf), m_iThread(iThread),
        m_name(dir + "/t" + std::to_string(iThread) + "_0001." + g_rgCases[iThread].szExtension) {
    const FORMATCASE& fc = g_rgCases[iThread];
    DWORD cbStride = (static_cast<DWORD>(kWidth) * fc.wBitCount + 31) / 32 * 4;
    const int cColors = fc.wBitCount == 8 ? 256 : 0;
    m_format.assign(40 + 4 * cColors, 0);
    BITMAPINFOHEADER bi{40, kWidth, kHeight, 1, fc.wBitCount, BI_RGB, cbStride * kHeight, 0, 0,
                        static_cast<DWORD>(cColors), 0};
    std::memcpy(m_format.data(), &bi, 40);
    for (int i = 0; i < cColors; i++) {
      m_format[40 + 4 * i] = BYTE(i);
      m_format[41 + 4 * i] = BYTE(255 - i);
      m_format[42 + 4 * i] = BYTE(i * 7 + iThread);
    }
    // Bits that differ from frame to frame and from thread to thread.
    for (int f = 0; f < kcFrames; f++) {
      Bytes bits(cbStride * kHeight, 0);
      const DWORD cbRow = static_cast<DWORD>(kWidth) * fc.wBitCount / 8;
      for (LONG y = 0; y < kHeight; y++)
        for (DWORD x = 0; x < cbRow; x++) bits[y * cbStride + x] = BYTE(x * 31 + y * 17 + f * 5 + iThread * 11);
      m_frames.push_back(bits);
    }
  }

  // Writes the sequence, then reads it kcIterations times.
  void Run() {
    if (!Write()) return;
    for (int i = 0; i < kcIterations && m_result.hr == AVIERR_OK; i++) ReadOnce(i);
  }

  const THREADRESULT& result() const { return m_result; }

 private:
  bool Check(const char* szStep, HRESULT hr, int iIteration = -1) {
    if (hr == AVIERR_OK || m_result.hr != AVIERR_OK) return hr == AVIERR_OK;
    m_result = {szStep, hr, iIteration};
    return false;
  }

  // The pixels of every row; the padding is not compared (the TIFF reader
  // leaves it as the buffer held it).
  bool SamePixels(const Bytes& bits, const Bytes& want) const {
    const DWORD cbRow = static_cast<DWORD>(kWidth) * g_rgCases[m_iThread].wBitCount / 8;
    const size_t cbStride = want.size() / kHeight;
    for (LONG y = 0; y < kHeight; y++)
      if (std::memcmp(bits.data() + y * cbStride, want.data() + y * cbStride, cbRow) != 0) return false;
    return true;
  }

  IAVIFile* NewObject() {
    LPVOID pv = nullptr;
    if (!Check("CreateInstance", m_pcf->CreateInstance(nullptr, IID_IAVIFile, &pv))) return nullptr;
    return static_cast<IAVIFile*>(pv);
  }

  bool Write() {
    IAVIFile* pfile = NewObject();
    if (pfile == nullptr) return false;
    bool fOk = Check("Open to write", pfile->Open(m_name.c_str(), OF_CREATE | OF_WRITE));
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    si.dwRate = 15;
    si.dwScale = 1;
    PAVISTREAM ps = nullptr;
    fOk = fOk && Check("CreateStream", pfile->CreateStream(&ps, &si));
    fOk = fOk && Check("SetFormat", ps->SetFormat(0, m_format.data(), static_cast<LONG>(m_format.size())));
    for (const Bytes& bits : m_frames)
      fOk = fOk && Check("Write", ps->Write(-1, 1, const_cast<BYTE*>(bits.data()), static_cast<LONG>(bits.size()),
                                            AVIIF_KEYFRAME, nullptr, nullptr));
    if (ps != nullptr) ps->Release();
    pfile->Release();
    return fOk;
  }

  void ReadOnce(int iIteration) {
    IAVIFile* pfile = NewObject();
    if (pfile == nullptr) return;
    PAVISTREAM ps = nullptr;
    if (Check("Open", pfile->Open(m_name.c_str(), OF_READ), iIteration) &&
        Check("GetStream", pfile->GetStream(&ps, streamtypeVIDEO, 0), iIteration)) {
      for (LONG f = 0; f < kcFrames; f++) {
        Bytes format(m_format.size() + 16, 0xEE);
        LONG cbFormat = static_cast<LONG>(format.size());
        if (!Check("ReadFormat", ps->ReadFormat(f, format.data(), &cbFormat), iIteration)) break;
        // The colours and depth written come back (a reader may fill in
        // biSizeImage or the colour count its own way: those are not compared).
        const auto* pbi = reinterpret_cast<const BITMAPINFOHEADER*>(format.data());
        if (pbi->biWidth != kWidth || pbi->biHeight != kHeight || pbi->biBitCount != g_rgCases[m_iThread].wBitCount ||
            std::memcmp(format.data() + 40, m_format.data() + 40, m_format.size() - 40) != 0) {
          Check("format compared", AVIERR_BADFORMAT, iIteration);
          break;
        }
        Bytes bits(m_frames[f].size() + 16, 0xEE);
        LONG cb = 0;
        if (!Check("Read", ps->Read(f, 1, bits.data(), static_cast<LONG>(bits.size()), &cb, nullptr), iIteration))
          break;
        if (cb != static_cast<LONG>(m_frames[f].size()) || !SamePixels(bits, m_frames[f])) {
          Check("bits compared", AVIERR_FILEREAD, iIteration);
          break;
        }
      }
    }
    if (ps != nullptr) ps->Release();
    pfile->Release();
  }

  IClassFactory* m_pcf;
  int m_iThread;
  std::string m_name;
  Bytes m_format;
  std::vector<Bytes> m_frames;
  THREADRESULT m_result;
};

class ThreadsTest : public PlatformTest {};

}  // namespace

TEST_F(ThreadsTest, ObjectsOnEightThreadsReadTheirOwnSequences) {
  TempDir dir;
  LPVOID pv = nullptr;
  ASSERT_EQ(DllGetClassObject(CLSID_SequenceHandler, IID_IClassFactory, &pv), S_OK);
  auto* pcf = static_cast<IClassFactory*>(pv);

  std::vector<ThreadSequence> sequences;
  for (int i = 0; i < kcThreads; i++) sequences.emplace_back(pcf, dir.path(), i);
  std::vector<std::thread> threads;
  for (ThreadSequence& seq : sequences) threads.emplace_back([&seq] { seq.Run(); });
  for (std::thread& t : threads) t.join();

  for (int i = 0; i < kcThreads; i++) {
    const THREADRESULT& r = sequences[static_cast<size_t>(i)].result();
    EXPECT_EQ(r.hr, AVIERR_OK) << "thread " << i << " (" << g_rgCases[i].szExtension << ", "
                               << g_rgCases[i].wBitCount << " bits): " << r.szStep << " at iteration "
                               << r.iIteration << " gave " << HexResult(r.hr);
  }
  // Every reference taken on every thread was given back.
  EXPECT_EQ(g_cObjectRefs.load(), 0);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_EQ(pcf->Release(), 0u);
}

TEST_F(ThreadsTest, FaultsAndTheErrorModeAreEachThreadsOwn) {
  // Another thread's allocations neither count here nor meet the fault,
  // and its error mode is its own.
  PlatformFailNth(SVC_ALLOC, 1);
  const UINT uMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HGLOBAL hOther = nullptr;
  long cOtherCalls = -1;
  UINT uOtherMode = 1;
  std::thread other([&] {
    hOther = GlobalAlloc(GMEM_MOVEABLE, 16);
    cOtherCalls = PlatformCallCount(SVC_ALLOC);
    uOtherMode = SetErrorMode(0);
  });
  other.join();
  EXPECT_NE(hOther, nullptr);
  EXPECT_EQ(cOtherCalls, 1);
  EXPECT_EQ(uOtherMode, 0);
  EXPECT_EQ(SetErrorMode(uMode), SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(PlatformCallCount(SVC_ALLOC), 0);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 16), nullptr);  // the armed call, here
  EXPECT_EQ(GlobalFree(hOther), nullptr);
}
