// The other programs the TIFF interoperability suites compare with: the
// writers that make their files, a folder of sources a Python script makes
// for them, the pictures Pillow and libtiff's tiff2rgba give of a file, and
// the comparison of ours with a peer's.
#pragma once

#include <string>

#include "support/testsupport.h"

// kMagickBig: ImageMagick writing BigTIFF (TIFF64:); kVips: libvips's
// copy, its options in the output name's brackets; kVipsFloat: libvips's
// cast of the source to float, options likewise; kOpenCV: cv2.imwrite of
// the source read by cv2.imread as array a, the options an expression of a
// (numpy as np); kPillow: the options are the save arguments; kFax2tiff:
// the source is a raw fax, not an image; kSGILog24: libtiff's own SGILog24
// encoder on the source TIFF (sgilog24write.cpp, built where libtiff-dev
// is installed); kAsIs: the source TIFF itself.
enum TiffWriter {
  kMagick,
  kMagickBig,
  kGraphicsMagick,
  kTiffcp,
  kFax2tiff,
  kPnmtotiff,
  kPillow,
  kFfmpeg,
  kVips,
  kVipsFloat,
  kOpenCV,
  kSGILog24,
  kAsIs,
};

// The shell command by which writer makes out from src (a path without
// extension: the writer picks the source file it reads, .png, .tif or
// .pbm) with options. False, with the reason to skip at *pwhy, when the
// writer is not installed.
bool TiffWriterCommand(TiffWriter writer, const std::string& src, const std::string& options, const std::string& out,
                       std::string* pcommand, std::string* pwhy);

// A peer's picture: R, G, B (and A when cSamples is 4) per pixel, top row
// first.
struct PeerPicture {
  Bytes pixels;
  int width = 0, height = 0, cSamples = 0;
};

// A folder of source images made by a Python script, with Pillow's pixel
// reader beside them; removed with the object.
class PeerFolder {
 public:
  // Runs script (its folder the first argument); true when Pillow is
  // installed and the script succeeded.
  bool Make(const char* script);
  const std::string& path() const { return m_dir.path(); }
  std::string operator/(const std::string& name) const { return m_dir / name; }

  // Pillow's picture of the file at path (its first frame): RGBA when the
  // image has alpha, else RGB.
  bool PillowPicture(const std::string& path, PeerPicture* ppic) const;
  // libtiff's picture through tiff2rgba, without the alpha it always adds.
  bool LibtiffPicture(const std::string& path, PeerPicture* ppic) const;

 private:
  TempDir m_dir;
};

// The fixture of a suite whose cases (each with name, tool, source and
// options) are files peers write from sources made once for the suite. A
// suite's SetUpTestSuite calls MakeSources with its script.
template <typename Case>
class TiffPeerTest : public PlatformTest, public ::testing::WithParamInterface<Case> {
 protected:
  static void MakeSources(const char* script) {
    s_peers = new PeerFolder;
    s_fSources = s_peers->Make(script);
  }
  static void TearDownTestSuite() {
    delete s_peers;
    s_peers = nullptr;
  }

  // The case's file, written by its tool: *pout, from the source *psrc,
  // by *pcommand. Skips when Pillow (for the sources) or the tool is
  // missing; callers return when IsSkipped() or HasFatalFailure().
  static void WriteCase(const Case& c, std::string* psrc, std::string* pout, std::string* pcommand) {
    if (!s_fSources) GTEST_SKIP() << "Pillow is not installed";
    *psrc = *s_peers / c.source;
    *pout = *s_peers / (std::string(c.name) + ".tif");
    std::string why;
    if (!TiffWriterCommand(c.tool, *psrc, c.options, *pout, pcommand, &why)) GTEST_SKIP() << why;
    ASSERT_TRUE(RunCommand(*pcommand + " 2>/dev/null")) << *pcommand;
  }

  static inline PeerFolder* s_peers = nullptr;
  static inline bool s_fSources = false;
};

// Success when ours and peer are as long and no sample differs by more
// than tolerance; else the first difference.
::testing::AssertionResult PixelsMatch(const Bytes& ours, const Bytes& peer, int tolerance = 0);
