/*
 * Surrounds each test with a leak check, feeds bytes and files to the module's readers and
 * writers, and turns the resulting frames into pixels a test can compare. Both pixel extractors go
 * through Grid, which checks that the frame holds a whole image before a row is read. Fault
 * injection is state kept by the platform layer, so the fixture and WalkFaults reset it before and
 * after the code they run. The rest asks other programs for their view of an image and builds
 * bitmap files.
 */
#include "support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "frames/fileio.h"

void PlatformTest::SetUp() {
  PlatformResetFaults();
  // The counts are baselines, not expected zeros, so something already alive before the test is
  // not charged to it.
  m_cBlocks = PlatformLiveBlocks();
  m_cFiles = PlatformOpenFiles();
  m_cObjects = PlatformLiveObjects();
}

void PlatformTest::TearDown() {
  PlatformResetFaults();
  // EXPECT, not ASSERT, so that one leak does not hide the other two counts.
  EXPECT_EQ(PlatformOpenFiles(), m_cFiles) << "a file was left open";
  EXPECT_EQ(PlatformLiveBlocks(), m_cBlocks) << "a global block was leaked";
  EXPECT_EQ(PlatformLiveObjects(), m_cObjects) << "an object was leaked";
}

ScopedEnvironment::ScopedEnvironment(const char* szName, const char* szValue) : m_strName(szName) {
  const char* szOld = std::getenv(szName);
  m_fHadOld = szOld != nullptr;
  // The value is copied before setenv, which may invalidate the pointer getenv gave. m_fHadOld
  // keeps an unset variable apart from one set to nothing, so the destructor can restore either.
  if (m_fHadOld) m_strOld = szOld;
  if (szValue != nullptr) setenv(szName, szValue, 1);
  else unsetenv(szName);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (m_fHadOld) setenv(m_strName.c_str(), m_strOld.c_str(), 1);
  else unsetenv(m_strName.c_str());
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so the template has to be a writable array.
  char sz[] = "/tmp/pictrain-test-XXXXXX";
  char* psz = mkdtemp(sz);
  if (psz == nullptr) std::abort();
  m_path = psz;
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives empty bytes, the same as an empty file.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  // directory_iterator gives names in no fixed order; sorting makes the listing comparable as one
  // string.
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += name + "\n";
  return listing;
}

HRESULT ReadFromBytes(ReaderFn pfnRead, const Bytes& bytes, CFrameBuffers* pfr, LONG lOffset) {
  // The block is allocated outside fault injection's reach: it stands for
  // the file, not for memory the reader asks for.
  std::vector<BYTE> copy(bytes);
  // An empty vector may have a null data(); the extra byte gives pchBuffer a real address, while
  // cchBuffer, taken from bytes, stays 0.
  if (copy.empty()) copy.push_back(0);
  MMIOINFO mmioinfo{};
  mmioinfo.fccIOProc = FOURCC_MEM;
  mmioinfo.pchBuffer = reinterpret_cast<HPSTR>(copy.data());
  mmioinfo.cchBuffer = static_cast<LONG>(bytes.size());
  // The open of the test's own file is not one of the reader's calls: a
  // fault armed on it is spent, and the open is tried again.
  HMMIO hmmio = mmioOpen(nullptr, &mmioinfo, MMIO_READ);
  if (hmmio == nullptr) hmmio = mmioOpen(nullptr, &mmioinfo, MMIO_READ);
  if (hmmio == nullptr) return AVIERR_FILEOPEN;
  // The seek gets the same second try as the open. At offset 0 it is skipped.
  if (lOffset != 0 && mmioSeek(hmmio, lOffset, SEEK_SET) != lOffset && mmioSeek(hmmio, lOffset, SEEK_SET) != lOffset) {
    mmioClose(hmmio, 0);
    return AVIERR_FILEREAD;
  }
  // The reader closes hmmio, so it is not closed here; copy must live until then, since the memory
  // file reads from it.
  return pfnRead(hmmio, pfr);
}

HRESULT ReadFromFile(ReaderFn pfnRead, const std::string& path, CFrameBuffers* pfr) {
  HMMIO hmmio = mmioOpen(path.c_str(), nullptr, MMIO_READ);
  if (hmmio == nullptr) return AVIERR_FILEOPEN;
  return pfnRead(hmmio, pfr);
}

