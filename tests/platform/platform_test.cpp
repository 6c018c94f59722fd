// The platform stand-in: file I/O on disk and in memory, global memory, the
// kernel and user helpers, and the fault switch itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "support/testsupport.h"

class PlatformServicesTest : public PlatformTest {};

TEST_F(PlatformServicesTest, FileWriteSeekReadRoundTrip) {
  TempDir dir;
  std::string path = dir / "f.bin";
  HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_EXCLUSIVE | MMIO_WRITE);
  ASSERT_NE(h, nullptr);
  Bytes big(100000);
  for (size_t i = 0; i < big.size(); i++) big[i] = BYTE(i * 13);
  EXPECT_EQ(mmioWrite(h, reinterpret_cast<const char*>(big.data()), 100000), 100000);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_END), 100000);  // written bytes count before a flush
  EXPECT_EQ(mmioSeek(h, 10, SEEK_SET), 10);
  EXPECT_EQ(mmioWrite(h, "xy", 2), 2);  // overwrite in the middle
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 12);
  EXPECT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(big.data()), 1), -1);  // opened for writing only
  EXPECT_EQ(mmioFlush(h, 0), 0);
  EXPECT_EQ(mmioClose(h, 0), 0);
  big[10] = 'x';
  big[11] = 'y';
  EXPECT_EQ(ReadBytes(path), big);

  h = mmioOpen(path.c_str(), nullptr, MMIO_READ | MMIO_DENYWRITE);
  ASSERT_NE(h, nullptr);
  // One byte at a time and large pieces see the same file.
  BYTE b;
  for (int i = 0; i < 5; i++) {
    ASSERT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(&b), 1), 1);
    EXPECT_EQ(b, big[i]);
  }
  Bytes rest(99995);
  EXPECT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(rest.data()), 99995), 99995);
  EXPECT_EQ(std::memcmp(rest.data(), big.data() + 5, 99995), 0);
  EXPECT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(&b), 1), 0);  // at the end
  EXPECT_EQ(mmioSeek(h, -3, SEEK_END), 99997);
  EXPECT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(rest.data()), 10), 3);  // short at the end
  EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);
  EXPECT_EQ(mmioSeek(h, 0, 7), -1);
  EXPECT_EQ(mmioWrite(h, "z", 1), -1);  // opened for reading only
  mmioClose(h, 0);
}

TEST_F(PlatformServicesTest, CreateTruncatesAndOpenFailsCleanly) {
  TempDir dir;
  WriteBytes(dir / "old", Bytes(50, 1));
  HMMIO h = mmioOpen((dir / "old").c_str(), nullptr, MMIO_CREATE | MMIO_WRITE);
  ASSERT_NE(h, nullptr);
  mmioClose(h, 0);
  EXPECT_TRUE(ReadBytes(dir / "old").empty());
  EXPECT_EQ(mmioOpen((dir / "missing").c_str(), nullptr, MMIO_READ), nullptr);
  EXPECT_EQ(mmioOpen(dir.path().c_str(), nullptr, MMIO_READ), nullptr);  // a directory is not a frame
  EXPECT_EQ(mmioOpen((dir / "no/such/dir/f").c_str(), nullptr, MMIO_CREATE | MMIO_WRITE), nullptr);
  EXPECT_EQ(PlatformOpenFiles(), 0);
}

TEST_F(PlatformServicesTest, MemoryFileIsReadOnlyOverTheBlock) {
  BYTE rgb[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  MMIOINFO mi{};
  mi.fccIOProc = FOURCC_MEM;
  mi.pchBuffer = reinterpret_cast<HPSTR>(rgb);
  mi.cchBuffer = 10;
  HMMIO h = mmioOpen(nullptr, &mi, MMIO_READ);
  ASSERT_NE(h, nullptr);
  BYTE out[20];
  EXPECT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(out), 4), 4);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 4);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_END), 10);
  EXPECT_EQ(mmioSeek(h, 8, SEEK_SET), 8);
  EXPECT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(out), 20), 2);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(mmioSeek(h, 50, SEEK_SET), 50);  // past the end: reads give nothing
  EXPECT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(out), 1), 0);
  EXPECT_EQ(mmioWrite(h, "x", 1), -1);
  EXPECT_EQ(mmioFlush(h, 0), 0);
  mmioClose(h, 0);
  mi.fccIOProc = mmioFOURCC('D', 'O', 'S', ' ');
  EXPECT_EQ(mmioOpen(nullptr, &mi, MMIO_READ), nullptr);
}

