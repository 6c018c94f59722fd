// The object's own interface: a frame described through the cache and from
// its header alone, agreeing with ReadFormat; every refused kind's words as
// its reader gives them; the last failure; faults inside the header probe.
#include <cstring>

#include "codecs/gif/gif.h"
#include "codecs/pcx/pcx.h"
#include "codecs/tiff/tiff.h"
#include "codecs/gif/gifhelpers.h"
#include "codecs/tiff/tiffbuilder.h"
#include "frames/bmp.h"
#include "platform/faults.h"
#include "sequence_fixture.h"

namespace {

// Entry i keeps i in its third byte, so all entries differ even though i * 3 wraps in a BYTE from
// i = 86 on (258 becomes 2).
std::vector<RGBQUAD> Ramp(int n) {
  std::vector<RGBQUAD> colors(static_cast<std::size_t>(n));
  for (int i = 0; i < n; i++) colors[static_cast<std::size_t>(i)] = {BYTE(i * 3), BYTE(255 - i), BYTE(i), 0};
  return colors;
}

// A w x h BMP of the given depth whose bytes count up.
Bytes CountingBMP(LONG w, LONG h, WORD bits) {
  // A row is rounded up to whole 32-bit words, as BMP rows are: 9 pixels of 1 bit give (9 + 31) &
  // ~31 = 32 bits, so 4 bytes, and 6 pixels of 24 bits give 160 bits, so 20 bytes.
  const DWORD cbStride = ((static_cast<DWORD>(w) * bits + 31) & ~31u) / 8;
  Bytes pixels(cbStride * static_cast<DWORD>(h));
  // From 8 bits up the bytes step by 7 modulo 251, so the pattern repeats only after 251 bytes.
  // Below 8 bits the whole byte is kept under 1 << bits: at 4 bits it stays under 16, so the left
  // pixel of each pair is index 0.
  for (std::size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<BYTE>(i * 7 % 251 % (bits >= 8 ? 256 : 1 << bits));
  // Up to 8 bits the palette is full, with 1 << bits entries, so no pixel value can fall outside
  // it; deeper images get none.
  return MakeBMPFile(w, h, bits, bits <= 8 ? Ramp(1 << bits) : std::vector<RGBQUAD>{}, pixels);
}

// A file written by one of the module's writers from a w x h frame.
Bytes Written(WriterFn pfnWrite, LONG w, LONG h, WORD bits, const TempDir& dir) {
  TestFrame fr;
  // Only 8 bits gets a palette here. The callers ask for 8 or 24 bits; another indexed depth would
  // need its own ramp.
  SetFormat(&fr, w, h, bits, bits == 8 ? Ramp(256) : std::vector<RGBQUAD>{});
  const DWORD cbStride = ((static_cast<DWORD>(w) * bits + 31) & ~31u) / 8;
  Bytes bits8(cbStride * static_cast<DWORD>(h));
  for (std::size_t i = 0; i < bits8.size(); i++) bits8[i] = static_cast<BYTE>(i * 13 % 256);
  const std::string path = dir / "written";
  // This is EXPECT and not ASSERT because a fatal assertion can only stand in a function returning
  // void. After a failed write the function still goes on to read the path.
  EXPECT_EQ(WriteToFile(pfnWrite, path, bits8, &fr), AVIERR_OK);
  // Every call with the same directory uses the same file name, so the bytes are taken into memory
  // before the next writer runs.
  return ReadBytes(path);
}

Bytes TiffOf(const TiffLayout& layout) { return BuildTiff(false, layout); }

// A TIFF with the rows its layout needs.
TiffLayout Layout(DWORD w, DWORD h, WORD bits, WORD samples, int photometric, WORD compression = 1) {
  TiffLayout layout;
  layout.width = w;
  layout.height = h;
  layout.bitsPerSample = bits;
  layout.samplesPerPixel = samples;
  layout.photometric = photometric;
  layout.compression = compression;
  // The row size is worked out from the layout itself, so the width, depth, samples and
  // compression must be set before this line.
  layout.rows = Bytes(TiffRowSize(layout) * h);
  for (std::size_t i = 0; i < layout.rows.size(); i++) layout.rows[i] = static_cast<BYTE>(i * 5 % 256);
  return layout;
}

// Holds a second interface of the open object beside the base fixture's file pointer. The helpers
// reach a frame by two routes, DescribeFrame on m_pseq and ReadFormat on the stream, so that a
// test can compare them. A test that calls OpenPair in a loop must close the file, release m_pseq
// and clear it before the next round.
class DescribeTest : public SequenceTest {
 protected:
  // Frame 0 a small BMP, frame 1 the file under test: once opened, the
  // cache holds frame 0, so frame 1 is described from its own file.
  void OpenPair(const Bytes& file, const std::string& strExt) {
    // Both names share the extension and differ only in the number, which makes them neighbouring
    // frames of one sequence.
    WriteBytes(m_dir / ("f0000" + strExt), CountingBMP(3, 2, 8));
    WriteBytes(m_dir / ("f0001" + strExt), file);
    // A fatal assertion here leaves only this helper, not the test that called it, so callers in a
    // loop check HasFatalFailure() before they use m_pseq.
    ASSERT_EQ(Open(m_dir / ("f0000" + strExt)), AVIERR_OK);
    LPVOID pv = nullptr;
    ASSERT_EQ(m_pfile->QueryInterface(IID_IPictrainSequence, &pv), S_OK);
    m_pseq = static_cast<IPictrainSequence*>(pv);
  }
  // Releases the reference that QueryInterface gave, before the base fixture takes down the rest.
  // This also covers a test that a fatal assertion ended early; tests that released the pointer
  // themselves have set it to null.
  void TearDown() override {
    if (m_pseq != nullptr) m_pseq->Release();
    m_pseq = nullptr;
    SequenceTest::TearDown();
  }
  // Clears the struct and the buffer on every call, so nothing from an earlier frame can pass for
  // a result of this one. On success the format is cut to the size the object reports; on failure
  // it comes back empty.
  HRESULT Describe(LONG lPos, DWORD dwFlags, PICTRAINFRAMEINFO* pinfo, Bytes* pformat) {
    *pinfo = PICTRAINFRAMEINFO{};
    pinfo->cbSize = sizeof(*pinfo);
    // The largest format among these fixtures is a 40-byte header with 256 colors of 4 bytes, 1064
    // bytes in all, so 4096 leaves ample room.
    pformat->assign(4096, 0);
    LONG cb = static_cast<LONG>(pformat->size());
    const HRESULT hr = m_pseq->DescribeFrame(lPos, dwFlags, pinfo, pformat->data(), &cb);
    pformat->resize(SUCCEEDED(hr) ? static_cast<std::size_t>(cb) : 0);
    return hr;
  }
  // Asks twice: with a null buffer for the size, then with a buffer of that size. Reading through
  // the stream brings the frame into the cache, so a test of the header probe has to make its
  // probe first.
  Bytes ReadFormat(LONG lPos) {
    LONG cb = 0;
    EXPECT_EQ(Stream()->ReadFormat(lPos, nullptr, &cb), AVIERR_OK);
    Bytes format(static_cast<std::size_t>(cb));
    EXPECT_EQ(Stream()->ReadFormat(lPos, format.data(), &cb), AVIERR_OK);
    return format;
  }
  IPictrainSequence* m_pseq = nullptr;
};

// One good file and what its description must say. wFileBits is the depth stored in the file; the
// depth of the decoded frame is checked apart from it, against the header that ReadFormat returns.
struct FixtureCase {
  const char* szName;
  std::string strExt;
  Bytes file;
  DWORD fccFormat;
  const char* szFormat;
  WORD wFileBits;
};

// A 4 x 2 BMP run-length coded at 8 bits: each row a run and a literal
// pair, then end of line, end of bitmap.
Bytes RLE8BMP() {
  Bytes file = MakeBMPFile(4, 2, 8, Ramp(256), Bytes(8, 0));
  // The 4 x 2 image has 8 bytes of plain pixels at the end of the file. Cutting them leaves the
  // headers and the palette, to which the coded bytes are added.
  file.resize(file.size() - 8);
  const Bytes rle = {2, 5, 0, 2, 7, 9, 0, 0, 4, 6, 0, 1};
  file.insert(file.end(), rle.begin(), rle.end());
  // The stream is 12 bytes where the plain pixels were 8, so the size fields no longer hold and
  // are written again after the insert. Offset 2 is the file size; 30 and 34 are the compression
  // and the image size, at 16 and 20 in the info header that follows the 14-byte file header.
  PutLe32(&file, 2, static_cast<std::uint32_t>(file.size()));
  PutLe32(&file, 30, BI_RLE8);
  PutLe32(&file, 34, static_cast<std::uint32_t>(rle.size()));
  return file;
}

// A monochrome PCX of 9 x 2 pixels: two bytes a line, stored as literals.
Bytes MonoPCX() {
  Bytes file(128, 0);
  file[0] = 0x0A;
  file[1] = 5;
  file[2] = 1;
  file[3] = 1;
  // Xmin and Ymin stay zero and the limits are inclusive, so the width is 8 - 0 + 1 = 9 and the
  // height 1 - 0 + 1 = 2.
  PutLe16(&file, 8, 8);  // Xmax
  PutLe16(&file, 10, 1);  // Ymax
  file[65] = 1;
  // Nine pixels of one bit need two bytes a line.
  PutLe16(&file, 66, 2);
  // A PCX byte starts a run only when its top two bits are both set, from 0xC0 up. All four bytes
  // are lower, so each stands for itself.
  const Bytes lines = {0x55, 0x80, 0x2A, 0x00};
  file.insert(file.end(), lines.begin(), lines.end());
  return file;
}

// Builds the good files of every reader, some by hand and some by the module's own writers. The
// writers work on files, hence the directory.
std::vector<FixtureCase> Fixtures(const TempDir& dir) {
  TiffLayout palette = Layout(5, 3, 4, 1, 3);
  // A TIFF ColorMap holds three values for each index, so 4-bit pixels need 3 x 16 = 48. The
  // largest, 47 * 1000, still fits in 16 bits.
  for (int i = 0; i < 3 * 16; i++) palette.colorMap.push_back(static_cast<DWORD>(i * 1000));
  GifLayout gif;
  gif.width = 4;
  gif.height = 2;
  gif.globalSize = 2;
  gif.localSize = 1;
  // Eight indices, one for each pixel of the 4 x 2 image, all from 0 to 3 so that two bits hold
  // them.
  gif.imageData = ImageData(2, RootCodes(2, {0, 1, 2, 3, 3, 2, 1, 0}));
  // The last column counts all the bits of a pixel as the file stores them: the LZW TIFF has 3
  // samples of 8 bits and so expects 24.
  return {
      {"bmp1", ".bmp", CountingBMP(9, 3, 1), PICTRAIN_FORMAT_BMP, "BMP", 1},
      {"bmp4", ".bmp", CountingBMP(5, 4, 4), PICTRAIN_FORMAT_BMP, "BMP", 4},
      {"bmp8", ".bmp", CountingBMP(7, 5, 8), PICTRAIN_FORMAT_BMP, "BMP", 8},
      {"bmp24", ".bmp", CountingBMP(6, 3, 24), PICTRAIN_FORMAT_BMP, "BMP", 24},
      {"bmp32", ".bmp", CountingBMP(2, 2, 32), PICTRAIN_FORMAT_BMP, "BMP", 32},
      {"bmprle8", ".bmp", RLE8BMP(), PICTRAIN_FORMAT_BMP, "BMP RLE8", 8},
      {"pcx1", ".pcx", MonoPCX(), PICTRAIN_FORMAT_PCX, "PCX", 1},
      {"pcx8", ".pcx", Written(WritePCX, 17, 6, 8, dir), PICTRAIN_FORMAT_PCX, "PCX", 8},
      {"pcx24", ".pcx", Written(WritePCX, 9, 4, 24, dir), PICTRAIN_FORMAT_PCX, "PCX", 24},
      {"gif8", ".gif", Written(WriteGIF, 11, 7, 8, dir), PICTRAIN_FORMAT_GIF, "GIF", 8},
      {"giflocal", ".gif", BuildGif(gif), PICTRAIN_FORMAT_GIF, "GIF", 2},
      {"tif8", ".tif", Written(WriteTIFF, 10, 3, 8, dir), PICTRAIN_FORMAT_TIFF, "TIFF", 8},
      {"tif24", ".tif", Written(WriteTIFF, 4, 4, 24, dir), PICTRAIN_FORMAT_TIFF, "TIFF", 24},
      {"tifbilevel", ".tif", TiffOf(Layout(13, 2, 1, 1, 1)), PICTRAIN_FORMAT_TIFF, "TIFF", 1},
      {"tifpalette4", ".tif", TiffOf(palette), PICTRAIN_FORMAT_TIFF, "TIFF", 4},
      {"tifrgblzw", ".tif", TiffOf(Layout(6, 5, 8, 3, 2, 5)), PICTRAIN_FORMAT_TIFF, "TIFF LZW", 24},
  };
}

// The order matters: the header probe runs while frame 0 is cached, then ReadFormat decodes frame
// 1, and only then are the routes compared.
TEST_F(DescribeTest, FromTheHeaderAndThroughTheCacheAgreeWithReadFormat) {
  for (const FixtureCase& c : Fixtures(m_dir)) {
    SCOPED_TRACE(c.szName);
    OpenPair(c.file, c.strExt);
    if (HasFatalFailure()) return;
    PICTRAINFRAMEINFO info;
    Bytes formatHeader, formatFull;
    ASSERT_EQ(Describe(1, PICTRAIN_DF_HEADER, &info, &formatHeader), AVIERR_OK);
    EXPECT_EQ(Object()->lCurFrame, 0) << "the header probe leaves the cache as it was";
    EXPECT_EQ(info.fccFormat, c.fccFormat);
    EXPECT_STREQ(info.szFormat, c.szFormat);
    EXPECT_EQ(info.wFileBitCount, c.wFileBits);
    EXPECT_EQ(info.hrLast, S_OK);
    EXPECT_STREQ(info.szReason, "");
    EXPECT_EQ(info.lNumber, 1);
    EXPECT_EQ(std::string(info.szFile), m_dir / ("f0001" + c.strExt));

    const Bytes format = ReadFormat(1);
    // The format made from the header alone must match the decoded one byte for byte, palette
    // included.
    EXPECT_EQ(formatHeader, format);
    BITMAPINFOHEADER bi;
    std::memcpy(&bi, format.data(), sizeof(bi));
    EXPECT_EQ(info.wBitCount, bi.biBitCount);
    EXPECT_EQ(info.lWidth, bi.biWidth);
    EXPECT_EQ(info.lHeight, bi.biHeight);
    // ReadFormat has just made frame 1 the cached frame, so cbData is the size of its decoded
    // pixels. This ties the size in the header to the real one.
    EXPECT_EQ(bi.biSizeImage, Object()->cbData);

    // Through the cache (frame 1 is cached now) and with it emptied.
    PICTRAINFRAMEINFO infoFull;
    ASSERT_EQ(Describe(1, 0, &infoFull, &formatFull), AVIERR_OK);
    EXPECT_EQ(formatFull, format);
    // Compares the structs as raw bytes, so the text fields must agree even after their
    // terminators.
    EXPECT_EQ(std::memcmp(&infoFull, &info, sizeof(info)), 0);
    // Describing frame 0 through the cache puts it in the place of frame 1, so the next call has
    // to read frame 1 from its file again.
    ASSERT_EQ(Describe(0, 0, &infoFull, &formatFull), AVIERR_OK);
    ASSERT_EQ(Describe(1, 0, &infoFull, &formatFull), AVIERR_OK);
    EXPECT_EQ(formatFull, format);
    EXPECT_EQ(std::memcmp(&infoFull, &info, sizeof(info)), 0);
    Close();
    m_pseq->Release();
    // Without this, TearDown would release the same reference again after the last round.
    m_pseq = nullptr;
  }
}

// A BMP whose info header is as given after the 14-byte file header.
Bytes BMPWith(DWORD biSize, WORD bits, DWORD compression) {
  // Starts from a sound 4 x 2 file of 24 bits and overwrites three header fields, at 0, 14 and 16
  // of the info header. Values other than 40, 24 and 0 are thus the only ground for a refusal.
  Bytes file = CountingBMP(4, 2, 24);
  PutLe32(&file, 14, biSize);
  PutLe16(&file, 28, bits);
  PutLe32(&file, 30, compression);
  return file;
}

// A file that must be refused, with the code and the exact words expected, so a change to a
// reader's message has to be made here too.
struct RefusalCase {
  const char* szName;
  std::string strExt;
  Bytes file;
  HRESULT hr;
  const char* szReason;
  bool fInPixels = false;  // found only by decoding: the header alone reads
};

std::vector<RefusalCase> Refusals() {
  TiffLayout jpeg2000 = Layout(2, 2, 8, 1, 1, 34712);
  TiffLayout format5 = Layout(2, 2, 8, 1, 1);
  // Adds the SampleFormat tag, 339, with the value 5 to a layout that is otherwise plain 8-bit
  // grey.
  format5.extra = [](TiffBuilder& b) { b.Short(339, {5}); };
  TiffLayout shortMap = Layout(2, 2, 2, 1, 3);
  shortMap.colorMap = std::vector<DWORD>(6, 0x8000);  // 3 x 2 where 2 bits need 3 x 4
  TiffLayout mask = Layout(16, 2, 1, 1, 4);
  Bytes pcx2 = CountingBMP(1, 1, 8);  // placeholder replaced below
  // A 128-byte header and four bytes of data. The limits stay zero, which makes a 1 x 1 image, so
  // the layout of bits and planes is what gets refused.
  pcx2.assign(128 + 4, 0);
  pcx2[0] = 0x0A;
  pcx2[1] = 5;
  pcx2[2] = 1;
  pcx2[3] = 8;  // 8 bits per pixel
  pcx2[65] = 2;  // in 2 planes
  PutLe16(&pcx2, 66, 1);
  GifLayout gifShort;
  gifShort.width = 4;
  gifShort.height = 2;
  // With a root size of 2, code 4 is the clear code and 5 the end code. The image needs 4 x 2 = 8
  // pixels and gets two.
  gifShort.imageData = ImageData(2, {4, 1, 2, 5});  // clear, two pixels, end
  Bytes bmpCut = CountingBMP(8, 8, 24);
  // The rows are 24 bytes, so the pixels take 192 and the whole file 54 + 192 = 246 bytes. Ten
  // fewer leave the 236 that the expected words name.
  bmpCut.resize(bmpCut.size() - 10);
  // The short files each stop at a different check: 2 bytes are under the least size of 4, and 8
  // bytes of BMP pass that but not the headers. The last TIFF gives its first directory at 256
  // (bytes 0, 1, 0, 0, low byte first), beyond its own 8 bytes.
  return {
      {"png", ".bmp", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, AVIERR_BADFORMAT,
       "not a BMP, PCX, GIF or TIFF file"},
      {"two bytes", ".bmp", Bytes{'B', 'M'}, AVIERR_FILEREAD,
       "the file is empty or shorter than any frame file (4 bytes)"},
      {"bmp headers cut", ".bmp", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0}, AVIERR_FILEREAD,
       "BMP file is cut short inside its headers"},
      {"bmp jpeg", ".bmp", BMPWith(40, 24, 4), AVIERR_BADFORMAT, "BMP compression 4 (JPEG) is not read"},
      {"bmp 7 bits", ".bmp", BMPWith(40, 7, 0), AVIERR_BADFORMAT, "BMP with 7 bits per pixel is not read"},
      {"bmp header 20", ".bmp", BMPWith(20, 24, 0), AVIERR_BADFORMAT, "BMP header of 20 bytes is not read"},
      {"bmp pixels cut", ".bmp", bmpCut, AVIERR_FILEREAD,
       "BMP file is cut short: its 192 bytes of pixels from byte 54 pass its end at 236"},
      {"pcx 8 bits x 2", ".pcx", pcx2, AVIERR_BADFORMAT, "PCX layout of 8 bits per pixel x 2 planes is not read"},
      {"gif cut", ".gif", Bytes{'G', 'I', 'F', '8', '9', 'a'}, AVIERR_FILEREAD,
       "GIF file is cut short inside its screen descriptor"},
      {"gif data short", ".gif", BuildGif(gifShort), AVIERR_BADFORMAT, "GIF image data ends before its last pixel", true},
      {"tif jpeg 2000", ".tif", TiffOf(jpeg2000), AVIERR_BADFORMAT, "TIFF compression 34712 (JPEG 2000) is not read"},
      {"tif sample format 5", ".tif", TiffOf(format5), AVIERR_BADFORMAT, "TIFF SampleFormat 5 at 8 bits is not read"},
      {"tif colormap", ".tif", TiffOf(shortMap), AVIERR_BADFORMAT,
       "TIFF ColorMap of 6 values where 2-bit indices need 12"},
      {"tif mask", ".tif", TiffOf(mask), AVIERR_BADFORMAT,
       "TIFF PhotometricInterpretation 4 (transparency mask) is not read"},
      {"tif no directory", ".tif", Bytes{'I', 'I', 42, 0, 0, 1, 0, 0}, AVIERR_FILEREAD,
       "TIFF file ends before its first directory"},
  };
}

TEST_F(DescribeTest, EveryRefusedKindInItsReadersWords) {
  for (const RefusalCase& c : Refusals()) {
    SCOPED_TRACE(c.szName);
    OpenPair(c.file, c.strExt);
    if (HasFatalFailure()) return;
    // From the header alone, and through a read: the same code and words.
    for (DWORD dwFlags : {PICTRAIN_DF_HEADER, DWORD{0}}) {
      PICTRAINFRAMEINFO info;
      Bytes format;
      // The header probe does not decode pixels, so it must succeed for such a file; the second
      // pass, with no flags, must then fail.
      if (c.fInPixels && dwFlags == PICTRAIN_DF_HEADER) {
        EXPECT_EQ(Describe(1, dwFlags, &info, &format), AVIERR_OK);
        continue;
      }
      EXPECT_EQ(HexResult(Describe(1, dwFlags, &info, &format)), HexResult(c.hr));
      EXPECT_EQ(HexResult(info.hrLast), HexResult(c.hr));
      EXPECT_STREQ(info.szReason, c.szReason);
      // The description is filled in even when the call fails: the path still names the refused
      // file.
      EXPECT_EQ(std::string(info.szFile), m_dir / ("f0001" + c.strExt));
    }
    Close();
    m_pseq->Release();
    m_pseq = nullptr;
  }
}

// Follows the stored failure from none, through a refused frame and a later success, to a missing
// frame that replaces it.
TEST_F(DescribeTest, TheLastFailureAfterAFailedRead) {
  TiffLayout jpeg2000 = Layout(2, 2, 8, 1, 1, 34712);
  OpenPair(TiffOf(jpeg2000), ".tif");
  HRESULT hr = AVIERR_BADPARAM;
  // The outputs start with values that cannot be right, so the checks below prove that the call
  // writes them even when it has no failure to report.
  LONG lPos = 99;
  char szReason[PICTRAIN_CCH_REASON] = "x";
  EXPECT_EQ(m_pseq->GetLastReason(&hr, &lPos, szReason, sizeof(szReason)), S_FALSE);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(lPos, -1);
  EXPECT_STREQ(szReason, "");

  LONG cb = 0;
  EXPECT_EQ(Stream()->ReadFormat(1, nullptr, &cb), AVIERR_BADFORMAT);
  EXPECT_EQ(m_pseq->GetLastReason(&hr, &lPos, szReason, sizeof(szReason)), S_OK);
  EXPECT_EQ(hr, AVIERR_BADFORMAT);
  EXPECT_EQ(lPos, 1);
  EXPECT_STREQ(szReason, "TIFF compression 34712 (JPEG 2000) is not read");
  // A short buffer gets the start of the words; a later success keeps them.
  char szShort[5];
  // Five bytes hold four characters and the terminator. The null pointers show that a caller may
  // leave out the outputs it does not want.
  EXPECT_EQ(m_pseq->GetLastReason(nullptr, nullptr, szShort, sizeof(szShort)), S_OK);
  EXPECT_STREQ(szShort, "TIFF");
  EXPECT_EQ(Stream()->ReadFormat(0, nullptr, &cb), AVIERR_OK);
  EXPECT_EQ(m_pseq->GetLastReason(&hr, &lPos, nullptr, 0), S_OK);
  EXPECT_EQ(hr, AVIERR_BADFORMAT);

  // A missing frame says so, with its position.
  EXPECT_EQ(Stream()->ReadFormat(5, nullptr, &cb), AVIERR_FILEOPEN);
  EXPECT_EQ(m_pseq->GetLastReason(&hr, &lPos, szReason, sizeof(szReason)), S_OK);
  EXPECT_EQ(hr, AVIERR_FILEOPEN);
  EXPECT_EQ(lPos, 5);
  EXPECT_STREQ(szReason, "the file cannot be opened (missing, or not to be read)");
}

// A grey image's ColorMap of the wrong count is not read past its end: the
// grey ramp stands, as without a map.
TEST_F(DescribeTest, AGreyImagesShortColorMapIsIgnored) {
  TiffLayout grey = Layout(3, 2, 2, 1, 1);
  grey.colorMap = std::vector<DWORD>(6, 0x1234);
  OpenPair(TiffOf(grey), ".tif");
  const Bytes format = ReadFormat(1);
  // A 40-byte header and a full palette of four colors for 2 bits, 4 bytes each: 56 bytes.
  ASSERT_EQ(format.size(), 40u + 4 * 4);
  const Bytes colors(format.begin() + 40, format.end());
  // The ramp spreads 0 to 255 over four steps of 255 / 3 = 85. Had the map been used, its 0x1234
  // values would show here.
  EXPECT_EQ(colors, (Bytes{0, 0, 0, 0, 85, 85, 85, 0, 170, 170, 170, 0, 255, 255, 255, 0}));
}

// Every allocation, open, read and seek of a header probe failing in turn
// gives a code, leaves nothing behind and the cached frame as it was.
TEST_F(DescribeTest, FaultsInTheHeaderProbe) {
  std::vector<FixtureCase> rgcase = Fixtures(m_dir);
  for (const FixtureCase& c : rgcase) {
    SCOPED_TRACE(c.szName);
    OpenPair(c.file, c.strExt);
    if (HasFatalFailure()) return;
    // Counted after the open, so what the open sequence holds is part of the base and only what a
    // failed probe leaves behind would change the figures.
    const long cBlocks = PlatformLiveBlocks(), cFiles = PlatformOpenFiles();
    for (PLATFORMSERVICE svc : {SVC_ALLOC, SVC_OPEN, SVC_READ, SVC_SEEK}) {
      // The first function is the call put under fault; the second judges each failing run, given
      // the fault's number and the result.
      WalkFaults(
          svc,
          [&] {
            PICTRAINFRAMEINFO info{};
            info.cbSize = sizeof(info);
            // Calls the object directly with a buffer on the stack, so the test allocates nothing
            // of its own while faults are on. 2048 bytes exceed the 1064 of the largest format.
            BYTE rgbFormat[2048];
            LONG cb = sizeof(rgbFormat);
            return m_pseq->DescribeFrame(1, PICTRAIN_DF_HEADER, &info, rgbFormat, &cb);
          },
          [&](long n, HRESULT hr) {
            SCOPED_TRACE("fault " + std::to_string(n) + " of service " + std::to_string(svc));
            if (svc == SVC_OPEN && hr == AVIERR_OK) return;  // the open is tried again in compatibility mode
            EXPECT_TRUE(hr == AVIERR_MEMORY || hr == AVIERR_FILEREAD || hr == AVIERR_FILEOPEN) << HexResult(hr);
            EXPECT_EQ(PlatformLiveBlocks(), cBlocks);
            EXPECT_EQ(PlatformOpenFiles(), cFiles);
            EXPECT_EQ(Object()->lCurFrame, 0);
            char szReason[PICTRAIN_CCH_REASON];
            HRESULT hrLast;
            EXPECT_EQ(m_pseq->GetLastReason(&hrLast, nullptr, szReason, sizeof(szReason)), S_OK);
            // A failed probe must be recorded as the last failure with the same code and some
            // words, though the cached frame stays as it was.
            EXPECT_EQ(hrLast, hr);
            EXPECT_STRNE(szReason, "");
          });
    }
    Close();
    m_pseq->Release();
    m_pseq = nullptr;
  }
}

}  // namespace