HRESULT WriteToFile(WriterFn pfnWrite, const std::string& path, const Bytes& bits, CFrameBuffers* pfr) {
  HMMIO hmmio = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_EXCLUSIVE | MMIO_WRITE);
  if (hmmio == nullptr) return AVIERR_FILEOPEN;
  HRESULT hr = pfnWrite(hmmio, const_cast<BYTE*>(bits.data()), static_cast<LONG>(bits.size()), pfr);
  // Only a writer that succeeded leaves the file for this function to flush and close.
  if (hr != AVIERR_OK) return hr;
  if (mmioFlush(hmmio, 0) != 0) hr = AVIERR_FILEWRITE;
  // The close runs even after a failed flush, and the flush's error is the one kept.
  if (mmioClose(hmmio, 0) != 0 && hr == AVIERR_OK) hr = AVIERR_FILEWRITE;
  return hr;
}

void SetFormat(CFrameBuffers* pfr, LONG width, LONG height, WORD bitCount, const std::vector<RGBQUAD>& colors) {
  DWORD cbFormat = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + 4 * colors.size());
  // The buffer must grow before the copies below: 256 colours need 40 + 4 * 256 = 1064 bytes. A
  // failed ASSERT returns from this function only, not from the test that called it.
  ASSERT_EQ(GrowFrameBuffer(&pfr->lpFormat, &pfr->cbFormatBuffer, cbFormat), AVIERR_OK);
  pfr->cbFormat = cbFormat;
  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof(bi);
  bi.biWidth = width;
  bi.biHeight = height;
  bi.biPlanes = 1;
  bi.biBitCount = bitCount;
  bi.biClrUsed = static_cast<DWORD>(colors.size());
  DWORD cbStride = 0, cbImage = 0;
  // A negative height is sized by its absolute value but stored with its sign. If DIBSizes refuses
  // the dimensions, biSizeImage stays 0 and the header is still written.
  if (DIBSizes(width, height < 0 ? -height : height, bitCount, &cbStride, &cbImage) == AVIERR_OK)
    bi.biSizeImage = cbImage;
  std::memcpy(pfr->lpFormat, &bi, sizeof(bi));
  if (!colors.empty())
    std::memcpy(static_cast<BYTE*>(pfr->lpFormat) + sizeof(bi), colors.data(), 4 * colors.size());
}

void SetBits(CFrameBuffers* pfr, const Bytes& bits) {
  ASSERT_EQ(GrowFrameBuffer(&pfr->lpData, &pfr->cbDataBuffer, static_cast<DWORD>(bits.size())), AVIERR_OK);
  pfr->cbData = static_cast<DWORD>(bits.size());
  if (!bits.empty()) std::memcpy(pfr->lpData, bits.data(), bits.size());
}

void WalkFaults(PLATFORMSERVICE svc, const std::function<HRESULT()>& fn,
                const std::function<void(long n, HRESULT hr)>& check) {
  // If fn makes three calls to svc when nothing fails, runs 1 to 3 can each meet the fault and go
  // to check; run 4 counts only three calls and ends the walk. The upper limit stops a walk whose
  // runs keep reaching the fault.
  for (long n = 1; n < 100000; n++) {
    PlatformResetFaults();
    PlatformFailNth(svc, n);
    HRESULT hr = fn();
    bool fHit = PlatformCallCount(svc) >= n;
    // Cleared before check, so that calls made there cannot meet a fault armed for fn.
    PlatformResetFaults();
    if (!fHit) return;
    check(n, hr);
    // A failed ASSERT inside check leaves only check, so the loop has to look for it.
    if (::testing::Test::HasFatalFailure()) return;
  }
  ADD_FAILURE() << "fault walk did not end";
}

