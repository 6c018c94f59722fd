// The file and stream methods on an open sequence, and the one-frame cache.
#include <cstring>
#include <functional>

#include "sequence/frameio.h"
#include "sequence/readahead.h"
#include "sequence/sequence_fixture.h"

class StreamTest : public SequenceTest {
 protected:
  // Ten 8-bit frames 10 x 10 with a 256-entry table (format 1,064 bytes);
  // frame i holds the value i.
  void OpenTen() {
    for (int i = 0; i < 10; i++) WriteGreyFrame(m_dir / ("S0" + std::to_string(i) + ".BMP"), 10, 10, BYTE(i));
    ASSERT_EQ(Open(m_dir / "S00.BMP", OF_READ), AVIERR_OK);
  }
};

TEST_F(StreamTest, FindSampleBounds) {
  OpenTen();
  IAVIStream* ps = Stream();
  EXPECT_EQ(ps->FindSample(9, 0x14), 9);
  EXPECT_EQ(ps->FindSample(0, 0), 0);
  EXPECT_EQ(ps->FindSample(10, 0), -1);
  EXPECT_EQ(ps->FindSample(-1, 0), -1);
}

TEST_F(StreamTest, ReadResultsAndSizes) {
  OpenTen();
  IAVIStream* ps = Stream();
  Bytes buf(200, 0xEE);
  LONG cb = -5, cSamples = -5;
  EXPECT_EQ(ps->Read(10, 1, buf.data(), 200, &cb, &cSamples), AVIERR_OK);  // past the end
  EXPECT_EQ(cb, 0);
  EXPECT_EQ(cSamples, 0);
  EXPECT_EQ(ps->Read(-1, 1, buf.data(), 200, &cb, &cSamples), AVIERR_OK);
  EXPECT_EQ(cSamples, 0);

  cSamples = -5;
  EXPECT_EQ(ps->Read(3, 1, buf.data(), 119, &cb, &cSamples), AVIERR_BUFFERTOOSMALL);
  EXPECT_EQ(cb, 120);
  EXPECT_EQ(cSamples, -5);

  EXPECT_EQ(ps->Read(3, 5, nullptr, 0, &cb, &cSamples), AVIERR_OK);  // size query
  EXPECT_EQ(cb, 120);
  EXPECT_EQ(cSamples, 1);

  EXPECT_EQ(ps->Read(3, 5, buf.data(), 200, &cb, &cSamples), AVIERR_OK);
  EXPECT_EQ(cSamples, 1);  // one frame, whatever was asked
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(buf[119], 0);  // row padding
  EXPECT_EQ(buf[120], 0xEE);
  EXPECT_EQ(ps->Read(4, 1, buf.data(), 200, nullptr, nullptr), AVIERR_OK);
  EXPECT_EQ(buf[0], 4);
}

TEST_F(StreamTest, ReadFormatCopiesWhatFitsAndTellsTheSize) {
  OpenTen();
  IAVIStream* ps = Stream();
  Bytes buf(2000, 0xEE);
  LONG cb = 40;
  EXPECT_EQ(ps->ReadFormat(2, buf.data(), &cb), AVIERR_OK);
  EXPECT_EQ(cb, 1064);
  EXPECT_EQ(buf[0], 40);
  EXPECT_EQ(buf[40], 0xEE);
  cb = 0;
  EXPECT_EQ(ps->ReadFormat(2, nullptr, &cb), AVIERR_OK);
  EXPECT_EQ(cb, 1064);
  cb = -1;
  EXPECT_EQ(ps->ReadFormat(2, buf.data(), &cb), AVIERR_OK);
  EXPECT_EQ(buf[40], 0xEE);  // a negative size copies nothing
  EXPECT_EQ(cb, 1064);
  // Any position whose file exists can be read; a missing one cannot.
  cb = 0;
  EXPECT_EQ(ps->ReadFormat(12, nullptr, &cb), AVIERR_FILEOPEN);
}

TEST_F(StreamTest, InfoCopiesAtMostTheRecord) {
  OpenTen();
  Bytes buf(300, 0xEE);
  EXPECT_EQ(m_pfile->Info(reinterpret_cast<AVIFILEINFO*>(buf.data()), 20), AVIERR_OK);
  EXPECT_EQ(buf[20], 0xEE);
  EXPECT_EQ(std::memcmp(buf.data(), &Object()->finfo, 20), 0);
  EXPECT_EQ(m_pfile->Info(reinterpret_cast<AVIFILEINFO*>(buf.data()), 300), AVIERR_OK);
  EXPECT_EQ(buf[108], 0xEE);
  Bytes untouched(300, 0xEE);
  EXPECT_EQ(Stream()->Info(reinterpret_cast<AVISTREAMINFO*>(untouched.data()), -4), AVIERR_OK);
  EXPECT_EQ(untouched, Bytes(300, 0xEE));
  EXPECT_EQ(Stream()->Info(reinterpret_cast<AVISTREAMINFO*>(buf.data()), 300), AVIERR_OK);
  EXPECT_EQ(buf[132], 0xEE);
}

