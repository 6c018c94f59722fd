/*
 * Drives other imaging programs through the shell and brings their pictures back as plain bytes to
 * compare. TiffWriterCommand only composes a command and tells whether its program is there; the
 * caller runs it. PeerFolder::Make has to come before the picture methods, as it puts down the
 * Python reader that PillowPicture runs, and LibtiffPicture reads its converted file through
 * PillowPicture too. PixelsMatch then compares two such byte strings.
 */
#include "tiffpeers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Pillow's picture of a file: width, height and samples per pixel, then R,
// G, B (and A when the image has alpha) per pixel.
constexpr const char* kPillowPixels = R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1]); im.seek(0)
alpha = 'A' in im.getbands() or im.mode in ('RGBa', 'La', 'PA')
im = im.convert('RGBA' if alpha else 'RGB')
sys.stdout.write('%d %d %d\n' % (im.size[0], im.size[1], 4 if alpha else 3)); sys.stdout.flush()
sys.stdout.buffer.write(im.tobytes())
)PY";

// Leaves out the closing NUL, which Python does not accept in a source file.
Bytes ScriptBytes(const char* script) { return Bytes(script, script + std::strlen(script)); }

}  // namespace

// Paths go in single quotes, while for the command-line tools the options stay bare so that the
// shell splits them into arguments. In most cases *pcommand is filled even when the result is
// false, so the result has to be looked at first.
bool TiffWriterCommand(TiffWriter writer, const std::string& src, const std::string& options, const std::string& out,
                       std::string* pcommand, std::string* pwhy) {
  struct Need {
    bool fHave;
    const char* why;
  };
  // Touches *pwhy only when the program is missing.
  const auto need = [&](const Need& n) {
    if (!n.fHave) *pwhy = n.why;
    return n.fHave;
  };
  const char* kNoMagick = "ImageMagick is not installed";
  const char* kNoLibtiff = "libtiff-tools are not installed";
  const char* kNoVips = "libvips-tools are not installed";
  switch (writer) {
    case kMagick:
      *pcommand = "/usr/bin/convert '" + src + ".png' " + options + " '" + out + "'";
      return need({HaveProgram("/usr/bin/convert"), kNoMagick});
    // The TIFF64: prefix picks the format, so the output name can keep its .tif ending.
    case kMagickBig:
      *pcommand = "/usr/bin/convert '" + src + ".png' " + options + " 'TIFF64:" + out + "'";
      return need({HaveProgram("/usr/bin/convert"), kNoMagick});
    case kGraphicsMagick:
      *pcommand = "gm convert '" + src + ".png' " + options + " '" + out + "'";
      return need({HaveProgram("gm"), "GraphicsMagick is not installed"});
    case kTiffcp:
      *pcommand = "tiffcp " + options + " '" + src + ".tif' '" + out + "'";
      return need({HaveProgram("tiffcp"), kNoLibtiff});
    case kFax2tiff:
      // The raw fax is made by tiffcp, so it too may be missing.
      *pcommand = "fax2tiff " + options + " -o '" + out + "' '" + src + "'";
      return need({HaveProgram("fax2tiff") && FileExists(src), kNoLibtiff});
    // The program writes the image to standard output, hence the redirection; a caller may still
    // add one for standard error.
    case kPnmtotiff:
      *pcommand = "pnmtotiff " + options + " '" + src + ".pbm' > '" + out + "'";
      return need({HaveProgram("pnmtotiff"), "netpbm is not installed"});
    // The Python code stands in shell double quotes, so strings within options need single quotes,
    // as in the OpenCV case.
    case kPillow:
      *pcommand = "/usr/bin/python3 -c \"from PIL import Image; Image.open('" + src + ".tif').save('" + out + "', " +
                  options + ")\"";
      // No probe here: the suite's sources are made with Pillow under the same interpreter, and
      // Make fails without it.
      return true;
    // With -y an output file that already exists is replaced without a question.
    case kFfmpeg:
      *pcommand = "ffmpeg -loglevel error -y -i '" + src + ".png' " + options + " '" + out + "'";
      return need({HaveProgram("ffmpeg"), "ffmpeg is not installed"});
    case kVips:
      *pcommand = "vips copy '" + src + ".png' '" + out + "[" + options + "]'";
      return need({HaveProgram("vips"), kNoVips});
    case kVipsFloat:
      *pcommand = "vips cast '" + src + ".png' '" + out + "[" + options + "]' float";
      return need({HaveProgram("vips"), kNoVips});
    case kOpenCV:
      *pcommand = "/usr/bin/python3 -c \"import cv2, numpy as np; a = cv2.imread('" + src +
                  ".png', cv2.IMREAD_UNCHANGED); cv2.imwrite('" + out + "', " + options + ")\"";
      // A Python module is no program to look for on the path, so importing it is the test.
      return need({RunCommand("/usr/bin/python3 -c 'import cv2' 2>/dev/null"), "python3-opencv is not installed"});
    // The macro holds the path of a writer built with the tests, so whether it is available is
    // settled when compiling.
    case kSGILog24:
#ifdef PICTRAIN_SGILOG24_WRITER
      *pcommand = std::string(PICTRAIN_SGILOG24_WRITER) + " " + options + " '" + src + ".tif' '" + out + "'";
      return true;
#else
      *pwhy = "libtiff-dev is not installed (the SGILog24 writer is built against it)";
      return false;
#endif
    case kAsIs:
      *pcommand = "cp '" + src + ".tif' '" + out + "'";
      return true;
  }
  *pwhy = "unknown writer";
  // Reached only by a value outside the enumeration, as each case above returns.
  return false;
}

