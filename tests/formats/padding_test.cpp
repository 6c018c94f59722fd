// Row padding is zero in every frame handed out, whatever the format and
// whatever the bits block held before: a block kept from an earlier,
// larger frame is reused as it is, so each read starts here from a block
// full of 0xCD.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/formats.h"
#include "support/testsupport.h"

namespace {

class PaddingTest : public PlatformTest {};

TEST_F(PaddingTest, EveryFormatZeroesThePaddingOfEachRow) {
  const std::string strCorpus = PICTRAIN_CORPUS;
  // Each at 8 or 24 bits with rows that do not fill their 4 bytes.
  for (const char* szFile : {"bmp/topdown-8-5x3.bmp", "pcx/pal8.pcx", "pcx/rgb24.pcx", "pcx/mono.pcx",
                             "gif/magick-7x5-4colours.gif", "tiff/rgb24-none-ii-strips.tif",
                             "tiff/grey8-lzw-ii-strips.tif", "tiff/palette8-lzw-mm.tif"}) {
    SCOPED_TRACE(szFile);
    TestFrame fr;
    ASSERT_EQ(GrowFrameBuffer(&fr.lpData, &fr.cbDataBuffer, 1 << 16), AVIERR_OK);
    std::memset(fr.lpData, 0xCD, fr.cbDataBuffer);
    ASSERT_EQ(ReadFromFile(ReadFrameFile, strCorpus + "/" + szFile, &fr), AVIERR_OK);
    const BITMAPINFOHEADER& bi = fr.bi();
    DWORD cbStride = 0, cbImage = 0;
    ASSERT_EQ(DIBSizes(bi.biWidth, bi.biHeight, bi.biBitCount, &cbStride, &cbImage), AVIERR_OK);
    const DWORD cbUsed = (static_cast<DWORD>(bi.biWidth) * bi.biBitCount + 7) / 8;
    ASSERT_LT(cbUsed, cbStride) << "a frame without padding pins nothing";
    ASSERT_GE(fr.cbData, cbImage);
    for (LONG r = 0; r < bi.biHeight; r++)
      for (DWORD i = cbUsed; i < cbStride; i++)
        ASSERT_EQ(fr.bits()[static_cast<DWORD>(r) * cbStride + i], 0) << "row " << r << ", byte " << i;
  }
}

}  // namespace
