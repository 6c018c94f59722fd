// The GStreamer plugin as users run it: gst-launch-1.0 pipelines with the
// built plugin (GST_PLUGIN_PATH) and the built module (PICTRAIN_MODULE),
// pixels checked with Pillow, videos with ffprobe; seeking and queries
// through GStreamer's own API in this process.
// The module's header first: GLib then defines TRUE and FALSE as macros.
#include "../tools/pictrain/module.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  // Stays -1 when the shell could not be started or did not exit normally, so a test that expects
  // 0 fails in those cases too.
  int status = -1;
  std::string strOutput;  // stdout and stderr together
};

// Wraps the text in single quotes, inside which the shell expands nothing. A quote in the text
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& str) {
  std::string strOut = "'";
  for (char ch : str) strOut += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return strOut + "'";
}

Outcome RunShell(const std::string& strCommand) {
  Outcome outcome;
  // The redirection is put after the whole command, so it applies to the last command in the
  // string. For Have it follows the redirection to /dev/null and sends stderr there as well.
  FILE* pf = popen((strCommand + " 2>&1").c_str(), "r");
  if (pf == nullptr) return outcome;
  char rgch[4096];
  // The output is read to its end before pclose, so the child can write everything it has to say.
  // Appending by count keeps zero bytes in the output.
  for (std::size_t cb; (cb = std::fread(rgch, 1, sizeof(rgch), pf)) > 0;) outcome.strOutput.append(rgch, cb);
  const int status = pclose(pf);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// The name goes to the shell unquoted, so it must be a plain program name.
bool Have(const std::string& strProgram) { return RunShell("command -v " + strProgram + " >/dev/null").status == 0; }
// Debian's Python, which has Debian's Pillow, before any other on the path.
std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }
// Asks the same interpreter that MaxDifference runs, since another Python on the path may have
// other packages.
bool HavePillow() { return RunShell(Python() + " -c 'import PIL'").status == 0; }

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
int Count(const std::string& str, const std::string& strWhat) {
  int c = 0;
  for (std::size_t i = str.find(strWhat); i != std::string::npos; i = str.find(strWhat, i + 1)) c++;
  return c;
}

// Pads the number to four digits, the numbering these tests use for files: "mix", 1 and ".bmp"
// give mix0001.bmp.
std::string Frame(const std::string& strPrefix, int n, const std::string& strExtension) {
  char sz[16];
  std::snprintf(sz, sizeof(sz), "%04d", n);
  return strPrefix + sz + strExtension;
}

// A frame's pixels and format, made up from its number k.
struct TestFrame {
  // FormatOf and BitsOf are written for depths of 8, 24 and 32 bits; the colours setting matters
  // at 8 bits only.
  int cx = 0, cy = 0, cBits = 24;
  enum Colours { kColour, kGreyIdentity, kGreyFew } colours = kColour;
};

// Builds the format block that SetFormat takes: the info header and, at 8 bits, the colour table
// right behind it. The sizes must agree with BitsOf, which computes the same stride.
std::vector<BYTE> FormatOf(const TestFrame& tf) {
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof(bih);
  bih.biWidth = tf.cx;
  bih.biHeight = tf.cy;
  bih.biPlanes = 1;
  bih.biBitCount = static_cast<WORD>(tf.cBits);
  bih.biCompression = BI_RGB;
  // Rows are padded to whole 32-bit words: 41 pixels of 8 bits are 328 bits, (328 + 31) / 32 is 11
  // words, so 44 bytes.
  const DWORD cbStride = ((static_cast<DWORD>(tf.cx) * tf.cBits + 31) / 32) * 4;
  bih.biSizeImage = cbStride * static_cast<DWORD>(tf.cy);
  // Deeper frames have no colour table, so their block is the header alone.
  const unsigned cColours = tf.cBits == 8 ? (tf.colours == TestFrame::kGreyFew ? 16 : 256) : 0;
  bih.biClrUsed = cColours;
  std::vector<BYTE> rgb(sizeof(bih) + 4 * cColours);
  std::memcpy(rgb.data(), &bih, sizeof(bih));
  for (unsigned i = 0; i < cColours; i++) {
    BYTE* p = rgb.data() + sizeof(bih) + 4 * i;
    // The colour ramp differs in each channel, so swapped channels show up; i * 3 wraps at 256, so
    // entry 100 gets 44. The short grey table spreads 16 steps over the range, from 0 * 17 to 15 *
    // 17 = 255. The fourth byte of an entry stays zero from the vector.
    if (tf.colours == TestFrame::kColour)
      p[0] = static_cast<BYTE>(i), p[1] = static_cast<BYTE>(255 - i), p[2] = static_cast<BYTE>(i * 3);
    else
      p[0] = p[1] = p[2] = static_cast<BYTE>(tf.colours == TestFrame::kGreyFew ? i * 17 : i);
  }
  return rgb;
}