// The reader script is written first, whatever follows. The source script runs only if Pillow is
// found, so false means either that it is missing or that the script failed.
bool PeerFolder::Make(const char* script) {
  WriteBytes(m_dir / "pixels.py", ScriptBytes(kPillowPixels));
  const std::string make = m_dir / "make.py";
  WriteBytes(make, ScriptBytes(script));
  return HavePillow() && RunCommand("/usr/bin/python3 '" + make + "' '" + m_dir.path() + "'");
}

bool PeerFolder::PillowPicture(const std::string& path, PeerPicture* ppic) const {
  std::string out;
  if (!RunCommand("/usr/bin/python3 '" + m_dir / "pixels.py" + "' '" + path + "' 2>/dev/null", &out)) return false;
  // The first newline ends the text header; later bytes of value 10 are pixels.
  const size_t nl = out.find('\n');
  if (nl == std::string::npos ||
      std::sscanf(out.c_str(), "%d %d %d", &ppic->width, &ppic->height, &ppic->cSamples) != 3)
    return false;
  ppic->pixels.assign(out.begin() + static_cast<long>(nl) + 1, out.end());
  // Catches output cut short: a 4 x 2 RGB picture has to bring exactly 24 bytes.
  return ppic->pixels.size() == size_t(ppic->width) * size_t(ppic->height) * size_t(ppic->cSamples);
}

// Leaves the converted file beside the source, named with .rgba.tif added. A result without four
// samples per pixel counts as a failure, since the loop below relies on them.
bool PeerFolder::LibtiffPicture(const std::string& path, PeerPicture* ppic) const {
  const std::string rgba = path + ".rgba.tif";
  if (!RunCommand("tiff2rgba -c none '" + path + "' '" + rgba + "' 2>/dev/null")) return false;
  if (!PillowPicture(rgba, ppic) || ppic->cSamples != 4) return false;
  Bytes rgb;
  const Bytes& px = ppic->pixels;
  // PillowPicture has checked the size against four samples per pixel, so i + 2 stays inside. px
  // refers to ppic->pixels itself, which is why the colours gather in rgb and replace it only
  // after the loop.
  for (size_t i = 0; i < px.size(); i += 4) rgb.insert(rgb.end(), {px[i], px[i + 1], px[i + 2]});
  ppic->pixels = rgb;
  ppic->cSamples = 3;
  return true;
}

::testing::AssertionResult PixelsMatch(const Bytes& ours, const Bytes& peer, int tolerance) {
  size_t iDiff = 0;
  // Stops at the first pair too far apart or at the end of the shorter side; with tolerance 2, 3
  // against 5 still passes.
  while (iDiff < ours.size() && iDiff < peer.size() && std::abs(int(ours[iDiff]) - int(peer[iDiff])) <= tolerance)
    iDiff++;
  // Equal lengths are needed as well, or a picture that merely begins like the other would pass.
  // Two empty ones match.
  if (ours.size() == peer.size() && iDiff == ours.size()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  if (ours.size() != peer.size()) failure << ours.size() << " bytes against the peer's " << peer.size() << "; ";
  failure << "pixels differ from the peer's by more than " << tolerance << " at byte " << iDiff << " of "
          << ours.size();
  // When one side is just the start of the other there is no pair of values at iDiff to print.
  if (iDiff < ours.size() && iDiff < peer.size())
    failure << ": " << int(ours[iDiff]) << " against " << int(peer[iDiff]);
  return failure;
}