TEST_F(PlatformServicesTest, EachServiceFailsWhenArmed) {
  TempDir dir;
  WriteBytes(dir / "f", Bytes(8, 3));
  PlatformFailNth(SVC_OPEN, 1);
  EXPECT_EQ(mmioOpen((dir / "f").c_str(), nullptr, MMIO_READ), nullptr);
  HMMIO h = mmioOpen((dir / "f").c_str(), nullptr, MMIO_READ);  // only the armed call fails
  ASSERT_NE(h, nullptr);
  BYTE b[8];
  PlatformFailNth(SVC_READ, 2);
  EXPECT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(b), 1), 1);
  EXPECT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(b), 1), -1);
  PlatformFailNth(SVC_SEEK, 1);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_SET), -1);
  mmioClose(h, 0);

  h = mmioOpen((dir / "g").c_str(), nullptr, MMIO_CREATE | MMIO_WRITE);
  ASSERT_NE(h, nullptr);
  PlatformFailNth(SVC_WRITE, 1);
  EXPECT_EQ(mmioWrite(h, "ab", 2), -1);
  PlatformFailNth(SVC_FLUSH, 1);
  EXPECT_NE(mmioFlush(h, 0), 0);
  // The flush inside the close of a written file fails the same way; the
  // file is closed all the same.
  const long cFiles = PlatformOpenFiles();
  PlatformFailNth(SVC_FLUSH, 1);
  EXPECT_NE(mmioClose(h, 0), 0);
  EXPECT_EQ(PlatformOpenFiles(), cFiles - 1);

  PlatformFailNth(SVC_ALLOC, 1);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 10), nullptr);
  PlatformFailNth(SVC_MOVE, 1);
  EXPECT_EQ(MoveFileEx((dir / "g").c_str(), (dir / "h").c_str(), MOVEFILE_REPLACE_EXISTING), FALSE);
  EXPECT_EQ(MoveFileEx((dir / "g").c_str(), (dir / "h").c_str(), MOVEFILE_REPLACE_EXISTING), TRUE);
  EXPECT_TRUE(FileExists(dir / "h"));
  EXPECT_EQ(PlatformCallCount(SVC_MOVE), 2);
}

// Rows read into scattered places hold what one read of their bytes gives,
// from a file by name and from memory alike: from the start or from inside
// a window, turned over or spaced out, a few through a window or many
// straight, and cut short by the end of the file.
TEST_F(PlatformServicesTest, ReadRowsMatchesOneReadOfTheirBytes) {
  constexpr LONG kcbFile = 100000;
  Bytes file(kcbFile);
  for (size_t i = 0; i < file.size(); i++) file[i] = BYTE(i * 13 + i / 251);
  TempDir dir;
  WriteBytes(dir / "f", file);
  struct Case {
    const char* name;
    LONG lFrom, cbRow, cbStride, cRows;
  } cases[] = {
      {"turned over from the start", 0, 300, -300, 200},
      {"spaced out from inside a window", 100, 300, 310, 200},
      {"a few rows, through a window", 5000, 7, -9, 30},
      {"cut short by the end", 90000, 999, -1000, 20},
      {"past the end", kcbFile + 5, 10, 10, 3},
      {"no rows", 10, 10, 10, 0},
  };
  for (const Case& c : cases) {
    const LONG cbWant = std::max<LONG>(0, std::min<LONG>(c.cbRow * c.cRows, kcbFile - c.lFrom));
    const std::ptrdiff_t cbStride = c.cbStride < 0 ? -c.cbStride : c.cbStride;
    for (bool fMemory : {false, true}) {
      MMIOINFO mi{};
      mi.fccIOProc = FOURCC_MEM;
      mi.pchBuffer = reinterpret_cast<HPSTR>(file.data());
      mi.cchBuffer = kcbFile;
      HMMIO h = fMemory ? mmioOpen(nullptr, &mi, MMIO_READ) : mmioOpen((dir / "f").c_str(), nullptr, MMIO_READ);
      ASSERT_NE(h, nullptr);
      BYTE rgb[2];
      ASSERT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(rgb), 2), 2);
      ASSERT_EQ(mmioSeek(h, c.lFrom, SEEK_SET), c.lFrom);
      Bytes buf(static_cast<size_t>(cbStride * std::max<LONG>(c.cRows, 1)), 0xEE);
      BYTE* pbFirst = buf.data() + (c.cbStride < 0 ? (c.cRows - 1) * cbStride : 0);
      EXPECT_EQ(mmioReadRows(h, reinterpret_cast<HPSTR>(pbFirst), c.cbRow, c.cbStride, c.cRows), cbWant)
          << c.name << (fMemory ? " (memory)" : "");
      // The model: byte k of the rows at row k / cbRow, the rest untouched.
      Bytes want(buf.size(), 0xEE);
      for (LONG k = 0; k < cbWant; k++)
        want[static_cast<size_t>(pbFirst - buf.data() + std::ptrdiff_t{k / c.cbRow} * c.cbStride + k % c.cbRow)] =
            file[static_cast<size_t>(c.lFrom + k)];
      EXPECT_EQ(buf, want) << c.name << (fMemory ? " (memory)" : "");
      EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), c.lFrom + cbWant) << c.name;
      mmioClose(h, 0);
    }
  }
  // A failure, and rows that do not fit 2 GB, read nothing.
  HMMIO h = mmioOpen((dir / "f").c_str(), nullptr, MMIO_READ);
  ASSERT_NE(h, nullptr);
  BYTE rgb[8];
  PlatformFailNth(SVC_READ, 1);
  EXPECT_EQ(mmioReadRows(h, reinterpret_cast<HPSTR>(rgb), 4, 4, 2), -1);
  EXPECT_EQ(mmioReadRows(h, reinterpret_cast<HPSTR>(rgb), 0x10000, 4, 0x10000), -1);
  EXPECT_EQ(mmioReadRows(h, reinterpret_cast<HPSTR>(rgb), 4, 4, 2), 8);
  EXPECT_EQ(std::memcmp(rgb, file.data(), 8), 0);
  mmioClose(h, 0);
}