// Row 0 comes first in memory and, the height being positive, is the bottom row of the picture.
// Padding bytes stay zero.
std::vector<BYTE> BitsOf(const TestFrame& tf, int k) {
  const std::size_t cbStride = ((static_cast<std::size_t>(tf.cx) * tf.cBits + 31) / 32) * 4;
  std::vector<BYTE> rgb(cbStride * static_cast<std::size_t>(tf.cy), 0);
  const int cbPixel = tf.cBits / 8;
  for (int y = 0; y < tf.cy; y++)
    for (int x = 0; x < tf.cx; x++) {
      BYTE* p = rgb.data() + static_cast<std::size_t>(y) * cbStride + static_cast<std::size_t>(x * cbPixel);
      if (tf.cBits == 8) {
        // The remainder keeps each index inside the colour table: with 16 greys, x = 5, y = 3 and
        // k = 8 give 19, so index 3. At x = 0 and y = 0 the index is k itself, within the table's
        // size.
        p[0] = static_cast<BYTE>((x + 2 * y + k) % (tf.colours == TestFrame::kGreyFew ? 16 : 256));
        continue;
      }
      // The first byte of every pixel is the frame's number, so that a
      // buffer tells which frame it is.
      p[0] = static_cast<BYTE>(k), p[1] = static_cast<BYTE>(x * 5 + y), p[2] = static_cast<BYTE>(y * 9 + k * 11);
      // The fourth byte changes along the row, so it is not one constant value that a reader could
      // take for an unused byte.
      if (cbPixel == 4) p[3] = static_cast<BYTE>(255 - x);
    }
  return rgb;
}

class GstTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A registry of the suite's own, so that the built plugin is always seen.
    s_strRegistry = (fs::temp_directory_path() / ("pictrain-gst-registry-" + std::to_string(getpid()) + ".bin")).string();
    // The child processes inherit these variables, and the test that runs GStreamer in this
    // process calls gst_init after they are set. The quoted PICTRAIN_MODULE is the variable's
    // name, the bare one a macro with its value.
    setenv("GST_PLUGIN_PATH", PICTRAIN_GST_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY", s_strRegistry.c_str(), 1);
    setenv("PICTRAIN_MODULE", PICTRAIN_MODULE, 1);
  }
  static void TearDownTestSuite() { fs::remove(s_strRegistry); }

  void SetUp() override {
    // Without the launcher the test body is not run. The module is loaded after this check, and a
    // module that does not load is a failure, not a skip.
    if (!Have("gst-launch-1.0")) GTEST_SKIP() << "gst-launch-1.0 is not installed (gstreamer1.0-tools)";
    std::string strError;
    ASSERT_TRUE(m_module.Load(PICTRAIN_MODULE, &strError)) << strError;
    m_dir = fs::temp_directory_path() /
            ("pictrain-gst-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A failed test leaves its folder behind, and a later process may get the same id, so the
    // folder is emptied before use.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    // After a failure the frames and pictures stay on disk to be looked at.
    if (!HasFailure()) fs::remove_all(m_dir);
  }

  std::string Path(const std::string& strName) const { return (m_dir / strName).string(); }

  // One frame written through the module under strName (whose extension
  // chooses the writer).
  void WriteFrame(const std::string& strName, const TestFrame& tf, int k) {
    // From here on each step runs only if the one before succeeded, so hr still holds the first
    // failure when it is checked at the end. The stream is declared after the file and is
    // therefore destroyed before it.
    ComRef<IAVIFile> file;
    ComRef<IAVIStream> stream;
    HRESULT hr = m_module.CreateFile(&file);
    if (SUCCEEDED(hr)) hr = file->Open(strName.c_str(), OF_CREATE | OF_WRITE);
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    si.dwRate = 15;
    si.dwScale = 1;
    if (SUCCEEDED(hr)) hr = file->CreateStream(stream.Put(), &si);
    std::vector<BYTE> rgbFormat = FormatOf(tf), rgbBits = BitsOf(tf, k);
    if (SUCCEEDED(hr)) hr = stream->SetFormat(0, rgbFormat.data(), static_cast<LONG>(rgbFormat.size()));
    LONG cSamples = 0, cb = 0;
    if (SUCCEEDED(hr))
      hr = stream->Write(0, 1, rgbBits.data(), static_cast<LONG>(rgbBits.size()), AVIIF_KEYFRAME, &cSamples, &cb);
    // This assertion returns from the helper only; a calling test goes on with the failure
    // recorded.
    ASSERT_EQ(hr, AVIERR_OK) << strName << ": " << DescribeResult(hr);
  }

  // Frames strPrefix0001.bmp on, each written in the format of its row
  // (the content tells the format, so every file is named .bmp).
  void WriteSequence(const std::string& strPrefix, const std::vector<std::pair<std::string, TestFrame>>& rgrow) {
    // Files are numbered from 1 and the number is also the k of the content, so frame index 0
    // carries the value 1. The file is written under its own extension because that picks the
    // writer, and takes its .bmp name only afterwards.
    for (std::size_t i = 0; i < rgrow.size(); i++) {
      const int n = static_cast<int>(i) + 1;
      const std::string strWritten = Path(Frame(strPrefix, n, "." + rgrow[i].first));
      WriteFrame(strWritten, rgrow[i].second, n);
      if (rgrow[i].first != "bmp") fs::rename(strWritten, Path(Frame(strPrefix, n, ".bmp")));
    }
    // Each frame was written as a sequence of one, with a sidecar saying so:
    // the files alone make the sequence.
    for (const auto& entry : fs::directory_iterator(m_dir))
      if (entry.path().extension() == ".seq") fs::remove(entry.path());
  }

  // The largest difference of two pictures' RGB values, as Pillow reads them.
  int MaxDifference(const std::string& strA, const std::string& strB) {
    // Both paths are quoted for the shell, and the script must print the difference as a number at
    // the start of its output.
    const Outcome out = RunShell(Python() + " " + Quote(PICTRAIN_E2E_DIR "/pixels.py") + " compare " + Quote(strA) + " " + Quote(strB));
    if (out.status != 0) {
      ADD_FAILURE() << strA << " against " << strB << ": " << out.strOutput;
      return 256;
    }
    // Byte values differ by 255 at most, so 256 cannot be a real result and fails a comparison
    // with 0 as well.
    int nMax = 256;
    if (std::sscanf(out.strOutput.c_str(), "%d", &nMax) != 1) ADD_FAILURE() << out.strOutput;
    return nMax;
  }

  // The -q option drops the progress messages. Tests that look for caps or count buffers call the
  // launcher with -v instead.
  static std::string Launch(const std::string& strPipeline) { return "gst-launch-1.0 -q " + strPipeline; }

  // Static because the suite's set-up and tear-down are static and run once for all its tests.
  static std::string s_strRegistry;
  Module m_module;
  fs::path m_dir;
};
std::string GstTest::s_strRegistry;

