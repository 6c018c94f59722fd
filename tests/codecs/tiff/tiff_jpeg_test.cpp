// JPEG strips and tiles built here with the same libjpeg-turbo the reader
// uses: grey, YCbCr and RGB streams, whole or leaning on JPEGTables, read to
// the pixels the library itself decodes; and the streams that are refused,
// each with its reason, the bound on expansion among them.
#include <csetjmp>
#include <cstdio>
#include <random>

#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiffbuilder.h"
#include "frames/reason.h"
#include <jpeglib.h>

namespace {

// A w x h image of c components (1 grey, 3 colour) coded as the colour
// space says; progressive when asked.
Bytes EncodeJpeg(DWORD w, DWORD h, int c, J_COLOR_SPACE space, bool progressive, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes pixels(size_t{w} * h * c);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = BYTE(i * 7 / (c * 3) + gen() % 24);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long cb = 0;
  jpeg_mem_dest(&cinfo, &out, &cb);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = c;
  cinfo.in_color_space = c == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, space);
  // No JFIF or Adobe marker, as libtiff writes its streams.
  cinfo.write_JFIF_header = FALSE;
  cinfo.write_Adobe_marker = FALSE;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < h) {
    JSAMPROW row = pixels.data() + size_t{cinfo.next_scanline} * w * c;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes stream(out, out + cb);
  jpeg_destroy_compress(&cinfo);
  free(out);
  return stream;
}

// The library's own decode of a stream: rows of R, G, B (or grey).
Bytes DecodeJpeg(const Bytes& stream, J_COLOR_SPACE space) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, stream.data(), stream.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.jpeg_color_space = space;
  cinfo.out_color_space = space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  Bytes out(size_t{cinfo.output_width} * cinfo.output_height * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + size_t{cinfo.output_scanline} * cinfo.output_width * cinfo.output_components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// A stream split as libtiff writes it: the tables (SOI, DQT and DHT
// segments, EOI) for JPEGTables, and the image without them.
void SplitTables(const Bytes& stream, Bytes* tables, Bytes* image) {
  *tables = {0xFF, 0xD8};
  *image = {0xFF, 0xD8};
  size_t i = 2;
  while (i + 4 <= stream.size() && stream[i] == 0xFF && stream[i + 1] != 0xDA) {
    const size_t len = size_t{stream[i + 2]} << 8 | stream[i + 3];
    Bytes& to = stream[i + 1] == 0xDB || stream[i + 1] == 0xC4 ? *tables : *image;
    to.insert(to.end(), stream.begin() + long(i), stream.begin() + long(i + 2 + len));
    i += 2 + len;
  }
  tables->insert(tables->end(), {0xFF, 0xD9});
  image->insert(image->end(), stream.begin() + long(i), stream.end());
}

// A one-strip JPEG TIFF of the stream, w x h, photometric as given.
Bytes JpegTiff(const Bytes& strip, DWORD w, DWORD h, int c, DWORD photometric, const Bytes& tables = {},
               std::optional<DWORD> byteCount = std::nullopt) {
  TiffBuilder b(false);
  const DWORD at = b.Data(strip);
  const DWORD tablesAt = tables.empty() ? 0 : b.Data(tables);
  b.Long(256, {w}).Long(257, {h}).Short(258, std::vector<DWORD>(size_t(c), 8)).Short(259, {7});
  b.Short(262, {photometric}).Long(273, {at}).Short(277, {DWORD(c)}).Long(278, {h});
  b.Long(279, {byteCount.value_or(DWORD(strip.size()))});
  if (!tables.empty()) b.Raw(347, 7, DWORD(tables.size()), tablesAt);
  return b.Build();
}

// The frame's pixels as R, G, B rows, top first; grey repeated.
Bytes Expected(const Bytes& decoded, int c) {
  if (c == 3) return decoded;
  Bytes rgb;
  for (BYTE v : decoded) rgb.insert(rgb.end(), {v, v, v});
  return rgb;
}

struct JpegCase {
  const char* name;
  int components;
  J_COLOR_SPACE space;  // the stream's coding
  DWORD photometric;
  bool tables;  // the tables apart, in JPEGTables
};

const JpegCase kCases[] = {
    {"Grey", 1, JCS_GRAYSCALE, 1, false},
    {"GreyTables", 1, JCS_GRAYSCALE, 1, true},
    {"YCbCr", 3, JCS_YCbCr, 6, false},
    {"YCbCrTables", 3, JCS_YCbCr, 6, true},
    {"Rgb", 3, JCS_RGB, 2, true},
};

void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.name; }