TEST_F(PlatformServicesTest, GlobalBlocksAreFoundFromTheirAddress) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 70000);  // beyond 64 KB
  ASSERT_NE(h, nullptr);
  BYTE* pb = static_cast<BYTE*>(GlobalLock(h));
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb[69999], 0);
  EXPECT_EQ(GlobalHandle(pb), h);
  EXPECT_EQ(GlobalHandle(pb + 1), nullptr);
  std::memset(pb, 0xAB, 70000);
  GlobalUnlock(h);
  HGLOBAL h2 = GlobalReAlloc(h, 140000, GMEM_ZEROINIT);
  ASSERT_NE(h2, nullptr);
  pb = static_cast<BYTE*>(GlobalLock(h2));
  EXPECT_EQ(pb[69999], 0xAB);
  EXPECT_EQ(pb[70000], 0);
  EXPECT_EQ(pb[139999], 0);
  EXPECT_EQ(GlobalSize(h2), 140000u);
  EXPECT_EQ(PlatformLiveBlocks(), m_cBlocks + 1);
  GlobalUnlock(h2);
  EXPECT_EQ(GlobalFree(h2), nullptr);
  EXPECT_EQ(PlatformLiveBlocks(), m_cBlocks);

  // A resize that fails leaves the block as it was.
  h = GlobalAlloc(GMEM_FIXED, 4);
  std::memcpy(GlobalLock(h), "abcd", 4);
  PlatformFailNth(SVC_ALLOC, 1);
  EXPECT_EQ(GlobalReAlloc(h, 8, GMEM_ZEROINIT), nullptr);
  EXPECT_EQ(std::memcmp(GlobalLock(h), "abcd", 4), 0);
  GlobalFree(h);

  BYTE src[5] = {1, 2, 3, 4, 5};
  BYTE dst[5] = {};
  hmemcpy(dst, src, 5);
  EXPECT_EQ(std::memcmp(dst, src, 5), 0);
}