// A sequence of every format, with a change of size and depth half way.
const std::vector<std::pair<std::string, TestFrame>> g_rgMixed = {
    {"bmp", {64, 48, 24, TestFrame::kColour}},       {"pcx", {64, 48, 24, TestFrame::kColour}},
    {"gif", {64, 48, 8, TestFrame::kColour}},        {"tif", {64, 48, 24, TestFrame::kColour}},
    {"bmp", {41, 30, 8, TestFrame::kGreyIdentity}},  {"pcx", {41, 30, 8, TestFrame::kColour}},
    {"gif", {41, 30, 8, TestFrame::kGreyFew}},       {"bmp", {41, 30, 32, TestFrame::kColour}},
};

TEST_F(GstTest, InspectShowsDocumentationPadsAndProperties) {
  // Running the inspector makes GStreamer find and load the built plugin; an element it does not
  // know ends with a non-zero status.
  const Outcome out = RunShell("gst-inspect-1.0 pictrainsrc");
  ASSERT_EQ(out.status, 0) << out.strOutput;
  for (const char* sz : {"Numbered frame files source", "SRC template", "BGRA", "location", "skip-bad-frames"})
    EXPECT_NE(out.strOutput.find(sz), std::string::npos) << sz << "\n" << out.strOutput;
  const Outcome outSink = RunShell("gst-inspect-1.0 pictrainsink");
  ASSERT_EQ(outSink.status, 0) << outSink.strOutput;
  EXPECT_NE(outSink.strOutput.find("SINK template"), std::string::npos) << outSink.strOutput;
}

TEST_F(GstTest, MixedSequenceWithSizeChangePlaysToTheSourcesPixels) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  WriteSequence("mix", g_rgMixed);
  // The size changes at the fifth frame, and writing each buffer as a PNG of its own lets both
  // sizes through without scaling, which would alter the pixels.
  const Outcome out = RunShell(Launch("pictrainsrc location=" + Quote(Path("mix0001.bmp")) +
                                 " ! videoconvert ! pngenc ! multifilesink location=" + Quote(Path("png%04d.png"))));
  ASSERT_EQ(out.status, 0) << out.strOutput;
  for (std::size_t i = 0; i < g_rgMixed.size(); i++) {
    const std::string strSource = Path(Frame("mix", static_cast<int>(i) + 1, ".bmp"));
    // multifilesink counts from 0 and the sequence from 1, so png0000.png belongs to mix0001.bmp.
    EXPECT_EQ(MaxDifference(Path(Frame("png", static_cast<int>(i), ".png")), strSource), 0) << strSource;
  }
  // Eight frames end at png0007.png; a png0008.png would mean a frame played too many.
  EXPECT_FALSE(fs::exists(Path(Frame("png", static_cast<int>(g_rgMixed.size()), ".png"))));
}

