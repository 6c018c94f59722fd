// ReadGIF: the container around the image data.
#include "codecs/gif/gif.h"
#include "codecs/gif/gifcodec.h"
#include "frames/fileio.h"
#include "gifhelpers.h"

namespace {

using GifReadTest = PlatformTest;

// The 3 x 2 test image: rows 0 1 2 and 3 2 1, as roots.
const Bytes kPixels3x2 = {0, 1, 2, 3, 2, 1};
Bytes Data3x2() { return ImageData(2, RootCodes(2, kPixels3x2)); }

GifLayout Layout3x2() {
  GifLayout s;
  s.width = 3;
  s.height = 2;
  s.imageData = Data3x2();
  return s;
}

struct ReadCase {
  std::string name;
  Bytes file;
  HRESULT hr;
  LONG width = 0, height = 0;  // expected when hr is AVIERR_OK
  DWORD clrUsed = 0;
  Bytes pixels = {};      // top row first
  Bytes firstColor = {};  // red, green, blue of entry 0 and 1
  LONG offset = 0;        // where the file is handed over
};

std::vector<ReadCase> Cases() {
  const Bytes gce = Extension(0xF9, {0x01, 0x00, 0x00, 0x02});  // transparent index 2
  const Bytes comment = Extension(0xFE, Bytes(300, 'c'));       // two sub-blocks
  const Bytes global = {0, 255, 0, 1, 254, 7};                  // TestTriplets(4), entries 0 and 1

  std::vector<ReadCase> cases;
  {
    GifLayout s = Layout3x2();
    s.version = "87a";
    s.screenW = s.screenH = 100;
    s.left = 10;
    s.top = 20;
    cases.push_back({"PlacedOnLargerScreen", BuildGif(s), AVIERR_OK, 3, 2, 4, kPixels3x2, global});
  }
  {
    GifLayout s = Layout3x2();
    s.beforeImage = Cat({gce, comment});
    cases.push_back({"ExtensionsPassedOver", BuildGif(s), AVIERR_OK, 3, 2, 4, kPixels3x2, global});
    // Unknown labels and an empty extension too.
    s.beforeImage = Cat({Extension(0x01, Bytes(13, 0)), Bytes{0x21, 0x77, 0x00}});
    cases.push_back({"AnyExtensionLabel", BuildGif(s), AVIERR_OK, 3, 2, 4, kPixels3x2, global});
    s.beforeImage = {0x00, 0x3B, 0x99};
    cases.push_back({"StrayBytesPassedOver", BuildGif(s), AVIERR_OK, 3, 2, 4, kPixels3x2, global});
  }
  {
    // A second image whose data are garbage is never read.
    GifLayout s = Layout3x2();
    s.afterImage = {0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0, 0x08, 0x05, 0xFF, 0xFF, 0x3B};
    cases.push_back({"FirstOfSeveralImages", BuildGif(s), AVIERR_OK, 3, 2, 4, kPixels3x2, global});
  }
  {
    GifLayout s = Layout3x2();
    s.globalSize = 7;
    s.localSize = 1;
    cases.push_back(
        {"LocalTableReplacesGlobal", BuildGif(s), AVIERR_OK, 3, 2, 4, kPixels3x2, {255, 0, 255, 254, 1, 248}});
    s.globalTable = false;
    cases.push_back({"LocalTableOnly", BuildGif(s), AVIERR_OK, 3, 2, 4, kPixels3x2, {255, 0, 255, 254, 1, 248}});
  }
  for (int size = 0; size <= 4; size += 3) {
    GifLayout s = Layout3x2();
    s.globalTable = false;
    s.globalSize = size;
    s.imageData = ImageData(2, RootCodes(2, {0, 1, 1, 0, 0, 1}));
    cases.push_back({"NoTableSize" + std::to_string(size),
                     BuildGif(s),
                     AVIERR_OK,
                     3,
                     2,
                     2,
                     {0, 1, 1, 0, 0, 1},
                     {0, 0, 0, 255, 255, 255}});
  }
  {
    GifLayout s = Layout3x2();
    s.globalTable = false;
    s.globalSize = 4;
    cases.push_back({"NoTableSize4", BuildGif(s), AVIERR_BADFORMAT});
  }
  {
    // Interlaced: rows stored 0 then 1 (the second pass has none of height 2).
    GifLayout s = Layout3x2();
    s.interlaced = true;
    cases.push_back({"Interlaced", BuildGif(s), AVIERR_OK, 3, 2, 4, kPixels3x2, global});
  }
  {
    GifLayout s = Layout3x2();
    s.width = 0;
    cases.push_back({"WidthZero", BuildGif(s), AVIERR_BADFORMAT});
    s = Layout3x2();
    s.height = 0;
    cases.push_back({"HeightZero", BuildGif(s), AVIERR_BADFORMAT});
  }
  {
    // The widest image the format holds, one row of 65,535 pixels.
    GifLayout s;
    s.globalSize = 7;
    s.width = 65535;
    s.height = 1;
    Bytes pixels(65535);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<BYTE>(i * 13);
    s.imageData = ImageData(8, RootCodes(8, pixels));
    ReadCase c{"Width65535", BuildGif(s), AVIERR_OK, 65535, 1, 256, pixels, {0, 255, 0, 1, 254, 7}};
    cases.push_back(c);
    // Declared sizes beyond the pixel cap are refused as such, beyond 2 GB
    // by their size; below the cap, beyond what the rest of the file could
    // encode, before any bits are allocated.
    s.height = 32767;
    cases.push_back({"HugeImageOverThePixelCap", BuildGif(s), AVIERR_BADFORMAT});
    GifLayout tiny = Layout3x2();
    tiny.width = 4000, tiny.height = 4000;
    cases.push_back({"HugeImageTinyData", BuildGif(tiny), AVIERR_FILEREAD});
    s.height = 65535;
    cases.push_back({"ImageBeyondTwoGigabytes", BuildGif(s), AVIERR_BADFORMAT});
  }
  {
    const Bytes good = BuildGif(Layout3x2());
    cases.push_back({"Behind128ByteHeader", Cat({Bytes(128, 0), good}), AVIERR_OK, 3, 2, 4, kPixels3x2, global, 128});
    // Cut short at every structure before the image data.
    cases.push_back({"ShortScreenDescriptor", Bytes(good.begin(), good.begin() + 12), AVIERR_FILEREAD});
    cases.push_back({"ShortColourTable", Bytes(good.begin(), good.begin() + 20), AVIERR_FILEREAD});
    cases.push_back({"ShortImageDescriptor", Bytes(good.begin(), good.begin() + 30), AVIERR_FILEREAD});
    cases.push_back({"NoImageData", Bytes(good.begin(), good.begin() + 35), AVIERR_FILEREAD});
    GifLayout s = Layout3x2();
    s.beforeImage = {0x3B};
    s.imageData.clear();
    s.afterImage.clear();
    Bytes trailerOnly = BuildGif(s);
    trailerOnly.resize(trailerOnly.size() - 10);  // no image separator left
    cases.push_back({"TrailerBeforeImage", trailerOnly, AVIERR_FILEREAD});
    cases.push_back({"ExtensionCutShort", Cat({Bytes(good.begin(), good.begin() + 25), {0x21, 0xFE, 0x05, 'a'}}),
                     AVIERR_FILEREAD});
    s = Layout3x2();
    s.imageData = ImageData(2, {4, 0, 1, 5});  // ends before the last pixel
    cases.push_back({"DecoderRefusal", BuildGif(s), AVIERR_BADFORMAT});
  }
  return cases;
}

class GifRead : public PlatformTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(GifRead, Case) {
  const ReadCase& c = GetParam();
  TestFrame fr;
  HRESULT hr = ReadFromBytes(ReadGIF, c.file, &fr, c.offset);
  ASSERT_EQ(HexResult(hr), HexResult(c.hr));
  EXPECT_EQ(PlatformOpenFiles(), m_cFiles);
  if (hr != AVIERR_OK) return;
  ExpectFrameHeader(&fr, c.width, c.height, 8, c.clrUsed);
  EXPECT_EQ(FramePixelIndices(&fr), c.pixels);
  const RGBQUAD* q = fr.colors();
  EXPECT_EQ((Bytes{q[0].rgbRed, q[0].rgbGreen, q[0].rgbBlue, q[1].rgbRed, q[1].rgbGreen, q[1].rgbBlue}), c.firstColor);
  EXPECT_EQ(q[0].rgbReserved, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GifRead, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Buffers only grow: a small frame after a large one keeps the large blocks.
TEST_F(GifReadTest, KeepsLargerBuffers) {
  GifLayout big;
  big.globalSize = 7;
  big.width = 40;
  big.height = 30;
  big.imageData = ImageData(8, RootCodes(8, MakePicture(Picture::kNoise, 40, 30)));
  TestFrame fr;
  ASSERT_EQ(ReadFromBytes(ReadGIF, BuildGif(big), &fr), AVIERR_OK);
  const DWORD cbFormatBuffer = fr.cbFormatBuffer, cbDataBuffer = fr.cbDataBuffer;
  const LPVOID lpData = fr.lpData;
  ASSERT_EQ(ReadFromBytes(ReadGIF, BuildGif(Layout3x2()), &fr), AVIERR_OK);
  EXPECT_EQ(fr.cbFormatBuffer, cbFormatBuffer);
  EXPECT_EQ(fr.cbDataBuffer, cbDataBuffer);
  EXPECT_EQ(fr.lpData, lpData);
  EXPECT_EQ(fr.cbData, 8u);
  EXPECT_EQ(fr.cbFormat, 40 + 16u);
}

// A file with extensions, a local table and interlacing, large enough for
// many sub-blocks, the reference for the fault walks.
Bytes FaultFile(Bytes* ppixels) {
  GifLayout s;
  s.globalSize = 7;
  s.localSize = 6;
  s.interlaced = true;
  s.width = 61;
  s.height = 23;
  s.beforeImage = Cat({Extension(0xF9, {0x01, 0x00, 0x00, 0x02}), Extension(0xFE, Bytes(40, 'x'))});
  Bytes pixels = MakePicture(Picture::kGradient, 61, 23);
  for (auto& b : pixels) b = static_cast<BYTE>(b % 128);
  *ppixels = pixels;
  const Bytes rows = InterlaceOrder(pixels, 61, 23);
  s.imageData = ImageData(7, RootCodes(7, rows), 100);
  return BuildGif(s);
}

// Every failing service gives its code, closes the file and frees every
// block; a failure the reader can go around (the memory copy of the file)
// gives the same frame from the file itself.
void WalkReader(PLATFORMSERVICE svc, HRESULT hrExpected, const std::function<HRESULT(TestFrame*)>& read,
                const Bytes& pixels, long* pcRecovered) {
  const long cFiles = PlatformOpenFiles(), cBlocks = PlatformLiveBlocks();
  WalkFaults(
      svc,
      [&] {
        TestFrame fr;
        HRESULT hr = read(&fr);
        if (hr == AVIERR_OK && FramePixelIndices(&fr) != pixels) return AVIERR_UNSUPPORTED;
        return hr;
      },
      [&](long n, HRESULT hr) {
        SCOPED_TRACE(::testing::Message() << "fault at call " << n);
        EXPECT_EQ(PlatformOpenFiles(), cFiles);
        EXPECT_EQ(PlatformLiveBlocks(), cBlocks);
        if (hr == AVIERR_OK)
          ++*pcRecovered;
        else
          EXPECT_EQ(HexResult(hr), HexResult(hrExpected));
      });
}

TEST_F(GifReadTest, FaultsFromMemory) {
  Bytes pixels;
  const Bytes file = FaultFile(&pixels);
  auto read = [&](TestFrame* pfr) { return ReadFromBytes(ReadGIF, file, pfr, 0); };
  long cRecovered = 0;
  WalkReader(SVC_ALLOC, AVIERR_MEMORY, read, pixels, &cRecovered);
  EXPECT_EQ(cRecovered, 1);  // no memory copy: decoded from the file
  cRecovered = 0;
  WalkReader(SVC_READ, AVIERR_FILEREAD, read, pixels, &cRecovered);
  EXPECT_EQ(cRecovered, 1);  // the copy could not be read
  WalkReader(SVC_SEEK, AVIERR_FILEREAD, read, pixels, &cRecovered);
  WalkReader(SVC_OPEN, AVIERR_FILEREAD, read, pixels, &cRecovered);
}

TEST_F(GifReadTest, FaultsFromDisk) {
  Bytes pixels;
  TempDir dir;
  const std::string path = dir / "frame.gif";
  WriteBytes(path, FaultFile(&pixels));
  auto read = [&](TestFrame* pfr) {
    // The open of the test's own file is not the reader's.
    HMMIO hmmio = mmioOpen(path.c_str(), nullptr, MMIO_READ);
    if (hmmio == nullptr) hmmio = mmioOpen(path.c_str(), nullptr, MMIO_READ);
    return hmmio == nullptr ? AVIERR_FILEOPEN : ReadGIF(hmmio, pfr);
  };
  long cRecovered = 0;
  WalkReader(SVC_ALLOC, AVIERR_MEMORY, read, pixels, &cRecovered);
  WalkReader(SVC_READ, AVIERR_FILEREAD, read, pixels, &cRecovered);
  WalkReader(SVC_SEEK, AVIERR_FILEREAD, read, pixels, &cRecovered);
  WalkReader(SVC_OPEN, AVIERR_FILEREAD, read, pixels, &cRecovered);
  // No memory copy, an unreadable copy, and the test's own open.
  EXPECT_EQ(cRecovered, 3);
}

// The disk path (no memory for the copy) and the memory path give the same
// frame, from a file on disk and behind a 128-byte header. The allocation
// whose failure only sends the reader to the disk is found by trying each
// in turn, not named by its index.
TEST_F(GifReadTest, DiskPathEqualsMemoryPath) {
  Bytes pixels;
  Bytes file = FaultFile(&pixels);
  file.insert(file.begin(), 128, 0);
  TempDir dir;
  const std::string path = dir / "frame.gif";
  WriteBytes(path, file);
  // Reads the file with the reader's allocation n failing (0: none); its
  // allocations in *pcAllocs.
  auto read = [&](long n, TestFrame* pfr, long* pcAllocs = nullptr) {
    HMMIO hmmio = mmioOpen(path.c_str(), nullptr, MMIO_READ);
    if (hmmio == nullptr || mmioSeek(hmmio, 128, SEEK_SET) != 128) return AVIERR_FILEOPEN;
    const long cBefore = PlatformCallCount(SVC_ALLOC);
    PlatformFailNth(SVC_ALLOC, n);
    const HRESULT hr = ReadGIF(hmmio, pfr);
    if (pcAllocs != nullptr) *pcAllocs = PlatformCallCount(SVC_ALLOC) - cBefore;
    PlatformFailNth(SVC_ALLOC, 0);
    return hr;
  };
  TestFrame frMemory;
  long cAllocs = 0;
  ASSERT_EQ(read(0, &frMemory, &cAllocs), AVIERR_OK);
  EXPECT_EQ(FramePixelIndices(&frMemory), pixels);
  EXPECT_EQ(frMemory.bi().biClrUsed, 128u);
  int cDiskReads = 0;
  for (long n = 1; n <= cAllocs; n++) {
    TestFrame fr;
    if (read(n, &fr) != AVIERR_OK) continue;  // an allocation the frame needs
    SCOPED_TRACE(n);
    cDiskReads++;
    EXPECT_EQ(FramePixelIndices(&fr), pixels);
    EXPECT_EQ(fr.bi().biClrUsed, 128u);
  }
  EXPECT_EQ(cDiskReads, 1);  // the copy's, and only it
}

}  // namespace