namespace {
struct PixelGrid {
  LONG w, h;
  DWORD stride;
  WORD bits;
};

// Fails when cbData is less than the image size, which keeps the callers' row reads inside lpData;
// on failure the grid must not be used.
bool Grid(const CFrameBuffers* pfr, PixelGrid* pg) {
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  DWORD cbImage;
  if (DIBSizes(pbi->biWidth, pbi->biHeight, pbi->biBitCount, &pg->stride, &cbImage) != AVIERR_OK) return false;
  if (pfr->cbData < cbImage) return false;
  pg->w = pbi->biWidth;
  pg->h = pbi->biHeight;
  pg->bits = pbi->biBitCount;
  return true;
}

// The leftmost pixel is in a byte's high bits. At 4 bits, x = 3 gives bitpos 12: byte 1, shift 8 -
// 4 - 4 = 0, the low half. Depths 1, 2, 4 and 8 never split an index across bytes.
DWORD IndexAt(const BYTE* row, LONG x, WORD bits) {
  DWORD bitpos = static_cast<DWORD>(x) * bits;
  BYTE b = row[bitpos / 8];
  return (b >> (8 - bits - bitpos % 8)) & ((1u << bits) - 1);
}
}  // namespace

void ExpectFrameHeader(const CFrameBuffers* pfr, LONG width, LONG height, WORD bitCount, DWORD cColors) {
  const BITMAPINFOHEADER& bi = *FrameHeader(pfr);
  DWORD cbStride = 0, cbImage = 0;
  EXPECT_EQ(DIBSizes(width, height, bitCount, &cbStride, &cbImage), AVIERR_OK);
  const struct {
    const char* field;
    // 64 bits hold both the signed and the unsigned fields, so one loop compares them all by
    // value.
    std::int64_t got, want;
  } rows[] = {
      {"biSize", bi.biSize, 40},
      {"biWidth", bi.biWidth, width},
      {"biHeight", bi.biHeight, height},
      {"biPlanes", bi.biPlanes, 1},
      {"biBitCount", bi.biBitCount, bitCount},
      {"biCompression", bi.biCompression, BI_RGB},
      {"biSizeImage", bi.biSizeImage, cbImage},
      {"biXPelsPerMeter", bi.biXPelsPerMeter, 0},
      {"biYPelsPerMeter", bi.biYPelsPerMeter, 0},
      {"biClrUsed", bi.biClrUsed, cColors},
      {"biClrImportant", bi.biClrImportant, 0},
      {"cbData", pfr->cbData, cbImage},
      {"cbFormat", pfr->cbFormat, 40 + 4 * std::int64_t{cColors}},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.field;
}

Bytes FramePixelIndices(const CFrameBuffers* pfr) {
  PixelGrid g;
  Bytes out;
  // Empty output stands for a frame that cannot be read this way, including one deeper than 8
  // bits.
  if (!Grid(pfr, &g) || g.bits > 8) return out;
  const BYTE* pb = static_cast<const BYTE*>(pfr->lpData);
  for (LONG y = 0; y < g.h; y++) {
    // Rows are stored bottom first: with a height of 5, output row 0 comes from stored row 4.
    const BYTE* row = pb + static_cast<std::size_t>(g.h - 1 - y) * g.stride;
    for (LONG x = 0; x < g.w; x++) out.push_back(static_cast<BYTE>(IndexAt(row, x, g.bits)));
  }
  return out;
}

Bytes FramePixelsRGB(const CFrameBuffers* pfr) {
  PixelGrid g;
  Bytes out;
  if (!Grid(pfr, &g)) return out;
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  const BYTE* pb = static_cast<const BYTE*>(pfr->lpData);
  // The colours start biSize bytes into the format, so a header longer than 40 bytes is stepped
  // over.
  const RGBQUAD* pColors = reinterpret_cast<const RGBQUAD*>(static_cast<const BYTE*>(pfr->lpFormat) + pbi->biSize);
  DWORD cColors = pbi->biBitCount <= 8 ? DIBNumColors(pbi) : 0;
  for (LONG y = 0; y < g.h; y++) {
    const BYTE* row = pb + static_cast<std::size_t>(g.h - 1 - y) * g.stride;
    for (LONG x = 0; x < g.w; x++) {
      if (g.bits <= 8) {
        DWORD i = IndexAt(row, x, g.bits);
        // An index past the colour table becomes black instead of a read beyond the table.
        RGBQUAD q = i < cColors ? pColors[i] : RGBQUAD{0, 0, 0, 0};
        out.insert(out.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
      } else if (g.bits == 24 || g.bits == 32) {
        const BYTE* p = row + static_cast<std::size_t>(x) * (g.bits / 8);
        out.insert(out.end(), {p[2], p[1], p[0]});
      }
    }
  }
  return out;
}

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool RunCommand(const std::string& command, std::string* pstdout) {
  FILE* pf = popen(command.c_str(), "r");
  if (pf == nullptr) return false;
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pf)) > 0) out.append(buf, n);
  // The output has been read to its end by now, so the command cannot block on a full pipe while
  // pclose waits. The output is stored even when the exit code makes the result false.
  int rc = pclose(pf);
  if (pstdout) *pstdout = std::move(out);
  return rc == 0;
}