// A large block freed is given again to the next request it fits (so that
// a frame's working blocks are not faulted in afresh every frame), zeroed
// when asked, with the size asked for; one far smaller gets its own.
TEST_F(PlatformServicesTest, LargeBlocksAreKeptForTheNextFrame) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 6u << 20);
  ASSERT_NE(h, nullptr);
  BYTE* pb = static_cast<BYTE*>(GlobalLock(h));
  std::memset(pb, 0xAB, 6u << 20);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(PlatformLiveBlocks(), m_cBlocks);
  EXPECT_EQ(GlobalLock(h), nullptr);  // freed, though kept

  HGLOBAL hAgain = GlobalAlloc(GMEM_ZEROINIT, (6u << 20) - 4096);
  ASSERT_EQ(hAgain, h);
  pb = static_cast<BYTE*>(GlobalLock(hAgain));
  EXPECT_EQ(GlobalSize(hAgain), (6u << 20) - 4096);
  EXPECT_EQ(std::count(pb, pb + (6u << 20) - 4096, 0), (6 << 20) - 4096);
  HGLOBAL hSmall = GlobalAlloc(GMEM_FIXED, 2u << 20);
  EXPECT_NE(hSmall, hAgain);
  GlobalUnlock(hAgain);
  GlobalFree(hAgain);
  GlobalFree(hSmall);
  HGLOBAL hThree = GlobalAlloc(GMEM_FIXED, 3u << 20);  // the kept 6 MB would waste half
  EXPECT_NE(hThree, h);
  EXPECT_NE(hThree, hSmall);
  EXPECT_EQ(PlatformLiveBlocks(), m_cBlocks + 1);
  GlobalFree(hThree);
  EXPECT_EQ(PlatformLiveBlocks(), m_cBlocks);
}