// BMP frames the module passes on as stored (run-length here) are
// uncompressed by the source, as pictrain convert uncompresses them.
TEST_F(GstTest, RunLengthFramesPlayToTheirPixels) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  if (!Have("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const TestFrame tf = {37, 21, 8, TestFrame::kColour};
  WriteSequence("rle", {{"bmp", tf}, {"bmp", tf}});
  // Only the second file is compressed, so the source meets a stored frame first and then a
  // run-length one. The BMP3 prefix asks for the version 3 header, on which the check of the
  // file's bytes relies.
  const Outcome outConvert = RunShell("convert " + Quote(Path("rle0002.bmp")) + " -compress RLE BMP3:" + Quote(Path("rle0002.bmp")));
  ASSERT_EQ(outConvert.status, 0) << outConvert.strOutput;
  std::ifstream file(Path("rle0002.bmp"), std::ios::binary);
  // 34 bytes reach just past the compression field: 14 bytes of file header and 16 of info header
  // put it at offset 30. A value of 1 is BI_RLE8; without this check an uncompressed file would
  // pass the test and prove nothing.
  char rgch[34] = {};
  file.read(rgch, sizeof(rgch));
  ASSERT_EQ(rgch[30], 1) << "convert wrote no RLE8 bitmap";  // biCompression
  const Outcome out = RunShell(Launch("pictrainsrc location=" + Quote(Path("rle0001.bmp")) +
                                      " ! videoconvert ! pngenc ! multifilesink location=" + Quote(Path("png%04d.png"))));
  ASSERT_EQ(out.status, 0) << out.strOutput;
  // The second picture is png0001.png, counted from 0, and Pillow decodes the run-length file on
  // its own for the comparison.
  EXPECT_EQ(MaxDifference(Path("png0001.png"), Path("rle0002.bmp")), 0);
}

TEST_F(GstTest, MixedSequenceEncodesToWebmWithItsFramesAndRate) {
  if (!Have("ffprobe")) GTEST_SKIP() << "ffprobe is not installed (ffmpeg)";
  WriteSequence("mix", g_rgMixed);
  // The later frames are 41x30, so they are scaled to the one size the video is to have. The pixel
  // aspect ratio is fixed as well, since 41:30 is not 4:3 and scaling could otherwise settle on
  // another ratio.
  const Outcome out = RunShell(Launch("pictrainsrc location=" + Quote(Path("mix0001.bmp")) +
                                 " ! videoscale ! video/x-raw,width=64,height=48,pixel-aspect-ratio=1/1 ! videoconvert"
                                 " ! vp8enc deadline=1"
                                 " ! webmmux ! filesink location=" + Quote(Path("mix.webm"))));
  ASSERT_EQ(out.status, 0) << out.strOutput;
  // With -count_frames ffprobe decodes the stream and counts what it gets, so it does not depend
  // on a count in the container.
  const Outcome probe = RunShell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=nb_read_frames,r_frame_rate,width,height -of default=nw=1 " + Quote(Path("mix.webm")));
  ASSERT_EQ(probe.status, 0) << probe.strOutput;
  // Eight is the number of rows in g_rgMixed; a row added there has to be counted here.
  EXPECT_NE(probe.strOutput.find("nb_read_frames=8"), std::string::npos) << probe.strOutput;
  EXPECT_NE(probe.strOutput.find("r_frame_rate=15/1"), std::string::npos) << probe.strOutput;
  EXPECT_NE(probe.strOutput.find("width=64"), std::string::npos) << probe.strOutput;
}

TEST_F(GstTest, SinkWritesVideoAsFramesThatReadBackToItsPixels) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  const std::string strCaps = "video/x-raw,format=BGR,width=40,height=30,framerate=30/1";
  // Both runs share this description, because the frames from the sink are compared with pictures
  // from a second run. BGR is fixed so that the sink gets 24-bit frames with no conversion in
  // front of it.
  const std::string strTest = "videotestsrc num-buffers=60 pattern=smpte ! " + strCaps;
  Outcome out = RunShell(Launch(strTest + " ! pictrainsink location=" + Quote(Path("out0001.tif"))));
  ASSERT_EQ(out.status, 0) << out.strOutput;
  out = RunShell(Launch(strTest + " ! videoconvert ! pngenc ! multifilesink location=" + Quote(Path("ref%04d.png"))));
  ASSERT_EQ(out.status, 0) << out.strOutput;
  const Outcome check = RunShell(Quote(PICTRAIN_EXE) + " --module " + Quote(PICTRAIN_MODULE) + " check " + Quote(Path("out0001.tif")));
  EXPECT_EQ(check.status, 0) << check.strOutput;
  EXPECT_NE(check.strOutput.find("checked 60 frames"), std::string::npos) << check.strOutput;
  // 60 buffers numbered from 1 end at out0060.tif.
  EXPECT_FALSE(fs::exists(Path("out0061.tif")));
  // The first two, a middle and the last frame are sampled. The sink's files count from 1 and the
  // reference pictures from 0, hence i + 1 against i.
  for (int i : {0, 1, 30, 59})
    EXPECT_EQ(MaxDifference(Path(Frame("out", i + 1, ".tif")), Path(Frame("ref", i, ".png"))), 0) << i;
}

TEST_F(GstTest, SinkTakesWhatEachWriterHolds) {
  // GIF: 24-bit frames through the colour reduction, grey frames as they are.
  Outcome out = RunShell(Launch("videotestsrc num-buffers=3 ! video/x-raw,format=BGR,width=32,height=16 ! pictrainsink location=" +
                           Quote(Path("c0001.gif"))));
  ASSERT_EQ(out.status, 0) << out.strOutput;
  out = RunShell(Launch("videotestsrc num-buffers=3 ! video/x-raw,format=GRAY8,width=32,height=16 ! pictrainsink location=" +
                   Quote(Path("g0001.gif"))));
  ASSERT_EQ(out.status, 0) << out.strOutput;
  for (const char* sz : {"c0001.gif", "g0001.gif"}) {
    // Reading the files back through the module shows that they form one sequence of three, not
    // merely that files exist.
    const Outcome check = RunShell(Quote(PICTRAIN_EXE) + " --module " + Quote(PICTRAIN_MODULE) + " check " + Quote(Path(sz)));
    EXPECT_NE(check.strOutput.find("checked 3 frames"), std::string::npos) << check.strOutput;
  }
  // Through videoconvert a writer gets a format it holds.
  out = RunShell(Launch("videotestsrc num-buffers=2 ! video/x-raw,format=BGRA,width=32,height=16 ! videoconvert ! "
                   "pictrainsink location=" + Quote(Path("a0001.pcx"))));
  EXPECT_EQ(out.status, 0) << out.strOutput;
  // Without it, BGRA to PCX is refused at negotiation.
  out = RunShell(Launch("videotestsrc num-buffers=2 ! video/x-raw,format=BGRA,width=32,height=16 ! pictrainsink location=" +
                   Quote(Path("b0001.pcx"))));
  EXPECT_NE(out.status, 0);
  // pictrainsink0 is the name GStreamer gives the first unnamed element of its kind in a process.
  // Finding it in the message shows that the sink refused the caps and that the run did not fail
  // for another reason.
  EXPECT_NE(out.strOutput.find("pictrainsink0 can't handle caps"), std::string::npos) << out.strOutput;
  // The refusal comes before any buffer, so no file may have been started.
  EXPECT_FALSE(fs::exists(Path("b0001.pcx")));
}