class TiffJpegTest : public PlatformTest, public ::testing::WithParamInterface<JpegCase> {};

TEST_P(TiffJpegTest, ReadsAsTheLibraryDecodes) {
  const JpegCase& c = GetParam();
  const DWORD w = 37, h = 21;
  const Bytes stream = EncodeJpeg(w, h, c.components, c.space, false, 5);
  Bytes tables, image = stream;
  if (c.tables) SplitTables(stream, &tables, &image);
  TestFrame f;
  ASSERT_EQ(HexResult(ReadFromBytes(ReadTIFF, JpegTiff(image, w, h, c.components, c.photometric, tables), &f)),
            HexResult(AVIERR_OK));
  EXPECT_EQ(f.bi().biBitCount, c.components == 3 ? 24 : 8);
  EXPECT_EQ(FramePixelsRGB(&f), Expected(DecodeJpeg(stream, c.space), c.components));
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffJpegTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<JpegCase>& info) { return std::string(info.param.name); });

// Old-style JPEG as libtiff reads its common files: JPEGInterchangeFormat
// holds a whole stream of the image (StripOffsets, when there, are not
// consulted). Grey here, read as the library decodes it; YCbCr streams,
// whose colours libtiff makes itself, are read to tiff2rgba's pixels in the
// interop test.
Bytes OldStyleTiff(const Bytes& stream, DWORD w, DWORD h, int c, bool fLength, bool fStrips) {
  TiffBuilder b(false);
  const DWORD at = b.Data(stream);
  b.Short(256, {w}).Short(257, {h}).Short(258, std::vector<DWORD>(size_t(c), 8)).Short(259, {6});
  b.Short(262, {c == 3 ? 6u : 1u}).Short(277, {DWORD(c)});
  if (fStrips) b.Long(273, {at + 200}).Long(278, {h}).Long(279, {DWORD(stream.size()) - 200});
  b.Long(513, {at});
  if (fLength) b.Long(514, {DWORD(stream.size())});
  return b.Build();
}

using TiffJpegOldStyleTest = PlatformTest;

TEST_F(TiffJpegOldStyleTest, ReadsTheInterchangeStream) {
  for (int c : {1})
    for (bool fLength : {false, true})
      for (bool fStrips : {false, true}) {
        SCOPED_TRACE(std::to_string(c) + (fLength ? " length" : "") + (fStrips ? " strips" : ""));
        const J_COLOR_SPACE space = c == 3 ? JCS_YCbCr : JCS_GRAYSCALE;
        const Bytes stream = EncodeJpeg(29, 19, c, space, false, 9);
        TestFrame f;
        ASSERT_EQ(HexResult(ReadFromBytes(ReadTIFF, OldStyleTiff(stream, 29, 19, c, fLength, fStrips), &f)),
                  HexResult(AVIERR_OK));
        EXPECT_EQ(FramePixelsRGB(&f), Expected(DecodeJpeg(stream, space), c));
      }
}

TEST_F(TiffJpegOldStyleTest, WithoutInterchangeRefused) {
  const Bytes stream = EncodeJpeg(16, 16, 1, JCS_GRAYSCALE, false, 3);
  TiffBuilder b(false);
  const DWORD at = b.Data(stream);
  b.Short(256, {16}).Short(257, {16}).Short(258, {8}).Short(259, {6}).Short(262, {1}).Long(273, {at});
  b.Long(279, {DWORD(stream.size())});
  ClearFailReason();
  TestFrame f;
  EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, b.Build(), &f)), HexResult(AVIERR_BADFORMAT));
  EXPECT_STREQ(FailReason(), "TIFF compression 6 (old-style JPEG) without JPEGInterchangeFormat is not read");
}

using TiffJpegRefusalTest = PlatformTest;