TEST_F(StreamTest, GetStreamAndUnsupportedMethods) {
  OpenTen();
  PAVISTREAM ps = reinterpret_cast<PAVISTREAM>(0x1);
  EXPECT_EQ(m_pfile->GetStream(&ps, mmioFOURCC('a', 'u', 'd', 's'), 0), AVIERR_NOSTREAM);
  EXPECT_EQ(m_pfile->GetStream(&ps, streamtypeVIDEO, 1), AVIERR_NOSTREAM);
  EXPECT_EQ(ps, reinterpret_cast<PAVISTREAM>(0x1));
  ASSERT_EQ(m_pfile->GetStream(&ps, 0, 0), AVIERR_OK);
  EXPECT_EQ(ps, Stream());
  ps->Release();
  AVISTREAMINFO si{};
  EXPECT_EQ(m_pfile->CreateStream(&ps, &si), AVIERR_UNSUPPORTED);

  LONG cb = 4;
  EXPECT_EQ(m_pfile->Save("x", nullptr, nullptr), AVIERR_UNSUPPORTED);
  EXPECT_EQ(m_pfile->WriteData(0, &cb, 4), AVIERR_UNSUPPORTED);
  EXPECT_EQ(m_pfile->ReadData(0, &cb, &cb), AVIERR_UNSUPPORTED);
  EXPECT_EQ(m_pfile->EndRecord(), AVIERR_OK);
  for (auto pfn : {&IAVIFile::Reserved1, &IAVIFile::Reserved2, &IAVIFile::Reserved3, &IAVIFile::Reserved4,
                   &IAVIFile::Reserved5})
    EXPECT_EQ((m_pfile->*pfn)(), AVIERR_UNSUPPORTED);
  IAVIStream* pstream = Stream();
  EXPECT_EQ(pstream->Create(0, 0), AVIERR_UNSUPPORTED);
  EXPECT_EQ(pstream->Delete(0, 1), AVIERR_UNSUPPORTED);
  EXPECT_EQ(pstream->ReadData(0, &cb, &cb), AVIERR_UNSUPPORTED);
  EXPECT_EQ(pstream->WriteData(0, &cb, 4), AVIERR_UNSUPPORTED);
  for (auto pfn : {&IAVIStream::Reserved1, &IAVIStream::Reserved2, &IAVIStream::Reserved3, &IAVIStream::Reserved4,
                   &IAVIStream::Reserved5})
    EXPECT_EQ((pstream->*pfn)(), AVIERR_UNSUPPORTED);
}

TEST_F(StreamTest, CacheOpensAFileOnceAndForgetsAFailedRead) {
  // The object's own opens, with no worker reading ahead beside them.
  ScopedEnvironment noReadAhead(kszReadAheadVariable, "0");
  OpenTen();
  IAVIStream* ps = Stream();
  LONG cb = 0;
  ASSERT_EQ(ps->ReadFormat(3, nullptr, &cb), AVIERR_OK);
  long cOpens = PlatformFileOpens();
  ASSERT_EQ(ps->Read(3, 1, nullptr, 0, &cb, nullptr), AVIERR_OK);
  ASSERT_EQ(ps->ReadFormat(3, nullptr, &cb), AVIERR_OK);
  EXPECT_EQ(PlatformFileOpens(), cOpens);

  // A file of no known format never reaches a reader: frame 3 stays cached.
  WriteBytes(m_dir / "S07.BMP", {'X', 'Y', 'Z', 'W', 5});
  EXPECT_EQ(ps->Read(7, 1, nullptr, 0, &cb, nullptr), AVIERR_BADFORMAT);
  EXPECT_EQ(Object()->lCurFrame, 3);
  // A reader that fails leaves nothing cached.
  WriteBytes(m_dir / "S07.BMP", {'B', 'M', 1, 2, 3, 4, 5});
  EXPECT_EQ(ps->Read(7, 1, nullptr, 0, &cb, nullptr), AVIERR_FILEREAD);
  EXPECT_EQ(Object()->lCurFrame, -1);
  ASSERT_EQ(ps->Read(3, 1, nullptr, 0, &cb, nullptr), AVIERR_OK);
  EXPECT_GT(PlatformFileOpens(), cOpens + 1);
}