bool HavePillow() {
  // -1 means not asked yet; the answer is kept, so later calls do not start Python again.
  static int s_have = -1;
  if (s_have < 0) s_have = std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
  return s_have == 1;
}

bool PillowPixelsRGB(const std::string& path, Bytes* ppixels, int* pwidth, int* pheight) {
  std::string out;
  // The script writes the size as a text line, then raw pixels. The flush between them matters
  // because sys.stdout buffers text apart from sys.stdout.buffer, and the pixels could otherwise
  // come first.
  std::string cmd =
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im=Image.open(sys.argv[1]); im.seek(0); "
      "im=im.convert('RGB'); sys.stdout.write('%d %d\\n' % im.size); sys.stdout.flush(); "
      "sys.stdout.buffer.write(im.tobytes())\" '" +
      path + "' 2>/dev/null";
  if (!RunCommand(cmd, &out)) return false;
  // Only the first newline ends the size line; later ones may be pixel values.
  size_t nl = out.find('\n');
  if (nl == std::string::npos) return false;
  int w = 0, h = 0;
  if (std::sscanf(out.c_str(), "%d %d", &w, &h) != 2) return false;
  if (pwidth) *pwidth = w;
  if (pheight) *pheight = h;
  ppixels->assign(out.begin() + static_cast<long>(nl) + 1, out.end());
  // A 2 by 1 image must leave exactly 6 bytes after the size line; a short or long output fails.
  return ppixels->size() == static_cast<size_t>(w) * h * 3;
}


std::string HexResult(HRESULT hr) {
  char sz[16];
  std::snprintf(sz, sizeof(sz), "0x%08X", static_cast<unsigned>(hr));
  return sz;
}

Bytes MakeBMPFile(LONG width, LONG height, WORD bitCount, const std::vector<RGBQUAD>& colors, const Bytes& bits) {
  Bytes file(54 + 4 * colors.size());
  file[0] = 'B';
  file[1] = 'M';
  // The size and the bits' offset are taken while file holds just headers and colours: with 256
  // colours the offset is 54 + 1024 = 1078. Fields not stored here keep the vector's zeros.
  PutLe32(&file, 2, static_cast<DWORD>(file.size() + bits.size()));
  PutLe32(&file, 10, static_cast<DWORD>(file.size()));
  PutLe32(&file, 14, 40);
  PutLe32(&file, 18, static_cast<DWORD>(width));
  PutLe32(&file, 22, static_cast<DWORD>(height));
  PutLe16(&file, 26, 1);
  PutLe16(&file, 28, bitCount);
  PutLe32(&file, 34, static_cast<DWORD>(bits.size()));
  PutLe32(&file, 46, static_cast<DWORD>(colors.size()));
  if (!colors.empty()) std::memcpy(file.data() + 54, colors.data(), 4 * colors.size());
  file.insert(file.end(), bits.begin(), bits.end());
  return file;
}

Bytes PadRowsBottomUp(const std::vector<Bytes>& rowsTopFirst) {
  Bytes bits;
  for (size_t i = rowsTopFirst.size(); i-- > 0;) {
    Bytes row = rowsTopFirst[i];
    // Rounds up to a multiple of 4: 13 bytes become 16, and 16 stay 16. Each row is padded from
    // its own length, so rows of unequal length are not evened out.
    row.resize((row.size() + 3) & ~size_t{3}, 0);
    bits.insert(bits.end(), row.begin(), row.end());
  }
  return bits;
}