// OF_EXIST says 0 for what a reader could open as a regular file, and
// HFILE_ERROR for anything else, without waiting on a FIFO.
TEST_F(PlatformServicesTest, ExistenceTestTakesReadableRegularFilesOnly) {
  TempDir dir;
  WriteBytes(dir / "file", {1});
  WriteBytes(dir / "locked", {1});
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
  ASSERT_EQ(mkdir((dir / "dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink("none", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(symlink("dir", (dir / "dirlink").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  // Mode 0 stops a reader unless its privileges let it read anything (root).
  const int fdLocked = open((dir / "locked").c_str(), O_RDONLY);
  const HFILE hfLocked = fdLocked >= 0 ? 0 : HFILE_ERROR;
  if (fdLocked >= 0) close(fdLocked);
  const struct {
    const char* szName;
    HFILE hf;
  } rgCases[] = {
      {"file", 0},         {"link", 0},     {"absent", HFILE_ERROR}, {"dir", HFILE_ERROR},
      {"dangling", HFILE_ERROR}, {"dirlink", HFILE_ERROR}, {"fifo", HFILE_ERROR}, {"FILE", HFILE_ERROR},
      {"locked", hfLocked},
  };
  for (const auto& c : rgCases) {
    OFSTRUCT of;
    EXPECT_EQ(OpenFile((dir / c.szName).c_str(), &of, OF_EXIST), c.hf) << c.szName;
    if (c.hf == 0) {
      EXPECT_STREQ(of.szPathName, (dir / c.szName).c_str());
    }
  }
  EXPECT_EQ(PlatformOpenFiles(), 0);
}

// A file opened to read is read from its start by the open: a short read
// tells a small file's length, with no call to ask it. What is not a regular
// file is refused as before, a FIFO with bytes waiting in it included, whose
// bytes stay where they are.
TEST_F(PlatformServicesTest, OpenToReadTakesRegularFilesOnlyAndKnowsASmallOnesLength) {
  TempDir dir;
  Bytes small(1000), large(10000);
  for (size_t i = 0; i < large.size(); i++) large[i] = BYTE(i * 7);
  std::copy(large.begin(), large.begin() + 1000, small.begin());
  WriteBytes(dir / "small", small);
  WriteBytes(dir / "large", large);
  WriteBytes(dir / "empty", {});
  ASSERT_EQ(mkdir((dir / "dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/null", (dir / "null").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  // A writer holds the FIFO open with bytes in it, so that a plain read would get them.
  const int fdWriter = open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fdWriter, 0);
  ASSERT_EQ(write(fdWriter, "BM", 2), 2);
  for (const char* sz : {"dir", "null", "zero", "fifo", "absent"})
    EXPECT_EQ(mmioOpen((dir / sz).c_str(), nullptr, MMIO_READ), nullptr) << sz;
  char rgch[4];
  EXPECT_EQ(read(fdWriter, rgch, sizeof(rgch)), 2);
  close(fdWriter);

  const struct {
    const char* szName;
    const Bytes* pbytes;
  } rgCases[] = {{"small", &small}, {"large", &large}, {"empty", nullptr}};
  for (const auto& c : rgCases) {
    const LONG cb = c.pbytes != nullptr ? static_cast<LONG>(c.pbytes->size()) : 0;
    PlatformResetFaults();
    HMMIO h = mmioOpen((dir / c.szName).c_str(), nullptr, MMIO_READ);
    ASSERT_NE(h, nullptr) << c.szName;
    EXPECT_EQ(PlatformOsCallCount(OSCALL_READ), 1) << c.szName;
    EXPECT_EQ(mmioSeek(h, 0, SEEK_END), cb) << c.szName;
    ASSERT_EQ(mmioSeek(h, 0, SEEK_SET), 0);
    Bytes got(static_cast<size_t>(cb) + 10);
    EXPECT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(got.data()), static_cast<LONG>(got.size())), cb) << c.szName;
    got.resize(static_cast<size_t>(cb));
    if (c.pbytes != nullptr) {
      EXPECT_EQ(got, *c.pbytes) << c.szName;
    }
    EXPECT_EQ(mmioClose(h, 0), 0u);
  }
  EXPECT_EQ(PlatformOpenFiles(), 0);
}

TEST_F(PlatformServicesTest, KernelAndUserHelpers) {
  TempDir dir;
  WriteBytes(dir / "there", {1});
  OFSTRUCT of;
  EXPECT_EQ(OpenFile((dir / "there").c_str(), &of, OF_EXIST), 0);
  EXPECT_EQ(OpenFile((dir / "absent").c_str(), &of, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(OpenFile(dir.path().c_str(), &of, OF_EXIST), HFILE_ERROR);

  UINT uOld = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(SetErrorMode(uOld), SEM_NOOPENFILEERRORBOX);

  const STRINGRESOURCE strings[] = {{100, "hundred"}, {101, "a longer string"}};
  const MODULEINSTANCE inst = {strings, 2};
  char sz[8];
  EXPECT_EQ(LoadString(&inst, 100, sz, 8), 7);
  EXPECT_STREQ(sz, "hundred");
  EXPECT_EQ(LoadString(&inst, 101, sz, 8), 7);  // cut to fit, terminated
  EXPECT_STREQ(sz, "a longe");
  EXPECT_EQ(LoadString(&inst, 102, sz, 8), 0);
  EXPECT_EQ(lstrlen("abc"), 3);

  RECT rc;
  SetRect(&rc, 0, 0, 640, 480);
  EXPECT_EQ(rc.right, 640);
  EXPECT_EQ(rc.bottom, 480);

  // Stepping back over whole UTF-8 characters: "a", "é" (2 bytes), "€" (3).
  const char* s = "a\xC3\xA9\xE2\x82\xAC";
  EXPECT_EQ(AnsiPrev(s, s + 6), s + 3);
  EXPECT_EQ(AnsiPrev(s, s + 3), s + 1);
  EXPECT_EQ(AnsiPrev(s, s + 1), s);
  EXPECT_EQ(AnsiPrev(s, s), s);
}

// A file against a byte vector that does what the services promise: a
// seeded walk of reads, writes (when opened for both) and seeks of every
// size around the buffer's (32 KB), each result compared, then the file's
// bytes. Pins what the buffering gives, whatever it does inside.
namespace {
void WalkAgainstAByteModel(DWORD dwMode, LONG cbFile, std::uint32_t seed) {
  TempDir dir;
  const std::string path = dir / "walk.bin";
  Bytes model(static_cast<size_t>(cbFile));
  for (size_t i = 0; i < model.size(); i++) model[i] = BYTE(i * 7 + i / 251);
  WriteBytes(path, model);
  HMMIO h = mmioOpen(path.c_str(), nullptr, dwMode);
  ASSERT_NE(h, nullptr);

  const LONG rgcbSizes[] = {0, 1, 2, 3, 12, 4095, 32767, 32768, 32769, 65536, 100000};
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  LONG lPos = 0;
  Bytes buf, want;
  for (int step = 0; step < 3000; step++) {
    const LONG cb = rgcbSizes[next(sizeof(rgcbSizes) / sizeof(rgcbSizes[0]))];
    const LONG cbModel = static_cast<LONG>(model.size());
    std::uint32_t uOp = next(4);
    if (uOp == 1 && dwMode == MMIO_READ) uOp = 0;
    switch (uOp) {
      case 0: {  // read
        buf.assign(static_cast<size_t>(cb), 0xEE);
        const LONG cbWant = lPos >= cbModel ? 0 : std::min(cb, cbModel - lPos);
        ASSERT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(buf.data()), cb), cbWant) << "step " << step;
        ASSERT_EQ(std::memcmp(buf.data(), model.data() + lPos, static_cast<size_t>(cbWant)), 0) << "step " << step;
        lPos += cbWant;
        break;
      }
      case 1: {  // write
        buf.resize(static_cast<size_t>(cb));
        for (LONG i = 0; i < cb; i++) buf[static_cast<size_t>(i)] = BYTE(step + i);
        ASSERT_EQ(mmioWrite(h, reinterpret_cast<const char*>(buf.data()), cb), cb) << "step " << step;
        if (lPos + cb > cbModel) model.resize(static_cast<size_t>(lPos + cb), 0);
        std::copy(buf.begin(), buf.end(), model.begin() + lPos);
        lPos += cb;
        break;
      }
      case 2: {  // seek from one of the three origins, now and then past the end
        const int iOrigin = static_cast<int>(next(3));
        const LONG lBase = iOrigin == SEEK_SET ? 0 : iOrigin == SEEK_CUR ? lPos : cbModel;
        const LONG lTarget = static_cast<LONG>(next(static_cast<std::uint32_t>(cbModel + 40000)));
        ASSERT_EQ(mmioSeek(h, lTarget - lBase, iOrigin), lTarget) << "step " << step;
        lPos = lTarget;
        break;
      }
      default:  // a seek within a few bytes, back or forth, or a flush
        if (next(8) == 0) {
          ASSERT_EQ(mmioFlush(h, 0), 0u);
        } else {
          const LONG lTarget = std::max<LONG>(0, lPos + static_cast<LONG>(next(64)) - 32);
          ASSERT_EQ(mmioSeek(h, lTarget - lPos, SEEK_CUR), lTarget) << "step " << step;
          lPos = lTarget;
        }
        break;
    }
    if (model.size() > 400000) {  // keep the file small: write over its start from now on
      ASSERT_EQ(mmioSeek(h, 0, SEEK_SET), 0);
      lPos = 0;
    }
  }
  ASSERT_EQ(mmioSeek(h, 0, SEEK_END), static_cast<LONG>(model.size()));
  EXPECT_EQ(mmioClose(h, 0), 0u);
  EXPECT_EQ(ReadBytes(path), model);
}
}  // namespace

TEST_F(PlatformServicesTest, ReadWriteSeekWalksMatchAPlainByteModel) {
  WalkAgainstAByteModel(MMIO_READWRITE, 70000, 12345);
  WalkAgainstAByteModel(MMIO_READWRITE, 10, 777);
  WalkAgainstAByteModel(MMIO_READ, 300000, 4242);
  WalkAgainstAByteModel(MMIO_READ, 40000, 99);
}

// What the buffering costs in system calls, in the patterns the codecs make.
class OsCallsTest : public PlatformTest {
 protected:
  // A file of cb bytes, opened with dwMode.
  HMMIO OpenTestFile(DWORD dwMode, LONG cb) {
    Bytes bytes(static_cast<size_t>(cb));
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = BYTE(i ^ (i >> 8));
    m_bytes = bytes;
    WriteBytes(m_path, bytes);
    PlatformResetFaults();
    return mmioOpen(m_path.c_str(), nullptr, dwMode);
  }
  static std::vector<long> Calls() {
    return {PlatformOsCallCount(OSCALL_READ), PlatformOsCallCount(OSCALL_WRITE), PlatformOsCallCount(OSCALL_SEEK)};
  }
  TempDir m_dir;
  std::string m_path = m_dir / "f.bin";
  Bytes m_bytes;
};

TEST_F(OsCallsTest, LargeReadIsOneCallAndSeeksAreLazy) {
  HMMIO h = OpenTestFile(MMIO_READ, 200000);
  ASSERT_NE(h, nullptr);
  Bytes buf(150000);
  ASSERT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(buf.data()), 54), 54);  // fills one window
  EXPECT_EQ(Calls(), (std::vector<long>{1, 0, 0}));
  // Seeks alone cost nothing; within the window, nor does the read.
  ASSERT_EQ(mmioSeek(h, 150000, SEEK_SET), 150000);
  ASSERT_EQ(mmioSeek(h, 10, SEEK_SET), 10);
  ASSERT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(buf.data()), 100), 100);
  EXPECT_EQ(Calls(), (std::vector<long>{1, 0, 0}));
  // The rest of the window, then the file straight into the caller's memory.
  ASSERT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(buf.data()), 150000), 150000);
  EXPECT_EQ(std::memcmp(buf.data(), m_bytes.data() + 110, 150000), 0);
  EXPECT_EQ(Calls(), (std::vector<long>{2, 0, 0}));
  mmioClose(h, 0);
}