TEST_F(StreamTest, ContentDecidesTheReaderNotTheName) {
  IAVIStream* ps = nullptr;
  LONG cb = 0;
  // A bitmap named .PCX reads as a bitmap.
  WriteGreyFrame(m_dir / "S10.PCX", 3, 3, 0);
  ASSERT_EQ(Open(m_dir / "S10.PCX"), AVIERR_OK);
  // PCX content named .BMP reads as PCX: an 8-bit 1 x 1 frame of value 7.
  Bytes pcx(128, 0);
  pcx[0] = 0x0A;  // manufacturer
  pcx[1] = 5;     // version
  pcx[2] = 1;     // run-length encoding
  pcx[3] = 8;     // bits per pixel
  pcx[65] = 1;    // planes
  pcx[66] = 2;    // bytes per line
  pcx.insert(pcx.end(), {0x07, 0x00, 0x0C});
  pcx.resize(pcx.size() + 768, 0x11);
  WriteBytes(m_dir / "P1.BMP", pcx);
  ASSERT_EQ(Open(m_dir / "P1.BMP"), AVIERR_OK);
  EXPECT_EQ(Object()->cbFormat, 40u + 1024);
  EXPECT_EQ(static_cast<const BYTE*>(Object()->lpData)[0], 7);
  OpenTen();
  ps = Stream();
  struct Row {
    Bytes bytes;
    HRESULT hr;
  } rows[] = {
      {{'B', 'M', 0}, AVIERR_FILEREAD},                       // shorter than 4 bytes
      {{'X', 'Y', 'Z', 'W', 0, 0}, AVIERR_BADFORMAT},        // no signature
      {Bytes(200, 0), AVIERR_BADFORMAT},                     // byte 0 is 0 but no GIF at 128
      {Bytes(130, 0), AVIERR_BADFORMAT},                     // too short for GIF at 128
  };
  for (const Row& r : rows) {
    WriteBytes(m_dir / "S05.BMP", r.bytes);
    ForgetCachedFrame(Object());
    UINT uMode = SetErrorMode(0x1234);
    SetErrorMode(uMode);
    EXPECT_EQ(ps->ReadFormat(5, nullptr, &cb), r.hr);
    EXPECT_EQ(SetErrorMode(uMode), uMode);  // the error mode is as it was
  }
}

TEST_F(StreamTest, NarrowFramesComeOutAsEightBits) {
  // A 1-bit frame 12 wide, 2 high.
  Bytes bits = {0xAA, 0xA0, 0, 0, 0xC0, 0x30, 0, 0};
  WriteBytes(m_dir / "N1.BMP", MakeBMPFile(12, 2, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, bits));
  ASSERT_EQ(Open(m_dir / "N1.BMP"), AVIERR_OK);
  Bytes fmt(100);
  LONG cb = 100;
  ASSERT_EQ(Stream()->ReadFormat(0, fmt.data(), &cb), AVIERR_OK);
  BITMAPINFOHEADER bi;
  std::memcpy(&bi, fmt.data(), sizeof(bi));
  EXPECT_EQ(bi.biBitCount, 8);
  EXPECT_EQ(bi.biSizeImage, 24u);
  EXPECT_EQ(cb, 48);
  EXPECT_EQ(Object()->finfo.dwSuggestedBufferSize, 24u);
}

TEST_F(StreamTest, ReadUnderEveryFaultLeavesNothingCached) {
  OpenTen();
  IAVIStream* ps = Stream();
  for (PLATFORMSERVICE svc : {SVC_ALLOC, SVC_OPEN, SVC_READ, SVC_SEEK}) {
    WalkFaults(
        svc,
        [&] {
          ForgetCachedFrame(Object());
          LONG cb = 0;
          return ps->Read(6, 1, nullptr, 0, &cb, nullptr);
        },
        [&](long n, HRESULT hr) {
          if (svc == SVC_OPEN && n == 1) return;  // retried in compatibility mode
          EXPECT_NE(hr, AVIERR_OK) << svc << " " << n;
          EXPECT_EQ(Object()->lCurFrame, -1);
          EXPECT_EQ(PlatformOpenFiles(), 0);
        });
  }
}