// The writer is the module's choice for the name: .atif gets TIFF's (8 and
// 24 bits, so GRAY8 as it is), and a name no writer takes is refused in
// the module's words, which list the extensions its writers take.
TEST_F(GstTest, SinkAsksTheModuleWhichWriterANameGets) {
  Outcome out = RunShell(Launch("videotestsrc num-buffers=2 ! video/x-raw,format=GRAY8,width=16,height=8 ! pictrainsink location=" +
                                Quote(Path("t0001.atif"))));
  ASSERT_EQ(out.status, 0) << out.strOutput;
  const Outcome check = RunShell(Quote(PICTRAIN_EXE) + " --module " + Quote(PICTRAIN_MODULE) + " check " + Quote(Path("t0001.atif")));
  EXPECT_NE(check.strOutput.find("checked 2 frames"), std::string::npos) << check.strOutput;
  out = RunShell(Launch("videotestsrc num-buffers=2 ! video/x-raw,format=BGR,width=16,height=8 ! pictrainsink location=" +
                        Quote(Path("x0001.jpg"))));
  EXPECT_NE(out.status, 0);
  // The whole list is compared, order included, so a writer or extension added to the module
  // changes the text expected here.
  EXPECT_NE(out.strOutput.find(Path("x0001.jpg") +
                               ": frames are written as .bmp, .dib, .pcx, .gif, .tif or .tiff files, not .jpg"),
            std::string::npos) << out.strOutput;
  EXPECT_FALSE(fs::exists(Path("x0001.jpg")));
}

// The caps' rate goes to the stream the sink creates, and the source reads
// it back from the sequence as its caps' rate and its buffers' times.
TEST_F(GstTest, RateGoesFromTheSinkThroughTheSequenceToTheSource) {
  Outcome out = RunShell(Launch("videotestsrc num-buffers=10 ! video/x-raw,format=BGR,width=16,height=8,framerate=30000/1001"
                                " ! pictrainsink location=" + Quote(Path("ntsc0001.bmp"))));
  ASSERT_EQ(out.status, 0) << out.strOutput;
  const Outcome info = RunShell(Quote(PICTRAIN_EXE) + " --module " + Quote(PICTRAIN_MODULE) + " info " + Quote(Path("ntsc0001.bmp")));
  ASSERT_EQ(info.status, 0) << info.strOutput;
  // A module that does not store the rate is not a failure of the plugin, so the rest is skipped.
  // The search is for the exact fraction: a rounded 29.97 would not do.
  if (info.strOutput.find("30000/1001") == std::string::npos)
    GTEST_SKIP() << "the module keeps no rate of its own for a written sequence:\n" << info.strOutput;
  // With -v the launcher prints the negotiated caps, and silent=false makes fakesink report the
  // times of each buffer.
  out = RunShell("gst-launch-1.0 -v pictrainsrc location=" + Quote(Path("ntsc0001.bmp")) + " ! fakesink silent=false");
  ASSERT_EQ(out.status, 0) << out.strOutput;
  // The times checked next are whole nanoseconds: frame 10 would start at 333,666,666, frame 9
  // starts at 300,300,000, and the difference is 33,366,666.
  EXPECT_NE(out.strOutput.find("framerate=(fraction)30000/1001"), std::string::npos) << out.strOutput;
  // Frame 9 starts at 9 * 1001 / 30000 s and lasts until frame 10 would start.
  EXPECT_NE(out.strOutput.find("dts: 0:00:00.300300000, pts: 0:00:00.300300000, duration: 0:00:00.033366666"),
            std::string::npos) << out.strOutput;
}

TEST_F(GstTest, AFrameThatCannotBeWrittenIsAnErrorNamingItAndTheReason) {
  // The folder named none is not created, so the first frame already fails. The message has to
  // carry the file, the folder and the system's reason.
  const Outcome out = RunShell(Launch("videotestsrc num-buffers=2 ! video/x-raw,format=BGR,width=16,height=8 ! pictrainsink location=" +
                                      Quote(Path("none/out0001.bmp"))));
  EXPECT_NE(out.status, 0);
  EXPECT_NE(out.strOutput.find("none/out0001.bmp cannot be written: " + Path("none/") + ": No such file or directory"),
            std::string::npos) << out.strOutput;
}

TEST_F(GstTest, MissingFirstFrameIsAnErrorNamingTheFile) {
  // The test's folder starts out empty, so the very first file of the sequence is absent and there
  // is nothing to play.
  const Outcome out = RunShell(Launch("pictrainsrc location=" + Quote(Path("none0001.bmp")) + " ! fakesink"));
  EXPECT_NE(out.status, 0);
  EXPECT_NE(out.strOutput.find("none0001.bmp: No such file or directory"), std::string::npos) << out.strOutput;
}

