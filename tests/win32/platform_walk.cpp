// The platform stand-in on Windows, under the handler: its files by UTF-8
// names through the Win32 file API, and fault walks that make every call of
// each service fail in turn while the handler writes over a frame and reads
// a sequence. After every run no file is open, no block or object is left,
// and the frame written over is whole: the old one or the new one.
// The handler is linked in and driven through its own (16-bit) faces.
//
//   platform-walk.exe LONG   run in an empty folder, which it fills; LONG:
//                            an absolute folder with a name of 250 or more
//                            characters, where it writes two frames
//
// Prints one line per failed check and "N passed, N failed" last.
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "server/server.h"

namespace {

int g_cPassed;
int g_cFailed;

bool Check(bool fOk, const char* szWhere, const char* szWhat, long n = -1) {
  if (fOk) {
    g_cPassed++;
  } else {
    g_cFailed++;
    if (n >= 0)
      std::printf("FAIL %s, call %ld: %s\n", szWhere, n, szWhat);
    else
      std::printf("FAIL %s: %s\n", szWhere, szWhat);
  }
  return fOk;
}

// Checks that hr is one of the codes a failure of this kind gives.
bool CheckCode(HRESULT hr, std::initializer_list<HRESULT> codes, const char* szWhere, long n) {
  for (HRESULT hrCode : codes)
    if (hr == hrCode) return Check(true, szWhere, "a documented code", n);
  char sz[64];
  std::snprintf(sz, sizeof(sz), "code 0x%08lX", static_cast<unsigned long>(hr));
  return Check(false, szWhere, sz, n);
}

bool Clean(const char* szWhere, long n) {
  return Check(PlatformOpenFiles() == 0, szWhere, "a file left open", n) &&
         Check(PlatformLiveBlocks() == 0, szWhere, "a block left", n) &&
         Check(PlatformLiveObjects() == 0, szWhere, "an object left", n);
}

std::vector<BYTE> ReadAll(LPCSTR szName) {
  std::vector<BYTE> v;
  HMMIO h = mmioOpen(szName, nullptr, MMIO_READ);
  if (h == nullptr) return v;
  BYTE rgb[4096];
  LONG cb;
  while ((cb = mmioRead(h, reinterpret_cast<HPSTR>(rgb), sizeof(rgb))) > 0) v.insert(v.end(), rgb, rgb + cb);
  mmioClose(h, 0);
  return v;
}

bool WriteAll(LPCSTR szName, const std::vector<BYTE>& v) {
  HMMIO h = mmioOpen(szName, nullptr, MMIO_CREATE | MMIO_WRITE);
  if (h == nullptr) return false;
  bool fOk = mmioWrite(h, reinterpret_cast<const char*>(v.data()), static_cast<LONG>(v.size())) ==
             static_cast<LONG>(v.size());
  return mmioClose(h, 0) == 0 && fOk;
}

// A UTF-8 name beyond ASCII: the platform turns it into UTF-16 for the
// file system (run-wine.sh finds it under this name on the Linux side).
constexpr char kszUnicodeName[] = "\xC3\xA9t\xC3\xA9\xE4\xB8\xAD.bin";

void TestFiles() {
  const char* szWhere = "files";
  std::vector<BYTE> big(100000);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<BYTE>(i * 13);
  HMMIO h = mmioOpen(kszUnicodeName, nullptr, MMIO_CREATE | MMIO_WRITE);
  if (!Check(h != nullptr, szWhere, "create by a UTF-8 name")) return;
  Check(mmioWrite(h, reinterpret_cast<const char*>(big.data()), 100000) == 100000, szWhere, "write");
  Check(mmioSeek(h, 0, SEEK_END) == 100000, szWhere, "written bytes count before a flush");
  Check(mmioSeek(h, 10, SEEK_SET) == 10, szWhere, "seek back");
  Check(mmioWrite(h, "xy", 2) == 2, szWhere, "overwrite in the middle");
  Check(mmioFlush(h, 0) == 0, szWhere, "flush");
  Check(mmioClose(h, 0) == 0, szWhere, "close");
  big[10] = 'x';
  big[11] = 'y';
  Check(ReadAll(kszUnicodeName) == big, szWhere, "read back by the same name");

  h = mmioOpen(kszUnicodeName, nullptr, MMIO_READ | MMIO_DENYWRITE);
  if (Check(h != nullptr, szWhere, "open to read")) {
    BYTE b = 0;
    Check(mmioSeek(h, -3, SEEK_END) == 99997, szWhere, "seek from the end");
    Check(mmioRead(h, reinterpret_cast<HPSTR>(&b), 1) == 1 && b == big[99997], szWhere, "one byte");
    BYTE rgb[10];
    Check(mmioRead(h, reinterpret_cast<HPSTR>(rgb), 10) == 2, szWhere, "short at the end");
    Check(mmioWrite(h, "z", 1) == -1, szWhere, "no write to a file opened to read");
    mmioClose(h, 0);
  }
  OFSTRUCT of;
  Check(OpenFile(kszUnicodeName, &of, OF_EXIST) == 0, szWhere, "OpenFile finds it");
  Check(OpenFile("none.bin", &of, OF_EXIST) == HFILE_ERROR, szWhere, "OpenFile misses a missing file");
  Check(mmioOpen("none.bin", nullptr, MMIO_READ) == nullptr, szWhere, "no open of a missing file");
  Check(mmioOpen(".", nullptr, MMIO_READ) == nullptr, szWhere, "a folder is not a frame");
  Check(mmioOpen("NUL", nullptr, MMIO_READ) == nullptr, szWhere, "a device is not a frame");

  Check(WriteAll("old.bin", {1, 2, 3}) && WriteAll("new.bin", {4, 5}), szWhere, "two files");
  Check(!MoveFileEx("new.bin", "old.bin", 0), szWhere, "no move over a file without MOVEFILE_REPLACE_EXISTING");
  Check(MoveFileEx("new.bin", "old.bin", MOVEFILE_REPLACE_EXISTING), szWhere, "a move replacing a file");
  Check(ReadAll("old.bin") == std::vector<BYTE>({4, 5}), szWhere, "the moved bytes");
  Check(OpenFile("new.bin", &of, OF_EXIST) == HFILE_ERROR, szWhere, "the old name is gone");
  Check(DeleteFile("old.bin") && OpenFile("old.bin", &of, OF_EXIST) == HFILE_ERROR, szWhere, "delete");
  Clean(szWhere, -1);
}

IAVIFile* Create() {
  LPVOID pv = nullptr;
  if (DllGetClassObject(CLSID_SequenceHandler, IID_IClassFactory, &pv) != S_OK) return nullptr;
  auto* pcf = static_cast<IClassFactory*>(pv);
  HRESULT hr = pcf->CreateInstance(nullptr, IID_IAVIFile, &pv);
  pcf->Release();
  return SUCCEEDED(hr) ? static_cast<IAVIFile*>(pv) : nullptr;
}

// An 8-bit frame of w x h, every pixel v, grey colours.
struct FRAME {
  BITMAPINFOHEADER bi;
  RGBQUAD rgbq[256];
  std::vector<BYTE> bits;
};
FRAME GreyFrame(LONG w, LONG h, BYTE v) {
  FRAME fr{};
  fr.bi = {sizeof(BITMAPINFOHEADER), w, h, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
  for (int i = 0; i < 256; i++) fr.rgbq[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  fr.bits.assign(static_cast<size_t>((w + 3) / 4 * 4 * h), v);
  return fr;
}

// Writes frames into szFirst's sequence from number 0 on through the
// handler; the first failure's code.
HRESULT WriteSequence(LPCSTR szFirst, const std::vector<FRAME>& frames) {
  IAVIFile* pf = Create();
  if (pf == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = pf->Open(szFirst, OF_CREATE | OF_WRITE);
  IAVIStream* ps = nullptr;
  if (hr == AVIERR_OK) {
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    si.dwScale = 1;
    si.dwRate = 15;
    hr = pf->CreateStream(&ps, &si);
  }
  for (size_t i = 0; hr == AVIERR_OK && i < frames.size(); i++) {
    FRAME fr = frames[i];
    hr = ps->SetFormat(static_cast<LONG>(i), &fr.bi, sizeof(fr.bi) + sizeof(fr.rgbq));
    if (hr == AVIERR_OK)
      hr = ps->Write(static_cast<LONG>(i), 1, fr.bits.data(), static_cast<LONG>(fr.bits.size()), AVIIF_KEYFRAME,
                     nullptr, nullptr);
  }
  if (ps != nullptr) ps->Release();
  pf->Release();
  return hr;
}

// Reads every frame of szFirst's sequence; the first failure's code.
HRESULT ReadSequence(LPCSTR szFirst, LONG* pcFrames) {
  IAVIFile* pf = Create();
  if (pf == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = pf->Open(szFirst, OF_READ);
  IAVIStream* ps = nullptr;
  if (hr == AVIERR_OK) hr = pf->GetStream(&ps, streamtypeVIDEO, 0);
  if (hr == AVIERR_OK) {
    AVISTREAMINFO si;
    ps->Info(&si, sizeof(si));
    *pcFrames = static_cast<LONG>(si.dwLength);
    std::vector<BYTE> buffer(1 << 16);
    for (LONG l = 0; hr == AVIERR_OK && l < *pcFrames; l++) {
      LONG cb = static_cast<LONG>(buffer.size());
      hr = ps->ReadFormat(l, buffer.data(), &cb);
      if (hr == AVIERR_OK) hr = ps->Read(l, 1, buffer.data(), static_cast<LONG>(buffer.size()), nullptr, nullptr);
    }
    ps->Release();
  }
  pf->Release();
  return hr;
}

// Calls fn with svc failing at its 1st, 2nd, ... call until a run meets no
// fault; check(n, hr) after each run that met one.
void WalkFaults(PLATFORMSERVICE svc, const std::function<HRESULT()>& fn,
                const std::function<void(long, HRESULT)>& check) {
  for (long n = 1; n < 100000; n++) {
    PlatformResetFaults();
    PlatformFailNth(svc, n);
    HRESULT hr = fn();
    bool fHit = PlatformCallCount(svc) >= n;
    PlatformResetFaults();
    if (!fHit) return;
    check(n, hr);
  }
}

constexpr PLATFORMSERVICE g_rgServices[] = {SVC_ALLOC, SVC_OPEN, SVC_READ, SVC_WRITE, SVC_SEEK, SVC_FLUSH, SVC_MOVE};
constexpr const char* g_rgszServices[] = {"alloc", "open", "read", "write", "seek", "flush", "move"};

void TestWriteFaults() {
  // Frame 1 exists; the walk writes frames 0 and 1 again, larger.
  const std::vector<FRAME> old = {GreyFrame(3, 2, 7), GreyFrame(3, 2, 8)};
  const std::vector<FRAME> wanted = {GreyFrame(9, 5, 70), GreyFrame(9, 5, 80)};
  Check(WriteSequence("w0000.bmp", old) == AVIERR_OK, "write faults", "the old frames");
  const std::vector<BYTE> oldFrame1 = ReadAll("w0001.bmp");
  Check(WriteSequence("x0000.bmp", wanted) == AVIERR_OK, "write faults", "the new frames, elsewhere");
  const std::vector<BYTE> newFrame1 = ReadAll("x0001.bmp");
  Check(!oldFrame1.empty() && !newFrame1.empty() && oldFrame1 != newFrame1, "write faults", "two forms of frame 1");
  for (size_t i = 0; i < sizeof(g_rgServices) / sizeof(g_rgServices[0]); i++) {
    char szWhere[64];
    std::snprintf(szWhere, sizeof(szWhere), "write, %s failing", g_rgszServices[i]);
    long cRuns = 0;
    WalkFaults(
        g_rgServices[i], [&] { return WriteSequence("w0000.bmp", wanted); },
        [&](long n, HRESULT hr) {
          cRuns++;
          CheckCode(hr, {AVIERR_MEMORY, AVIERR_FILEWRITE, AVIERR_FILEOPEN, E_OUTOFMEMORY}, szWhere, n);
          Clean(szWhere, n);
          const std::vector<BYTE> frame1 = ReadAll("w0001.bmp");
          Check(frame1 == oldFrame1 || frame1 == newFrame1, szWhere, "frame 1 whole", n);
          // Back to the old frames for the next run.
          WriteSequence("w0000.bmp", old);
        });
    Check(cRuns > 0 || g_rgServices[i] == SVC_READ || g_rgServices[i] == SVC_SEEK, szWhere, "the walk met faults");
  }
}

void TestReadFaults() {
  Check(WriteSequence("r0000.bmp", {GreyFrame(5, 3, 1), GreyFrame(4, 4, 2), GreyFrame(300, 200, 3)}) == AVIERR_OK,
        "read faults", "the frames");
  LONG cFrames = 0;
  Check(ReadSequence("r0000.bmp", &cFrames) == AVIERR_OK && cFrames == 3, "read faults", "three frames read");
  for (size_t i = 0; i < sizeof(g_rgServices) / sizeof(g_rgServices[0]); i++) {
    char szWhere[64];
    std::snprintf(szWhere, sizeof(szWhere), "read, %s failing", g_rgszServices[i]);
    WalkFaults(
        g_rgServices[i], [&] { return ReadSequence("r0000.bmp", &cFrames); },
        [&](long n, HRESULT hr) {
          // A frame that does not open is opened once more without the
          // share bits: one failed open is then no failure at all.
          const HRESULT hrOpenAgain = g_rgServices[i] == SVC_OPEN ? AVIERR_OK : AVIERR_MEMORY;
          CheckCode(hr, {AVIERR_MEMORY, AVIERR_FILEREAD, AVIERR_FILEOPEN, E_OUTOFMEMORY, hrOpenAgain}, szWhere, n);
          Clean(szWhere, n);
        });
  }
}

// A frame under a name longer than the old 260-character path limit: the
// platform names it to the system with the long-path prefix. szFolder is
// an absolute folder whose name alone is near the limit.
void TestLongName(const char* szFolder) {
  const char* szWhere = "long name";
  char szFirst[MAX_PATH_NAME];
  std::snprintf(szFirst, sizeof(szFirst), "%s\\%s", szFolder, "long0000.bmp");
  Check(lstrlen(szFirst) > 260, szWhere, "a name past 260 characters");
  Check(WriteSequence(szFirst, {GreyFrame(5, 3, 1), GreyFrame(6, 2, 2)}) == AVIERR_OK, szWhere, "written");
  LONG cFrames = 0;
  Check(ReadSequence(szFirst, &cFrames) == AVIERR_OK && cFrames == 2, szWhere, "read back");
  Clean(szWhere, -1);
}

}  // namespace

// argv[1]: the absolute folder for TestLongName.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: platform-walk LONGFOLDER\n0 passed, 1 failed\n");
    return 2;
  }
  TestFiles();
  TestLongName(argv[1]);
  TestWriteFaults();
  TestReadFaults();
  Clean("at the end", -1);
  std::printf("%d passed, %d failed\n", g_cPassed, g_cFailed);
  return g_cFailed == 0 ? 0 : 1;
}
