// Bounded work: the files make_amplification.py writes, each asking for far
// more frame than its bytes can hold (strips or tiles that all point at one
// chunk, byte counts that overlap, a tile larger than the file could fill),
// are refused with AVIERR_FILEREAD before the frame is allocated, with a
// handful of reads and blocks; the long-winded directories read with a
// bounded number of reads. Read through real files, as a host reads them.
#include <cstdlib>

#include "codecs/tiff/tiff.h"
#include "support/testsupport.h"

namespace {

class TiffBoundsTest : public PlatformTest {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TempDir;
    s_fMade = RunCommand("python3 '" PICTRAIN_TIFF_TEST_DIR "/make_amplification.py' '" + s_dir->path() +
                         "' >/dev/null 2>&1");
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  static TempDir* s_dir;
  static bool s_fMade;
};
TempDir* TiffBoundsTest::s_dir = nullptr;
bool TiffBoundsTest::s_fMade = false;

TEST_F(TiffBoundsTest, AmplificationFilesAreRefusedBeforeTheFrameIsAllocated) {
  if (!s_fMade) GTEST_SKIP() << "python3 could not run make_amplification.py";
  const char* names[] = {"lzw-repeated-offsets-32k.tif",
                         "lzw-repeated-offsets-131k.tif",
                         "packbits-repeated-offsets.tif",
                         "deflate-repeated-offsets.tif",
                         "tiles-repeated-offsets.tif",
                         "overlapping-byte-counts.tif",
                         "no-byte-counts.tif",
                         "huge-tile.tif"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TestFrame f;
    PlatformResetFaults();
    // A tile over the pixel cap is refused as a frame over it is, at the
    // directory; the others by the bound of their chunks.
    const HRESULT hrWant = std::string(name) == "huge-tile.tif" ? AVIERR_BADFORMAT : AVIERR_FILEREAD;
    EXPECT_EQ(HexResult(ReadFromFile(ReadTIFF, *s_dir / name, &f)), HexResult(hrWant));
    // No frame: neither the format nor the bits were allocated.
    EXPECT_EQ(f.lpFormat, nullptr);
    EXPECT_EQ(f.cbFormatBuffer, 0u);
    EXPECT_EQ(f.lpData, nullptr);
    EXPECT_EQ(f.cbDataBuffer, 0u);
    // The chunk table (offsets, byte counts, their order) and no more; the
    // header, the directory and the two arrays read once each.
    EXPECT_LE(PlatformCallCount(SVC_ALLOC), 3);
    EXPECT_LE(PlatformCallCount(SVC_READ), 6);
  }
}

TEST_F(TiffBoundsTest, LongDirectoriesCostReadsPerBlockOfEntries) {
  if (!s_fMade) GTEST_SKIP() << "python3 could not run make_amplification.py";
  for (const char* name : {"many-entries.tif", "many-offset-entries.tif"}) {
    SCOPED_TRACE(name);
    TestFrame f;
    PlatformResetFaults();
    ASSERT_EQ(HexResult(ReadFromFile(ReadTIFF, *s_dir / name, &f)), HexResult(AVIERR_OK));
    EXPECT_EQ(FramePixelIndices(&f), (Bytes{1, 2, 3, 4}));
    // 65,535 entries: one read per 128 of them, then a few for the values,
    // the strip and the file's length; seeks likewise.
    EXPECT_LE(PlatformCallCount(SVC_READ), 512 + 16);
    EXPECT_LE(PlatformCallCount(SVC_SEEK), 16);
  }
}

}  // namespace
