// The handler object linked without the server above it: made directly,
// it opens a sequence, answers for its stream and reads a frame, and its
// last release leaves no reference, block or file behind.
#include <cstring>

#include "sequence/avifile.h"
#include "support/testsupport.h"

namespace {

class SequenceAloneTest : public PlatformTest {
 protected:
  TempDir m_dir;
};

TEST_F(SequenceAloneTest, OpensAndReadsWithoutTheServer) {
  const std::vector<RGBQUAD> grey = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  const Bytes bits = PadRowsBottomUp({Bytes{0, 1, 0}, Bytes{1, 0, 1}});
  WriteBytes(m_dir / "f01.bmp", MakeBMPFile(3, 2, 8, grey, bits));
  WriteBytes(m_dir / "f02.bmp", MakeBMPFile(3, 2, 8, grey, bits));

  CAVIFile* pobject = new (std::nothrow) CAVIFile(nullptr);
  ASSERT_NE(pobject, nullptr);
  LPVOID pv = nullptr;
  ASSERT_EQ(pobject->m_Unknown.QueryInterface(IID_IAVIFile, &pv), S_OK);
  auto* pfile = static_cast<IAVIFile*>(pv);
  ASSERT_EQ(pfile->Open((m_dir / "f01.bmp").c_str(), OF_READ), S_OK);

  AVIFILEINFO fi{};
  ASSERT_EQ(pfile->Info(&fi, sizeof(fi)), S_OK);
  EXPECT_EQ(fi.dwLength, 2u);
  EXPECT_STREQ(fi.szFileType, "DIB Sequence");  // the string table is the object's own

  PAVISTREAM pstream = nullptr;
  ASSERT_EQ(pfile->GetStream(&pstream, streamtypeVIDEO, 0), S_OK);
  BYTE buffer[64] = {};
  LONG cb = 0, cSamples = 0;
  ASSERT_EQ(pstream->Read(1, 1, buffer, sizeof(buffer), &cb, &cSamples), S_OK);
  EXPECT_EQ(cSamples, 1);
  ASSERT_EQ(cb, static_cast<LONG>(bits.size()));
  EXPECT_EQ(std::memcmp(buffer, bits.data(), bits.size()), 0);

  pstream->Release();
  EXPECT_EQ(pfile->Release(), 0u);
  EXPECT_EQ(g_cObjectRefs.load(), 0);
}

}  // namespace