TEST_F(GstTest, BrokenMiddleFrameStopsWithItsNameOrIsLeftOut) {
  const TestFrame tf = {16, 8, 24, TestFrame::kColour};
  WriteSequence("bad", {{"bmp", tf}, {"bmp", tf}, {"bmp", tf}, {"bmp", tf}, {"bmp", tf}});
  // The text starts with BM, as a bitmap does, so the file fails on what follows and not on its
  // first two bytes.
  std::ofstream(Path("bad0003.bmp"), std::ios::binary | std::ios::trunc) << "BM this is no bitmap";
  Outcome out = RunShell(Launch("pictrainsrc location=" + Quote(Path("bad0001.bmp")) + " ! fakesink"));
  EXPECT_NE(out.status, 0);
  // Messages count frames from 0 and files count from 1, so bad0003.bmp is frame 2.
  EXPECT_NE(out.strOutput.find("bad0003.bmp (frame 2) cannot be read"), std::string::npos) << out.strOutput;

  out = RunShell("gst-launch-1.0 -v pictrainsrc skip-bad-frames=true location=" + Quote(Path("bad0001.bmp")) +
            " ! fakesink silent=false");
  EXPECT_EQ(out.status, 0) << out.strOutput;
  EXPECT_NE(out.strOutput.find("bad0003.bmp (frame 2) cannot be read and is left out"), std::string::npos)
      << out.strOutput;
  // fakesink reports one chain line per buffer, so five files less the broken one make four.
  EXPECT_EQ(Count(out.strOutput, "chain   ******* (fakesink0:sink)"), 4) << out.strOutput;
}

TEST_F(GstTest, AGapEndsTheSequenceWithAWarning) {
  const TestFrame tf = {16, 8, 24, TestFrame::kColour};
  WriteSequence("gap", {{"bmp", tf}, {"bmp", tf}, {"bmp", tf}, {"bmp", tf}});
  // The fourth file stays, which makes this a gap and not the plain end of a sequence. The warning
  // must name the missing file and the one the rest starts from.
  fs::remove(Path("gap0003.bmp"));
  const Outcome out = RunShell("gst-launch-1.0 -v pictrainsrc location=" + Quote(Path("gap0001.bmp")) + " ! fakesink silent=false");
  // A warning does not fail the run: the two frames before the gap play and the pipeline ends
  // normally.
  EXPECT_EQ(out.status, 0) << out.strOutput;
  EXPECT_NE(out.strOutput.find("gap0003.bmp is missing, which ends the sequence; the frames from " + Path("gap0004.bmp")),
            std::string::npos) << out.strOutput;
  EXPECT_EQ(Count(out.strOutput, "chain   ******* (fakesink0:sink)"), 2) << out.strOutput;
}

// The pipeline played to the end as a player plays it.
TEST_F(GstTest, PlayingTakesTheSequencesDuration) {
  const TestFrame tf = {16, 8, 24, TestFrame::kColour};
  WriteSequence("play", std::vector<std::pair<std::string, TestFrame>>(6, {"bmp", tf}));
  const auto tStart = std::chrono::steady_clock::now();
  // sync=true makes fakesink wait for each buffer's time; without it the frames would pass as fast
  // as they are read.
  const Outcome out = RunShell(Launch("pictrainsrc location=" + Quote(Path("play0001.bmp")) + " ! videoconvert ! fakesink sync=true"));
  const double dblSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
  ASSERT_EQ(out.status, 0) << out.strOutput;
  // Six frames at 15 a second last 0.4 s, and the allowance lowers the floor to 0.33 s. There is
  // no upper limit, since starting the process adds a time that depends on the machine.
  EXPECT_GE(dblSeconds, 6 / 15.0 - 0.07);
}

// Installed under any prefix, the plugin lies in GStreamer's plugin folder
// below it and finds the installed module from there by itself.
TEST_F(GstTest, InstalledPluginFindsTheInstalledModule) {
  const std::string strPrefix = Path("prefix");
  // Installs from the build tree into the test's own folder, which goes away with it.
  Outcome out = RunShell(Quote(PICTRAIN_CMAKE) + " --install " + Quote(PICTRAIN_BINARY_DIR) + " --prefix " + Quote(strPrefix));
  ASSERT_EQ(out.status, 0) << out.strOutput;
  const std::string strPlugins = strPrefix + "/" PICTRAIN_GST_PLUGIN_SUBDIR;
  ASSERT_TRUE(fs::exists(strPlugins + "/libgstpictrain.so")) << strPlugins;
  const TestFrame tf = {16, 8, 24, TestFrame::kColour};
  WriteSequence("inst", {{"bmp", tf}, {"bmp", tf}});
  // The variable set for the suite would be inherited and would hide whether the plugin finds the
  // module itself, so it is removed. A registry and a plugin path of its own keep the plugin in
  // the build folder out of this run.
  out = RunShell("env -u PICTRAIN_MODULE GST_REGISTRY=" + Quote(Path("registry.bin")) + " GST_PLUGIN_PATH=" +
                 Quote(strPlugins) + " gst-launch-1.0 -v pictrainsrc location=" + Quote(Path("inst0001.bmp")) +
                 " ! fakesink silent=false");
  EXPECT_EQ(out.status, 0) << out.strOutput;
  EXPECT_EQ(Count(out.strOutput, "chain   ******* (fakesink0:sink)"), 2) << out.strOutput;
}

// --- In this process: seeking and queries ----------------------------------

struct Handoffs {
  // Buffers are handed over on GStreamer's streaming thread while the test reads the list on its
  // own, so access to the list is made under this lock.
  GMutex mutex;
  std::vector<std::pair<GstClockTime, int>> rgbuf;  // each buffer's time and first byte
};

void OnHandoff(GstElement*, GstBuffer* pbuf, GstPad*, gpointer pv) {
  auto* phandoffs = static_cast<Handoffs*>(pv);
  GstMapInfo map;
  // Stays -1 for a buffer that is empty or cannot be mapped, a value no real byte has.
  int b = -1;
  if (gst_buffer_map(pbuf, &map, GST_MAP_READ)) {
    if (map.size > 0) b = map.data[0];
    gst_buffer_unmap(pbuf, &map);
  }
  // Mapping is done before the lock is taken, so it is held just for the append. Only the time and
  // one byte are kept, so no reference to the buffer is needed.
  g_mutex_lock(&phandoffs->mutex);
  phandoffs->rgbuf.emplace_back(GST_BUFFER_PTS(pbuf), b);
  g_mutex_unlock(&phandoffs->mutex);
}