TEST_F(OsCallsTest, BackAndForthBetweenTwoPlacesReadsEachOnce) {
  // A directory of 12-byte entries at 8 whose values sit at 300,000, the
  // way a TIFF directory points at its values.
  HMMIO h = OpenTestFile(MMIO_READ, 400000);
  ASSERT_NE(h, nullptr);
  BYTE rgb[12];
  for (LONG i = 0; i < 5000; i++) {
    ASSERT_EQ(mmioSeek(h, 8 + 12 * i, SEEK_SET), 8 + 12 * i);
    ASSERT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(rgb), 12), 12);
    ASSERT_EQ(std::memcmp(rgb, m_bytes.data() + 8 + 12 * i, 12), 0);
    ASSERT_EQ(mmioSeek(h, 300000, SEEK_SET), 300000);
    ASSERT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(rgb), 2), 2);
    ASSERT_EQ(std::memcmp(rgb, m_bytes.data() + 300000, 2), 0);
  }
  // 60,000 bytes of directory: a first fill of 4 KB and two whole ones,
  // and one for the values.
  EXPECT_EQ(PlatformOsCallCount(OSCALL_READ), 4);
  mmioClose(h, 0);
}

TEST_F(OsCallsTest, RowsGoFromTheSystemStraightToTheirPlaces) {
  HMMIO h = OpenTestFile(MMIO_READ, 400000);
  ASSERT_NE(h, nullptr);
  BYTE rgb[4];
  ASSERT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(rgb), 4), 4);  // a first fill: bytes 0 to 4095
  ASSERT_EQ(mmioSeek(h, 1000, SEEK_SET), 1000);
  // 600 rows of 500 bytes turned over into rows 512 bytes apart: the first
  // six from the window (the seventh in part), the rest in scattered reads
  // of up to 256 rows at their offsets, going on from the window's end:
  // no seek.
  constexpr LONG kcbRow = 500, kcbStride = 512, kcRows = 600;
  Bytes buf(static_cast<size_t>(kcbStride) * kcRows, 0xEE);
  BYTE* pbLast = buf.data() + static_cast<size_t>(kcRows - 1) * kcbStride;
  ASSERT_EQ(mmioReadRows(h, reinterpret_cast<HPSTR>(pbLast), kcbRow, -kcbStride, kcRows), kcbRow * kcRows);
  EXPECT_EQ(Calls(), (std::vector<long>{1 + 3, 0, 0}));
  for (LONG i = 0; i < kcRows; i++) {
    const BYTE* pbRow = pbLast - static_cast<std::ptrdiff_t>(i) * kcbStride;
    ASSERT_EQ(std::memcmp(pbRow, m_bytes.data() + 1000 + i * kcbRow, kcbRow), 0) << "row " << i;
    ASSERT_TRUE(std::all_of(pbRow + kcbRow, pbRow + kcbStride, [](BYTE b) { return b == 0xEE; })) << "row " << i;
  }
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 1000 + kcbRow * kcRows);
  mmioClose(h, 0);
}