TEST_F(StreamTest, FrameBuffersAreReusedOverALongSequence) {
  // 300 frames whose kinds and sizes change from frame to frame: 8-bit with
  // a full table, 24-bit, 4-bit (widened to 8), run-length 8-bit (passed on
  // as stored). The largest format and the largest bits come in the first
  // three, so that every later frame fits the blocks they left.
  std::vector<RGBQUAD> grey(256), sixteen(16);
  for (int i = 0; i < 256; i++) grey[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  for (int i = 0; i < 16; i++) sixteen[i] = {BYTE(16 * i), 0, 0, 0};
  auto frame = [&](int i) {
    const LONG w = i < 3 ? 64 : 8 + i % 37, h = i < 3 ? 48 : 4 + i % 11;
    switch (i % 4) {
      case 0:
        return MakeBMPFile(w, h, 8, grey, Bytes(static_cast<size_t>((w + 3) / 4 * 4 * h), BYTE(i)));
      case 1:
        return MakeBMPFile(w, h, 24, {}, Bytes(static_cast<size_t>((3 * w + 3) / 4 * 4 * h), BYTE(i)));
      case 2:
        return MakeBMPFile(w, h, 4, sixteen, Bytes(static_cast<size_t>((w + 7) / 8 * 4 * h), 0x12));
      default: {
        Bytes rle;
        for (LONG y = 0; y < h; y++) rle.insert(rle.end(), {BYTE(w), BYTE(i), 0, 0});
        rle.insert(rle.end(), {0, 1});
        Bytes file = MakeBMPFile(w, h, 8, grey, rle);
        file[30] = 1;  // BI_RLE8
        return file;
      }
    }
  };
  for (int i = 0; i < 300; i++) {
    char szName[16];
    std::snprintf(szName, sizeof(szName), "L%03d.BMP", i);
    WriteBytes(m_dir / szName, frame(i));
  }
  // The cache's own two blocks, with no worker's block beside them.
  ScopedEnvironment noReadAhead(kszReadAheadVariable, "0");
  ASSERT_EQ(Open(m_dir / "L000.BMP", OF_READ), AVIERR_OK);
  IAVIStream* ps = Stream();
  Bytes format(2000), bits(64 * 3 * 48);
  auto read = [&](LONG lPos) {
    LONG cb = static_cast<LONG>(format.size());
    ASSERT_EQ(ps->ReadFormat(lPos, format.data(), &cb), AVIERR_OK) << lPos;
    ASSERT_EQ(ps->Read(lPos, 1, bits.data(), static_cast<LONG>(bits.size()), &cb, nullptr), AVIERR_OK) << lPos;
  };
  for (LONG i = 0; i < 3; i++) read(i);
  const long cBlocks = PlatformLiveBlocks();
  const LPVOID lpFormat = Object()->lpFormat, lpData = Object()->lpData;
  const DWORD cbFormatBuffer = Object()->cbFormatBuffer, cbDataBuffer = Object()->cbDataBuffer;
  const long cAllocs = PlatformCallCount(SVC_ALLOC);
  for (LONG i = 3; i < 300; i++) read(i);
  EXPECT_EQ(PlatformLiveBlocks(), cBlocks);
  EXPECT_EQ(PlatformCallCount(SVC_ALLOC), cAllocs);  // nothing allocated, nothing moved
  EXPECT_EQ(Object()->lpFormat, lpFormat);
  EXPECT_EQ(Object()->lpData, lpData);
  EXPECT_EQ(Object()->cbFormatBuffer, cbFormatBuffer);
  EXPECT_EQ(Object()->cbDataBuffer, cbDataBuffer);
  // The last frame (run-length, 8 + 299 % 37 = 10 wide) as stored.
  EXPECT_EQ(FrameHeader(Object())->biCompression, DWORD{1});
}

TEST_F(StreamTest, EveryOrderOfCallsOpensAFrameOnceAndAllocatesNothing) {
  ScopedEnvironment noReadAhead(kszReadAheadVariable, "0");
  OpenTen();
  IAVIStream* ps = Stream();
  Bytes format(1064), bits(120);
  LONG cb = 0;
  auto readFormat = [&](LONG lPos) {
    cb = static_cast<LONG>(format.size());
    return ps->ReadFormat(lPos, format.data(), &cb);
  };
  auto sizeQuery = [&](LONG lPos) { return ps->Read(lPos, 1, nullptr, 0, &cb, nullptr); };
  auto read = [&](LONG lPos) { return ps->Read(lPos, 1, bits.data(), 120, &cb, nullptr); };
  struct Row {
    const char* name;
    std::function<HRESULT(LONG)> first, second;
  } rows[] = {
      {"ReadFormat then Read", readFormat, read},
      {"a size query then Read", sizeQuery, read},
      {"Read twice", read, read},
  };
  LONG lPos = 1;
  for (const Row& r : rows) {
    // The blocks are already as large as any frame of the sequence needs.
    const long cOpens = PlatformFileOpens();
    const long cAllocs = PlatformCallCount(SVC_ALLOC);
    ASSERT_EQ(r.first(lPos), AVIERR_OK) << r.name;
    ASSERT_EQ(r.second(lPos), AVIERR_OK) << r.name;
    EXPECT_EQ(PlatformFileOpens(), cOpens + 1) << r.name;
    EXPECT_EQ(PlatformCallCount(SVC_ALLOC), cAllocs) << r.name;
    EXPECT_EQ(bits[0], BYTE(lPos)) << r.name;
    lPos++;
  }
}