// Every allocation, read and seek failing in turn: the JPEG tables' block,
// and the old-style stream's YCbCr blocks.
TEST_F(TiffJpegRefusalTest, FaultWalks) {
  const Bytes stream = EncodeJpeg(37, 21, 3, JCS_YCbCr, false, 5);
  Bytes tables, image;
  SplitTables(stream, &tables, &image);
  ExpectReadFaultWalks(JpegTiff(image, 37, 21, 3, 6, tables), m_cFiles, m_cBlocks);
  TiffBuilder b(false);
  const DWORD at = b.Data(stream);
  b.Short(256, {37}).Short(257, {21}).Short(258, {8, 8, 8}).Short(259, {6}).Short(262, {6}).Short(277, {3});
  b.Long(513, {at}).Long(514, {DWORD(stream.size())});
  ExpectReadFaultWalks(b.Build(), m_cFiles, m_cBlocks);
}

TEST_F(TiffJpegRefusalTest, Reasons) {
  const Bytes grey = EncodeJpeg(16, 16, 1, JCS_GRAYSCALE, false, 3);
  // Cut within its coded blocks.
  Bytes cut = EncodeJpeg(64, 64, 1, JCS_GRAYSCALE, false, 3);
  cut.resize(cut.size() - 200);
  Bytes damaged = grey;
  for (size_t i = 2; i < 40; i++) damaged[i] = 0x55;
  struct Refusal {
    const char* name;
    Bytes file;
    HRESULT hr;
    const char* reason;
  };
  const Refusal refusals[] = {
      {"Progressive", JpegTiff(EncodeJpeg(16, 16, 1, JCS_GRAYSCALE, true, 3), 16, 16, 1, 1), AVIERR_BADFORMAT,
       "TIFF JPEG chunk is progressive, which is not read (baseline and extended Huffman)"},
      {"SizeDiffers", JpegTiff(grey, 16, 8, 1, 1), AVIERR_BADFORMAT,
       "TIFF JPEG chunk is 16 x 16 pixels of 1 components where the directory has 16 x 8 of 1"},
      {"ComponentsDiffer", JpegTiff(grey, 16, 16, 3, 6), AVIERR_BADFORMAT,
       "TIFF JPEG chunk is 16 x 16 pixels of 1 components where the directory has 16 x 16 of 3"},
      {"CutShort", JpegTiff(cut, 64, 64, 1, 1), AVIERR_FILEREAD, "TIFF JPEG data ends before the chunk's last row"},
      {"Damaged", JpegTiff(damaged, 16, 16, 1, 1), AVIERR_BADFORMAT, "TIFF JPEG data is damaged: "},
      {"Photometric0", JpegTiff(grey, 16, 16, 1, 0), AVIERR_BADFORMAT,
       "TIFF JPEG of PhotometricInterpretation 0 with 1 samples is not read"},
      // 768 bytes of rows per byte at most: 16 x 16 grey from a third of a
      // byte's worth is refused before anything is decoded or allocated.
      {"BeyondTheBound", JpegTiff(grey, 16, 1000, 1, 1, {}, 20), AVIERR_FILEREAD, ""},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    ClearFailReason();
    TestFrame f;
    EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, r.file, &f)), HexResult(r.hr));
    EXPECT_EQ(std::string(FailReason()).substr(0, std::strlen(r.reason)), r.reason);
  }
}

// At the bound exactly the chunk's rows are allowed (and then decoded as
// far as the bytes go); one row more is refused before decoding.
TEST_F(TiffJpegRefusalTest, BoundIs768BytesPerByte) {
  const Bytes grey = EncodeJpeg(16, 16, 1, JCS_GRAYSCALE, false, 3);
  TestFrame f;
  // 16-pixel rows, 10 bytes: 7680 bytes of rows, 480 rows, reach; 481 do not.
  EXPECT_NE(HexResult(ReadFromBytes(ReadTIFF, JpegTiff(grey, 16, 480, 1, 1, {}, 10), &f)), HexResult(AVIERR_FILEREAD));
  ClearFailReason();
  EXPECT_EQ(HexResult(ReadFromBytes(ReadTIFF, JpegTiff(grey, 16, 481, 1, 1, {}, 10), &f)), HexResult(AVIERR_FILEREAD));
  EXPECT_STREQ(FailReason(), "TIFF file is cut short: strip 0 of 10 bytes cannot hold its 481 rows");
}

}  // namespace
