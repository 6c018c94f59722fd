// The dispatch: a frame file's reader told by its first bytes (the name
// plays no part), a probe that fails leaving the buffers alone, the
// widening of narrow frames, and the writer a name's last characters choose.
#include <cstring>

#include "codecs/gif/gif.h"
#include "codecs/pcx/pcx.h"
#include "codecs/tiff/tiff.h"
#include "formats/formats.h"
#include "frames/bmp.h"
#include "support/testsupport.h"

namespace {

class FormatsTest : public PlatformTest {};

// A 1 x 1 GIF of colour 0: clear code, 0, end code in 3-bit codes.
Bytes OnePixelGIF() {
  return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,  // screen, a 2-colour table
          0, 0, 0, 255, 255, 255,                                 // the table
          0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,                        // the image
          2, 2, 0x44, 0x01, 0,                                    // LZW minimum 2, one sub-block
          0x3B};
}

}  // namespace

TEST_F(FormatsTest, ReaderByFirstBytes) {
  Bytes gifAt128(128, 0);
  const Bytes gif = OnePixelGIF();
  gifAt128.insert(gifAt128.end(), gif.begin(), gif.end());
  const Bytes bmp = MakeBMPFile(2, 1, 24, {}, Bytes(8, 7));
  struct Row {
    const char* szName;
    Bytes bytes;
    HRESULT hr;
    WORD wBitCount;  // of the frame handed out, when read
  } rows[] = {
      {"BMP", bmp, AVIERR_OK, 24},
      {"GIF", gif, AVIERR_OK, 8},
      {"GIF behind a 128-byte header", gifAt128, AVIERR_OK, 8},
      {"shorter than 4 bytes", {'B', 'M', 0}, AVIERR_FILEREAD, 0},
      {"no signature", {'X', 'Y', 'Z', 'W', 0, 0}, AVIERR_BADFORMAT, 0},
      {"byte 0 is 0 but no GIF at 128", Bytes(200, 0), AVIERR_BADFORMAT, 0},
      {"too short for GIF at 128", Bytes(130, 0), AVIERR_BADFORMAT, 0},
      {"a TIFF signature, then nothing of TIFF", {'I', 'I', 0, 0}, AVIERR_FILEREAD, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.szName);
    TestFrame fr;
    const HRESULT hr = ReadFromBytes(ReadFrameFile, r.bytes, &fr);
    EXPECT_EQ(HexResult(hr), HexResult(r.hr));
    if (r.hr == AVIERR_OK) {
      EXPECT_EQ(fr.bi().biBitCount, r.wBitCount);
    }
    EXPECT_EQ(PlatformOpenFiles(), m_cFiles);
  }
}

// A probe that finds no reader closes the file and touches no buffer.
TEST_F(FormatsTest, FailedProbeLeavesTheBuffersAlone) {
  TestFrame fr;
  SetFormat(&fr, 2, 1, 8);
  const LPVOID lpFormat = fr.lpFormat;
  const DWORD cbFormat = fr.cbFormat;
  Bytes bytes = {'X', 'Y', 'Z', 'W', 1, 2, 3};
  std::vector<BYTE> copy(bytes);
  MMIOINFO mmioinfo{};
  mmioinfo.fccIOProc = FOURCC_MEM;
  mmioinfo.pchBuffer = reinterpret_cast<HPSTR>(copy.data());
  mmioinfo.cchBuffer = static_cast<LONG>(copy.size());
  HMMIO hmmio = mmioOpen(nullptr, &mmioinfo, MMIO_READ);
  ASSERT_NE(hmmio, nullptr);
  FRAMEREADER pfnRead = nullptr;
  EXPECT_EQ(ProbeFrameFile(hmmio, &pfnRead), AVIERR_BADFORMAT);
  EXPECT_EQ(pfnRead, nullptr);
  EXPECT_EQ(fr.lpFormat, lpFormat);
  EXPECT_EQ(fr.cbFormat, cbFormat);
  EXPECT_EQ(PlatformOpenFiles(), m_cFiles);
}

// Frames below 8 bits come out at 8; the colours stay.
TEST_F(FormatsTest, NarrowFramesAreWidened) {
  const Bytes bmp = MakeBMPFile(12, 1, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, {0xAA, 0xA0, 0, 0});
  TestFrame fr;
  ASSERT_EQ(ReadFromBytes(ReadFrameFile, bmp, &fr), AVIERR_OK);
  EXPECT_EQ(fr.bi().biBitCount, 8);
  EXPECT_EQ(fr.bi().biClrUsed, 2u);
  EXPECT_EQ(Bytes(fr.bits(), fr.bits() + 12), (Bytes{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
}

// The writer by the name's last three or four characters, in any case; a
// dot is not needed, and nothing else of the name counts.
TEST(FormatsWriterTest, WriterByTheNamesLastCharacters) {
  struct Row {
    const char* szName;
    FRAMEWRITER pfnWrite;
  } rows[] = {
      {"a.bmp", WriteBMP},   {"A.DIB", WriteBMP},   {"x.pcx", WritePCX},  {"x.GIF", WriteGIF},
      {"x.tif", WriteTIFF},  {"x.TiFf", WriteTIFF}, {"x.atif", WriteTIFF}, {"frame0001bmp", WriteBMP},
      {"x.jpg", nullptr},    {"x.bm", nullptr},     {"", nullptr},         {"gif.x", nullptr},
  };
  for (const Row& r : rows) EXPECT_EQ(ChooseWriter(r.szName), r.pfnWrite) << r.szName;
}