TEST_F(OsCallsTest, WritesAreCopiedOrGoStraightWithoutSeeks) {
  HMMIO h = mmioOpen(m_path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE);
  ASSERT_NE(h, nullptr);
  Bytes big(6220800, 7);
  // A bitmap: two headers copied, then the bits in one call after them.
  ASSERT_EQ(mmioWrite(h, "BMheader123456", 14), 14);
  ASSERT_EQ(mmioWrite(h, reinterpret_cast<const char*>(big.data()), 40), 40);
  EXPECT_EQ(Calls(), (std::vector<long>{0, 0, 0}));
  ASSERT_EQ(mmioWrite(h, reinterpret_cast<const char*>(big.data()), 6220800), 6220800);
  EXPECT_EQ(Calls(), (std::vector<long>{0, 2, 0}));
  // Small writes fill the buffer and store it whole.
  for (int i = 0; i < 70000; i++) ASSERT_EQ(mmioWrite(h, "x", 1), 1);
  EXPECT_EQ(Calls(), (std::vector<long>{0, 4, 0}));
  ASSERT_EQ(mmioFlush(h, 0), 0u);
  EXPECT_EQ(Calls(), (std::vector<long>{0, 5, 0}));
  // Going back to patch a field is the one seek.
  ASSERT_EQ(mmioSeek(h, 2, SEEK_SET), 2);
  ASSERT_EQ(mmioWrite(h, "ab", 2), 2);
  EXPECT_EQ(mmioClose(h, 0), 0u);
  EXPECT_EQ(Calls(), (std::vector<long>{0, 6, 1}));
  Bytes file = ReadBytes(m_path);
  ASSERT_EQ(file.size(), 14u + 40 + 6220800 + 70000);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 14), "BMabader123456");
  EXPECT_EQ(file.back(), 'x');
}

