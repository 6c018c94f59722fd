// Frames read from a file, not from memory: the same result as from
// memory, for a number of system calls that grows with the file's length
// only (a buffer's worth per call), whatever the reader's seeks.
#include <cstring>

#include "formats/formats.h"
#include "support/testsupport.h"

namespace {

void PutLE(Bytes* pb, DWORD dw, int cb) {
  for (int i = 0; i < cb; i++) pb->push_back(BYTE(dw >> (8 * i)));
}

// A 1 x 1 grey TIFF whose directory has 65,535 entries: the image's nine,
// then BitsPerSample again and again with its three values after the
// directory, so that each entry sends the reader to the values and back.
Bytes ManyEntriesTIFF() {
  constexpr DWORD kcEntries = 65535;
  constexpr DWORD kIFD = 8;
  constexpr DWORD kValues = kIFD + 2 + 12 * kcEntries + 4;
  constexpr DWORD kPixel = kValues + 8;
  Bytes tiff = {'I', 'I', 42, 0};
  PutLE(&tiff, kIFD, 4);
  PutLE(&tiff, kcEntries, 2);
  auto entry = [&tiff](WORD wTag, WORD wType, DWORD dwCount, DWORD dwValue) {
    PutLE(&tiff, wTag, 2);
    PutLE(&tiff, wType, 2);
    PutLE(&tiff, dwCount, 4);
    PutLE(&tiff, dwValue, 4);
  };
  entry(256, 3, 1, 1);       // ImageWidth
  entry(257, 3, 1, 1);       // ImageLength
  entry(258, 3, 1, 8);       // BitsPerSample
  entry(259, 3, 1, 1);       // Compression: none
  entry(262, 3, 1, 1);       // Photometric: BlackIsZero
  entry(273, 4, 1, kPixel);  // StripOffsets
  entry(277, 3, 1, 1);       // SamplesPerPixel
  entry(278, 3, 1, 1);       // RowsPerStrip
  entry(279, 4, 1, 1);       // StripByteCounts
  for (DWORD i = 9; i < kcEntries; i++) entry(258, 3, 3, kValues);
  PutLE(&tiff, 0, 4);  // no next directory
  for (int i = 0; i < 3; i++) PutLE(&tiff, 8, 2);
  PutLE(&tiff, 0, 2);
  tiff.push_back(0x80);
  return tiff;
}

// A 1920 x 1080 24-bit bitmap: 6 MB of bits.
Bytes LargeBMP() {
  Bytes bits(1920 * 3 * 1080);
  for (size_t i = 0; i < bits.size(); i++) bits[i] = BYTE(i * 7 + i / 5760);
  return MakeBMPFile(1920, 1080, 24, {}, bits);
}

class FileCostTest : public PlatformTest {};

}  // namespace

TEST_F(FileCostTest, FromAFileAsFromMemoryInCallsPerBufferOfFile) {
  struct Row {
    const char* name;
    Bytes (*pfnMake)();
  } rows[] = {{"65,535-entry TIFF", ManyEntriesTIFF}, {"6 MB BMP", LargeBMP}};
  for (const Row& r : rows) {
    TempDir dir;
    const Bytes bytes = r.pfnMake();
    WriteBytes(dir / "frame", bytes);
    TestFrame frMemory, frFile;
    const HRESULT hrMemory = ReadFromBytes(ReadFrameFile, bytes, &frMemory);
    PlatformResetFaults();
    const HRESULT hrFile = ReadFromFile(ReadFrameFile, dir / "frame", &frFile);
    EXPECT_EQ(hrFile, hrMemory) << r.name;
    if (hrFile == AVIERR_OK && hrMemory == AVIERR_OK) {
      EXPECT_EQ(frFile.cbFormat, frMemory.cbFormat) << r.name;
      EXPECT_EQ(std::memcmp(frFile.lpFormat, frMemory.lpFormat, frFile.cbFormat), 0) << r.name;
      EXPECT_EQ(FramePixelsRGB(&frFile), FramePixelsRGB(&frMemory)) << r.name;
    }
    // A read per 32 KB of file, and a few more where the reader jumps.
    const long cMaxReads = static_cast<long>(bytes.size() / 32768) + 4;
    EXPECT_LE(PlatformOsCallCount(OSCALL_READ), cMaxReads) << r.name;
    EXPECT_LE(PlatformOsCallCount(OSCALL_SEEK), 4) << r.name;
  }
}