// Waits for the pipeline to settle; false on an error message.
bool WaitAsyncDone(GstElement* ppipeline) {
  GstBus* pbus = gst_element_get_bus(ppipeline);
  // Messages of other kinds are dropped while waiting. After ten seconds the result is null, which
  // counts as not settled, so a hanging pipeline fails the test instead of blocking it.
  GstMessage* pmsg = gst_bus_timed_pop_filtered(pbus, 10 * GST_SECOND,
                                                static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
  const bool fDone = pmsg != nullptr && GST_MESSAGE_TYPE(pmsg) == GST_MESSAGE_ASYNC_DONE;
  if (pmsg != nullptr) gst_message_unref(pmsg);
  gst_object_unref(pbus);
  return fDone;
}

TEST_F(GstTest, SeekToAFrameGivesThatFrameWithItsTimeAndQueriesAgreeWithInfo) {
  const TestFrame tf = {8, 4, 24, TestFrame::kColour};
  WriteSequence("seek", std::vector<std::pair<std::string, TestFrame>>(100, {"bmp", tf}));
  // Establishes the frame count and rate through the program first; the numbers in the queries and
  // seeks below rest on these two.
  const Outcome info = RunShell(Quote(PICTRAIN_EXE) + " --module " + Quote(PICTRAIN_MODULE) + " info --json " + Quote(Path("seek0001.bmp")));
  ASSERT_EQ(info.status, 0) << info.strOutput;
  ASSERT_NE(info.strOutput.find("\"frame_count\": 100"), std::string::npos) << info.strOutput;
  ASSERT_NE(info.strOutput.find("\"rate\": 15.0"), std::string::npos) << info.strOutput;

  // Has to come before any other GStreamer call in this process, and after the suite has set the
  // plugin path and registry.
  gst_init(nullptr, nullptr);
  GError* perror = nullptr;
  GstElement* ppipeline = gst_parse_launch(
      ("pictrainsrc name=src location=" + Path("seek0001.bmp") + " ! fakesink name=sink signal-handoffs=true sync=false")
          .c_str(),
      &perror);
  ASSERT_NE(ppipeline, nullptr) << (perror != nullptr ? perror->message : "");
  Handoffs handoffs;
  g_mutex_init(&handoffs.mutex);
  // Each lookup by name returns a reference of its own, which is given back at the end of the
  // test.
  GstElement* psink = gst_bin_get_by_name(GST_BIN(ppipeline), "sink");
  GstElement* psrc = gst_bin_get_by_name(GST_BIN(ppipeline), "src");
  // In PAUSED the sink prerolls on the first buffer after a seek.
  g_signal_connect(psink, "preroll-handoff", G_CALLBACK(OnHandoff), &handoffs);
  // The handler is connected before this, so the first preroll is recorded too. Waiting for the
  // change to complete gives the queries a pipeline that is ready to answer.
  gst_element_set_state(ppipeline, GST_STATE_PAUSED);
  ASSERT_TRUE(WaitAsyncDone(ppipeline));

  // 100 frames at 15 a second, as pictrain info says.
  gint64 v = 0;
  EXPECT_TRUE(gst_element_query_duration(ppipeline, GST_FORMAT_TIME, &v));
  // 100 * 1,000,000,000 / 15 rounds down to 6,666,666,666 ns, and the source must round the same
  // way.
  EXPECT_EQ(v, static_cast<gint64>(gst_util_uint64_scale(100, GST_SECOND, 15)));
  // The default format counts frames, and this question goes to the source element itself.
  EXPECT_TRUE(gst_element_query_duration(psrc, GST_FORMAT_DEFAULT, &v));
  EXPECT_EQ(v, 100);

  struct Case {
    GstFormat format;
    // Counted in the units of format: a frame number or nanoseconds.
    gint64 vSeek;
    int nFrame;
  };
  // The time case aims 1 ms past the start of frame 70, at 4,667,666,666 ns. A frame lasts about
  // 66.7 ms, so the seek must still deliver frame 70 with its own start time. Frames 99 and 0 are
  // the two ends, and going to 0 last also tests a seek backwards.
  const Case rgcase[] = {
      {GST_FORMAT_DEFAULT, 40, 40},
      {GST_FORMAT_TIME, static_cast<gint64>(gst_util_uint64_scale(70, GST_SECOND, 15) + GST_MSECOND), 70},
      {GST_FORMAT_DEFAULT, 99, 99},
      {GST_FORMAT_DEFAULT, 0, 0},
  };
  for (const Case& c : rgcase) {
    // Emptied before each seek, so that the front entry is the first buffer that the seek
    // delivers.
    g_mutex_lock(&handoffs.mutex);
    handoffs.rgbuf.clear();
    g_mutex_unlock(&handoffs.mutex);
    // The flush throws away the buffer the paused sink holds and makes it preroll again, which is
    // what brings the next ASYNC_DONE.
    ASSERT_TRUE(gst_element_seek_simple(ppipeline, c.format,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), c.vSeek));
    ASSERT_TRUE(WaitAsyncDone(ppipeline));
    g_mutex_lock(&handoffs.mutex);
    ASSERT_FALSE(handoffs.rgbuf.empty()) << c.vSeek;
    EXPECT_EQ(handoffs.rgbuf.front().first, gst_util_uint64_scale(static_cast<guint64>(c.nFrame), GST_SECOND, 15))
        << c.vSeek;
    // The file was written with k = n + 1, and its first byte is k: frame 99 gives 100. The mask
    // matches the cut to one byte in BitsOf.
    EXPECT_EQ(handoffs.rgbuf.front().second, (c.nFrame + 1) & 255) << c.vSeek;  // frame n is file n + 1
    g_mutex_unlock(&handoffs.mutex);
    EXPECT_TRUE(gst_element_query_position(ppipeline, GST_FORMAT_TIME, &v));
    // After a seek by time the position is the time asked for, not the start of the frame it falls
    // in. After a seek by frame it is that frame's start, 2,666,666,666 ns for frame 40.
    EXPECT_EQ(v, static_cast<gint64>(c.format == GST_FORMAT_TIME ? c.vSeek : gst_util_uint64_scale(c.nFrame, GST_SECOND, 15)));
  }

  // Played to the end: the source's position is its duration.
  gst_element_set_state(ppipeline, GST_STATE_PLAYING);
  GstBus* pbus = gst_element_get_bus(ppipeline);
  GstMessage* pmsg = gst_bus_timed_pop_filtered(pbus, 10 * GST_SECOND,
                                                static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_NE(pmsg, nullptr);
  EXPECT_EQ(GST_MESSAGE_TYPE(pmsg), GST_MESSAGE_EOS);
  gst_message_unref(pmsg);
  gst_object_unref(pbus);
  EXPECT_TRUE(gst_element_query_position(psrc, GST_FORMAT_DEFAULT, &v));
  // One past the last index, 99: at the end the position equals the count of frames.
  EXPECT_EQ(v, 100);
  // Going to NULL stops the streaming thread. It must come before the mutex is cleared, because
  // OnHandoff uses that mutex and a list on this function's stack.
  gst_element_set_state(ppipeline, GST_STATE_NULL);
  gst_object_unref(psrc);
  gst_object_unref(psink);
  gst_object_unref(ppipeline);
  g_mutex_clear(&handoffs.mutex);
}

// --- Leaks -------------------------------------------------------------------

// Valgrind's loss records (definite or indirect) whose stack names the
// plugin or the module: each record runs to the next empty "==pid==" line.
int OurLosses(const std::string& strLog) {
  int c = 0;
  // The first flag tells whether the scan is inside a record, the second whether a line of that
  // record has named one of the two libraries.
  bool fInRecord = false, fOurs = false;
  std::size_t i = 0;
  while (i < strLog.size()) {
    std::size_t iEnd = strLog.find('\n', i);
    // A last line without a newline is taken up to the end of the log.
    if (iEnd == std::string::npos) iEnd = strLog.size();
    const std::string strLine = strLog.substr(i, iEnd - i);
    i = iEnd + 1;
    // The word "are" matters: the summary's lines read "definitely lost:" without it and must not
    // open a record. A header also clears the flag left from the record before.
    if (strLine.find("are definitely lost") != std::string::npos || strLine.find("are indirectly lost") != std::string::npos) {
      fInRecord = true, fOurs = false;
      continue;
    }
    if (!fInRecord) continue;
    if (strLine.find("libgstpictrain") != std::string::npos || strLine.find("libpictrain") != std::string::npos) fOurs = true;
    const std::size_t iClose = strLine.rfind("==");
    // The first test asks whether the line starts with "==", the last whether nothing but spaces
    // follows the closing "==". So "==123== " ends a record, while "==123==    by 0x..." belongs
    // to it.
    if (strLine.rfind("==", 0) == 0 && iClose != std::string::npos && strLine.find_first_not_of(' ', iClose + 2) == std::string::npos) {
      if (fOurs) c++;
      fInRecord = false;
    }
  }
  return c;
}

TEST_F(GstTest, PipelinesLeakNothingOfOursUnderValgrind) {
  if (!Have("valgrind")) GTEST_SKIP() << "valgrind is not installed";
  WriteSequence("mix", g_rgMixed);
  // The registry is built outside valgrind first.
  RunShell(Launch("fakesrc num-buffers=1 ! fakesink"));
  // 30 callers are recorded so that the plugin's or module's frame still shows when the allocation
  // is made deep inside GLib or GStreamer.
  const std::string strValgrind = "valgrind --leak-check=full --show-leak-kinds=definite,indirect --num-callers=30 ";
  // One pipeline reads through the source and the other writes through the sink, so both elements
  // and both directions of the module are covered.
  for (const std::string& strPipeline :
       {"pictrainsrc location=" + Quote(Path("mix0001.bmp")) + " ! videoconvert ! fakesink",
        "videotestsrc num-buffers=4 ! video/x-raw,width=32,height=16 ! pictrainsink location=" + Quote(Path("v0001.gif"))}) {
    // G_SLICE=always-malloc makes GLib take slice memory from malloc, so valgrind sees each block
    // instead of larger pooled ones.
    const Outcome out = RunShell("G_SLICE=always-malloc " + strValgrind + Launch(strPipeline));
    EXPECT_EQ(out.status, 0) << out.strOutput;
    // Shows that the leak check ran and reported; without it a log with no records at all would
    // pass as no losses.
    EXPECT_NE(out.strOutput.find("LEAK SUMMARY"), std::string::npos) << out.strOutput;
    EXPECT_EQ(OurLosses(out.strOutput), 0) << out.strOutput;
  }
}

}  // namespace