TEST_F(PlatformServicesTest, CreateNewNeverFollowsOrReplacesAName) {
  TempDir dir;
  WriteBytes(dir / "victim", {1, 2, 3});
  WriteBytes(dir / "file", {4});
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
  for (const char* name : {"file", "link", "dangling", "sub"})
    EXPECT_EQ(mmioOpen((dir / name).c_str(), nullptr, MMIO_CREATENEW | MMIO_WRITE), nullptr) << name;
  EXPECT_EQ(ReadBytes(dir / "victim"), (Bytes{1, 2, 3}));
  EXPECT_EQ(ReadBytes(dir / "file"), (Bytes{4}));
  EXPECT_FALSE(FileExists(dir / "nowhere"));

  HMMIO h = mmioOpen((dir / "new").c_str(), nullptr, MMIO_CREATENEW | MMIO_WRITE);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(mmioWrite(h, "ab", 2), 2);
  EXPECT_EQ(mmioFlush(h, MMIO_COMMIT), 0u);
  EXPECT_EQ(mmioClose(h, 0), 0u);
  EXPECT_EQ(ReadBytes(dir / "new"), (Bytes{'a', 'b'}));
  // The permissions are what the mask leaves of rw-rw-rw-.
  struct stat st;
  ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(PlatformServicesTest, FileAttributesDoNotFollowALink) {
  TempDir dir;
  WriteBytes(dir / "rw", {1});
  WriteBytes(dir / "ro", {1});
  ASSERT_EQ(chmod((dir / "ro").c_str(), 0444), 0);
  ASSERT_EQ(symlink((dir / "ro").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  struct Row {
    const char* name;
    DWORD dwAttributes;
  } rows[] = {
      {"rw", FILE_ATTRIBUTE_NORMAL},
      {"ro", FILE_ATTRIBUTE_READONLY},  // even for root, who could write it
      {"link", FILE_ATTRIBUTE_REPARSE_POINT},
      {"dangling", FILE_ATTRIBUTE_REPARSE_POINT},
      {"absent", INVALID_FILE_ATTRIBUTES},
      {"absent/below", INVALID_FILE_ATTRIBUTES},
      {"", FILE_ATTRIBUTE_DIRECTORY},  // the directory itself
  };
  for (const Row& r : rows) EXPECT_EQ(GetFileAttributes((dir / r.name).c_str()), r.dwAttributes) << r.name;
}

namespace {
void CountingBytes(BYTE* pb, DWORD cb) {
  for (DWORD i = 0; i < cb; i++) pb[i] = BYTE(i + 1);
}
}  // namespace

TEST_F(PlatformServicesTest, RandomBytesComeFromTheSystemUnlessATestSetsThem) {
  BYTE rgb1[16] = {}, rgb2[16] = {};
  ASSERT_EQ(GetRandomBytes(rgb1, 16), TRUE);
  ASSERT_EQ(GetRandomBytes(rgb2, 16), TRUE);
  EXPECT_NE(std::memcmp(rgb1, rgb2, 16), 0);  // 2^-128 to fail
  PlatformSetRandomSource(CountingBytes);
  ASSERT_EQ(GetRandomBytes(rgb1, 3), TRUE);
  EXPECT_EQ(Bytes(rgb1, rgb1 + 3), (Bytes{1, 2, 3}));
  PlatformResetFaults();
  ASSERT_EQ(GetRandomBytes(rgb1, 16), TRUE);
  EXPECT_NE(std::memcmp(rgb1, "\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0);
}
