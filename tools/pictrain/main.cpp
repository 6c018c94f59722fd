// pictrain: the command-line host. Loads libpictrain.so the way any host
// does and offers the everyday jobs on a sequence of frame files: show its
// records and frames, convert it to another format, check that it reads.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "module.h"
#include "naming.h"

#ifndef PICTRAIN_VERSION
#define PICTRAIN_VERSION "0.0.0"
#endif

namespace {

// Exit statuses, as --help documents them.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;   // a frame failed (check) or the job failed
constexpr int kExitUsage = 2;    // unknown command or option, missing argument
constexpr int kExitModule = 3;   // the module could not be loaded

constexpr char kszHelp[] =
    "Usage: pictrain [--module PATH] COMMAND [OPTIONS] ARGS\n"
    "\n"
    "Works on a sequence of numbered frame files (shot0001.bmp, shot0002.bmp, ...)\n"
    "through the PICTRAIN module. A sequence is named by its first frame file; it\n"
    "runs from that number up to the first number whose file is missing.\n"
    "\n"
    "Commands:\n"
    "  info FRAME       show the sequence's file and stream records and where the\n"
    "                   sequence ends (the first missing file, and whether a later\n"
    "                   number exists after the gap)\n"
    "    --frames       also list every frame: file, width, height, bit count,\n"
    "                   colours, format bytes and bytes of bits\n"
    "    --json         print the same as one JSON object\n"
    "  convert SRC DST  read every frame of the sequence SRC starts and write it\n"
    "                   to the sequence DST names, in the format of DST's\n"
    "                   extension (bmp, dib, pcx, gif, tif); e.g.\n"
    "                   pictrain convert shot0001.bmp out0001.dib\n"
    "  check FRAME      read every frame; list those that fail, with the reason\n"
    "  help             show this text\n"
    "\n"
    "Options:\n"
    "  --module PATH    load the module from PATH; otherwise it is looked for\n"
    "                   beside this program, in the build tree, at\n"
    "                   " PICTRAIN_INSTALLED_MODULE "\n"
    "                   and through the loader's search path\n"
    "  -h, --help       show this text\n"
    "  --version        show the version\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  a frame failed (check, info --frames), or the job failed\n"
    "  2  usage error: unknown command or option, missing argument\n"
    "  3  the module could not be loaded\n";

struct Options {
  std::string strModule;
  bool fFrames = false;
  bool fJson = false;
  bool fHelp = false;
  bool fVersion = false;
  std::vector<std::string> rgstrArgs;  // the command and its arguments
};

int UsageError(const std::string& strMessage) {
  std::fprintf(stderr, "pictrain: %s\nTry 'pictrain --help' for more information.\n", strMessage.c_str());
  return kExitUsage;
}

void PrintError(const std::string& strMessage) { std::fprintf(stderr, "pictrain: %s\n", strMessage.c_str()); }

// Options may stand anywhere; "--" ends them.
int ParseArgs(int argc, char** argv, Options* popt) {
  bool fOptionsEnded = false;
  for (int i = 1; i < argc; i++) {
    const std::string strArg = argv[i];
    if (fOptionsEnded || strArg.size() < 2 || strArg[0] != '-') {
      popt->rgstrArgs.push_back(strArg);
    } else if (strArg == "--") {
      fOptionsEnded = true;
    } else if (strArg == "--module") {
      if (i + 1 >= argc) return UsageError("option '--module' needs a path");
      popt->strModule = argv[++i];
      if (popt->strModule.empty()) return UsageError("option '--module' needs a path");
    } else if (strArg.rfind("--module=", 0) == 0) {
      popt->strModule = strArg.substr(9);
      if (popt->strModule.empty()) return UsageError("option '--module' needs a path");
    } else if (strArg == "--frames") {
      popt->fFrames = true;
    } else if (strArg == "--json") {
      popt->fJson = true;
    } else if (strArg == "--help" || strArg == "-h") {
      popt->fHelp = true;
    } else if (strArg == "--version") {
      popt->fVersion = true;
    } else {
      return UsageError("unknown option '" + strArg + "'");
    }
  }
  return kExitOk;
}

// ---- Buffers and frames -------------------------------------------------------

HRESULT Resize(std::vector<BYTE>* prgb, LONG cb) {
  if (cb < 0) return AVIERR_BADFORMAT;
  try {
    prgb->resize(static_cast<std::size_t>(cb));
  } catch (const std::bad_alloc&) {
    return AVIERR_MEMORY;
  }
  return AVIERR_OK;
}

// One frame as the stream hands it out: its format and its bits.
struct FrameData {
  std::vector<BYTE> rgbFormat;
  std::vector<BYTE> rgbBits;
  BITMAPINFOHEADER bih{};
};

// Reads the format of lPos (size query, then the copy) and, with fBits, its
// bits (size query, then the copy).
HRESULT ReadFrameData(IAVIStream* pstream, LONG lPos, bool fBits, FrameData* pfd) {
  LONG cbFormat = 0;
  HRESULT hr = pstream->ReadFormat(lPos, nullptr, &cbFormat);
  if (FAILED(hr)) return hr;
  // A format shorter than its header would be no bitmap at all.
  if (cbFormat < static_cast<LONG>(sizeof(BITMAPINFOHEADER))) return AVIERR_BADFORMAT;
  hr = Resize(&pfd->rgbFormat, cbFormat);
  if (FAILED(hr)) return hr;
  hr = pstream->ReadFormat(lPos, pfd->rgbFormat.data(), &cbFormat);
  if (FAILED(hr)) return hr;
  std::memcpy(&pfd->bih, pfd->rgbFormat.data(), sizeof(BITMAPINFOHEADER));
  if (!fBits) return AVIERR_OK;

  LONG cbBits = 0;
  LONG cSamples = 0;
  hr = pstream->Read(lPos, 1, nullptr, 0, &cbBits, &cSamples);
  if (FAILED(hr)) return hr;
  hr = Resize(&pfd->rgbBits, cbBits);
  if (FAILED(hr)) return hr;
  if (cbBits == 0) return AVIERR_OK;
  return pstream->Read(lPos, 1, pfd->rgbBits.data(), cbBits, &cbBits, &cSamples);
}

// ---- Opening a sequence -------------------------------------------------------

struct Sequence {
  std::string strName;
  FrameNaming naming;
  ComRef<IAVIFile> file;
  ComRef<IAVIStream> stream;
  AVIFILEINFO fi{};
  AVISTREAMINFO si{};

  std::string FrameName(LONG lPos) const {
    return MakeFrameName(naming, naming.dwFirst + static_cast<std::uint32_t>(lPos));
  }
};

// A stream over the sequence's names that has not counted or read anything:
// an object opened with OF_CREATE and given a stream. Its ReadFormat reads any
// position whose file exists, which tells why a frame that stops Open fails.
HRESULT OpenLooseStream(Module* pmodule, const std::string& strName, Sequence* pseq) {
  pseq->strName = strName;
  pseq->naming = ParseFrameName(strName);
  HRESULT hr = pmodule->CreateFile(&pseq->file);
  if (FAILED(hr)) return hr;
  hr = pseq->file->Open(strName.c_str(), OF_CREATE);
  if (FAILED(hr)) return hr;
  AVISTREAMINFO si{};
  si.fccType = streamtypeVIDEO;
  si.dwScale = 1;
  si.dwRate = 15;
  return pseq->file->CreateStream(pseq->stream.Put(), &si);
}

// Why the first frame of strName stops Open: the reading error of that frame.
HRESULT FirstFrameError(Module* pmodule, const std::string& strName, HRESULT hrOpen) {
  Sequence seq;
  HRESULT hr = OpenLooseStream(pmodule, strName, &seq);
  if (FAILED(hr)) return hrOpen;
  FrameData fd;
  hr = ReadFrameData(seq.stream.Get(), 0, false, &fd);
  return FAILED(hr) ? hr : hrOpen;
}

// The message for an Open that failed, naming the file and the reason.
std::string OpenFailure(Module* pmodule, const std::string& strName, HRESULT hr) {
  if (!FrameFileExists(strName))
    return strName + ": no such frame file, or it cannot be opened (" + DescribeResult(hr) + ")";
  return strName + ": the first frame cannot be read: " + DescribeResult(FirstFrameError(pmodule, strName, hr));
}

// Opens an existing sequence for reading with its stream and both records.
HRESULT OpenSequence(Module* pmodule, const std::string& strName, Sequence* pseq, std::string* pstrError) {
  pseq->strName = strName;
  pseq->naming = ParseFrameName(strName);
  HRESULT hr = pmodule->CreateFile(&pseq->file);
  if (FAILED(hr)) {
    *pstrError = "the module made no handler object: " + DescribeResult(hr);
    return hr;
  }
  hr = pseq->file->Open(strName.c_str(), OF_READ);
  if (FAILED(hr)) {
    *pstrError = OpenFailure(pmodule, strName, hr);
    return hr;
  }
  hr = pseq->file->Info(&pseq->fi, sizeof(pseq->fi));
  if (SUCCEEDED(hr)) hr = pseq->file->GetStream(pseq->stream.Put(), streamtypeVIDEO, 0);
  if (SUCCEEDED(hr)) hr = pseq->stream->Info(&pseq->si, sizeof(pseq->si));
  if (FAILED(hr)) {
    *pstrError = strName + ": the sequence has no readable stream: " + DescribeResult(hr);
    return hr;
  }
  return AVIERR_OK;
}

// ---- Texts ----------------------------------------------------------------------

std::string FourCCText(FOURCC fcc) {
  std::string str;
  for (int i = 0; i < 4; i++) {
    const char ch = static_cast<char>((fcc >> (8 * i)) & 0xFF);
    str += (ch >= 0x20 && ch < 0x7F) ? ch : '.';
  }
  return str;
}

// A fixed 64-character field, up to its terminator.
std::string FieldText(const char* sz, std::size_t cch) { return std::string(sz, strnlen(sz, cch)); }

std::string JsonString(const std::string& str) {
  std::string strOut = "\"";
  for (const char ch : str) {
    switch (ch) {
      case '"': strOut += "\\\""; break;
      case '\\': strOut += "\\\\"; break;
      case '\n': strOut += "\\n"; break;
      case '\r': strOut += "\\r"; break;
      case '\t': strOut += "\\t"; break;
      case '\b': strOut += "\\b"; break;
      case '\f': strOut += "\\f"; break;
      default:
        if (static_cast<unsigned char>(ch) < 0x20) {
          char sz[8];
          std::snprintf(sz, sizeof(sz), "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(ch)));
          strOut += sz;
        } else {
          strOut += ch;
        }
    }
  }
  return strOut + "\"";
}

// "1 frame", "3 frames".
std::string Frames(DWORD c) { return std::to_string(c) + (c == 1 ? " frame" : " frames"); }

std::string Hex32(DWORD dw) {
  char sz[16];
  std::snprintf(sz, sizeof(sz), "0x%08X", static_cast<unsigned>(dw));
  return sz;
}

std::string StreamFlagsText(DWORD dwFlags) {
  std::string str = Hex32(dwFlags);
  if (dwFlags & AVISTREAMINFO_FORMATCHANGES) str += " (format changes)";
  return str;
}

// The entries of a frame's colour table: its colour count, or all that 8 or
// fewer bits can index; 0 for a true-colour frame without a table.
unsigned long long FrameColours(const BITMAPINFOHEADER& bih) {
  if (bih.biClrUsed != 0) return bih.biClrUsed;
  if (bih.biBitCount > 8) return 0;
  return 1ull << bih.biBitCount;
}

std::string SequenceEndText(const FrameNaming& naming, const SequenceEnd& end, DWORD cFrames) {
  switch (end.reason) {
    case SequenceEnd::kNoDigits:
      return "the name has no digits: a sequence of one frame";
    case SequenceEnd::kDigitLimit:
      return "after " + Frames(cFrames) + ", as many as " + std::to_string(naming.cDigits) +
             " digits can count";
    case SequenceEnd::kMissing:
      break;
  }
  std::string str = "after " + Frames(cFrames) + ": " + end.strMissing + " is missing";
  if (end.fLaterExists)
    str += "; " + end.strNextExisting + " exists after the gap (the gap cut the sequence short)";
  else
    str += "; no later number exists";
  return str;
}

const char* SequenceEndReason(SequenceEnd::Reason reason) {
  switch (reason) {
    case SequenceEnd::kNoDigits: return "no digits";
    case SequenceEnd::kDigitLimit: return "digit limit";
    case SequenceEnd::kMissing: return "missing file";
  }
  return "";
}

// ---- info -----------------------------------------------------------------------

struct FrameRow {
  std::string strName;
  HRESULT hr = AVIERR_OK;
  BITMAPINFOHEADER bih{};
  LONG cbFormat = 0;
  LONG cbBits = 0;
};

int CommandInfo(Module* pmodule, const Options& opt) {
  Sequence seq;
  std::string strError;
  if (FAILED(OpenSequence(pmodule, opt.rgstrArgs[1], &seq, &strError))) {
    PrintError(strError);
    return kExitFailed;
  }
  const DWORD cFrames = seq.fi.dwLength;
  const SequenceEnd end = FindSequenceEnd(seq.naming, cFrames);

  std::vector<FrameRow> rgrow;
  bool fFailed = false;
  if (opt.fFrames) {
    for (DWORD i = 0; i < cFrames; i++) {
      FrameRow row;
      const LONG lPos = static_cast<LONG>(i);
      row.strName = seq.FrameName(lPos);
      FrameData fd;
      row.hr = ReadFrameData(seq.stream.Get(), lPos, true, &fd);
      if (SUCCEEDED(row.hr)) {
        row.bih = fd.bih;
        row.cbFormat = static_cast<LONG>(fd.rgbFormat.size());
        row.cbBits = static_cast<LONG>(fd.rgbBits.size());
      } else {
        fFailed = true;
        PrintError(row.strName + ": " + DescribeResult(row.hr));
      }
      rgrow.push_back(row);
    }
  }

  const std::string strFileType = FieldText(seq.fi.szFileType, sizeof(seq.fi.szFileType));
  const std::string strStreamName = FieldText(seq.si.szName, sizeof(seq.si.szName));
  const double dblRate = seq.fi.dwScale != 0 ? static_cast<double>(seq.fi.dwRate) / seq.fi.dwScale : 0.0;
  const RECT& rc = seq.si.rcFrame;

  if (opt.fJson) {
    std::string s = "{";
    s += "\"sequence\":" + JsonString(seq.strName);
    s += ",\"file\":{\"frames\":" + std::to_string(seq.fi.dwLength) + ",\"width\":" + std::to_string(seq.fi.dwWidth) +
         ",\"height\":" + std::to_string(seq.fi.dwHeight) + ",\"rate\":" + std::to_string(dblRate) +
         ",\"scale\":" + std::to_string(seq.fi.dwScale) + ",\"rate_numerator\":" + std::to_string(seq.fi.dwRate) +
         ",\"file_type\":" + JsonString(strFileType) +
         ",\"suggested_buffer_size\":" + std::to_string(seq.fi.dwSuggestedBufferSize) +
         ",\"streams\":" + std::to_string(seq.fi.dwStreams) + ",\"caps\":" + std::to_string(seq.fi.dwCaps) + "}";
    s += ",\"stream\":{\"name\":" + JsonString(strStreamName) + ",\"type\":" + JsonString(FourCCText(seq.si.fccType)) +
         ",\"flags\":" + std::to_string(seq.si.dwFlags) + ",\"length\":" + std::to_string(seq.si.dwLength) +
         ",\"frame\":[" + std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) +
         "," + std::to_string(rc.bottom) + "]}";
    s += ",\"end\":{\"reason\":" + JsonString(SequenceEndReason(end.reason));
    if (end.reason == SequenceEnd::kMissing) {
      s += ",\"first_missing\":" + JsonString(end.strMissing);
      s += ",\"later_exists\":" + std::string(end.fLaterExists ? "true" : "false");
      if (end.fLaterExists) s += ",\"next_existing\":" + JsonString(end.strNextExisting);
    }
    s += "}";
    if (opt.fFrames) {
      s += ",\"frames\":[";
      for (std::size_t i = 0; i < rgrow.size(); i++) {
        const FrameRow& row = rgrow[i];
        if (i != 0) s += ",";
        s += "{\"index\":" + std::to_string(i) + ",\"file\":" + JsonString(row.strName);
        if (SUCCEEDED(row.hr)) {
          s += ",\"width\":" + std::to_string(row.bih.biWidth) + ",\"height\":" + std::to_string(row.bih.biHeight) +
               ",\"bit_count\":" + std::to_string(row.bih.biBitCount) +
               ",\"colours\":" + std::to_string(FrameColours(row.bih)) +
               ",\"format_bytes\":" + std::to_string(row.cbFormat) + ",\"bytes\":" + std::to_string(row.cbBits);
        } else {
          s += ",\"error\":" + JsonString(ResultName(row.hr)) + ",\"meaning\":" + JsonString(ResultMeaning(row.hr));
        }
        s += "}";
      }
      s += "]";
    }
    s += "}\n";
    std::fputs(s.c_str(), stdout);
    return fFailed ? kExitFailed : kExitOk;
  }

  std::printf("sequence     %s\n", seq.strName.c_str());
  std::printf("file type    %s\n", strFileType.c_str());
  std::printf("frames       %u\n", static_cast<unsigned>(seq.fi.dwLength));
  std::printf("size         %u x %u\n", static_cast<unsigned>(seq.fi.dwWidth), static_cast<unsigned>(seq.fi.dwHeight));
  std::printf("rate         %g fps (%u/%u)\n", dblRate, static_cast<unsigned>(seq.fi.dwRate),
              static_cast<unsigned>(seq.fi.dwScale));
  std::printf("buffer size  %u bytes\n", static_cast<unsigned>(seq.fi.dwSuggestedBufferSize));
  std::printf("stream       %s\n", strStreamName.c_str());
  std::printf("stream type  %s\n", FourCCText(seq.si.fccType).c_str());
  std::printf("stream flags %s\n", StreamFlagsText(seq.si.dwFlags).c_str());
  std::printf("frame rect   %d,%d,%d,%d\n", rc.left, rc.top, rc.right, rc.bottom);
  std::printf("ends         %s\n", SequenceEndText(seq.naming, end, cFrames).c_str());

  if (opt.fFrames) {
    int cchName = 4;
    for (const FrameRow& row : rgrow) cchName = std::max(cchName, static_cast<int>(row.strName.size()));
    std::printf("\n%5s  %-*s  %6s  %6s  %4s  %8s  %6s  %8s\n", "frame", cchName, "file", "width", "height", "bits",
                "colours", "format", "bytes");
    for (std::size_t i = 0; i < rgrow.size(); i++) {
      const FrameRow& row = rgrow[i];
      if (FAILED(row.hr)) {
        std::printf("%5zu  %-*s  cannot be read: %s\n", i, cchName, row.strName.c_str(), ResultName(row.hr).c_str());
        continue;
      }
      std::printf("%5zu  %-*s  %6d  %6d  %4u  %8llu  %6d  %8d\n", i, cchName, row.strName.c_str(),
                  static_cast<int>(row.bih.biWidth), static_cast<int>(row.bih.biHeight),
                  static_cast<unsigned>(row.bih.biBitCount), FrameColours(row.bih), static_cast<int>(row.cbFormat),
                  static_cast<int>(row.cbBits));
    }
  }
  return fFailed ? kExitFailed : kExitOk;
}

// ---- convert --------------------------------------------------------------------

// Draws "[#####.....]  5/10 frames" over the same line of standard error.
void ShowProgress(DWORD cDone, DWORD cTotal) {
  constexpr int kcchBar = 30;
  const int cchDone = cTotal != 0 ? static_cast<int>(static_cast<unsigned long long>(cDone) * kcchBar / cTotal) : 0;
  std::string strBar(static_cast<std::size_t>(cchDone), '#');
  strBar.append(static_cast<std::size_t>(kcchBar - cchDone), '.');
  std::fprintf(stderr, "\r[%s] %u/%u frames", strBar.c_str(), static_cast<unsigned>(cDone),
               static_cast<unsigned>(cTotal));
  if (cDone == cTotal) std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Refuses a target whose frame p is an existing source frame q > p: writing p
// would replace q before it is read. The same frame (q = p) is rewritten
// safely, since it is read before its file is replaced.
bool OverwritesUnreadSource(const Sequence& src, const FrameNaming& dst, DWORD cFrames, std::string* pstrWhy) {
  std::map<std::pair<dev_t, ino_t>, DWORD> mapSource;
  for (DWORD q = 0; q < cFrames; q++) {
    struct stat st;
    if (stat(src.FrameName(static_cast<LONG>(q)).c_str(), &st) == 0) mapSource[{st.st_dev, st.st_ino}] = q;
  }
  for (DWORD p = 0; p < cFrames; p++) {
    const std::string strTarget = MakeFrameName(dst, dst.dwFirst + p);
    struct stat st;
    if (stat(strTarget.c_str(), &st) != 0) continue;
    const auto it = mapSource.find({st.st_dev, st.st_ino});
    if (it != mapSource.end() && it->second > p) {
      *pstrWhy = strTarget + ": writing frame " + std::to_string(p) + " here would replace source frame " +
                 std::to_string(it->second) + " before it is read; choose another name";
      return true;
    }
  }
  return false;
}

// After a failure part way: which frames were written and stay.
void ReportStopped(DWORD cWritten, const std::string& strTarget) {
  if (cWritten != 0) PrintError("stopped after writing " + Frames(cWritten) + " of " + strTarget);
}

// The format an extension names, in lower case without the dot; empty when
// it names none.
std::string WriteFormatOf(const std::string& strExtension) {
  if (strExtension.size() != 4) return "";
  std::string str;
  for (std::size_t i = 1; i < 4; i++) {
    const char ch = strExtension[i];
    str += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  return (str == "bmp" || str == "dib" || str == "pcx" || str == "gif" || str == "tif") ? str : "";
}

bool IsKnownWriteExtension(const std::string& strExtension) { return !WriteFormatOf(strExtension).empty(); }

// Why a known format refused a frame, as far as the depths tell.
std::string WriteRefusalHint(const std::string& strExtension, const BITMAPINFOHEADER& bih) {
  const std::string strFormat = WriteFormatOf(strExtension);
  const char* szDepths = strFormat == "gif"                      ? "8 bits"
                         : strFormat == "pcx" || strFormat == "tif" ? "8 and 24 bits"
                                                                    : "1, 4, 8, 24 and 32 bits, uncompressed";
  return " (the frame has " + std::to_string(bih.biBitCount) + " bits per pixel" +
         (bih.biCompression != BI_RGB ? ", compressed" : "") + "; " + strFormat + " files are written at " + szDepths +
         ")";
}

int CommandConvert(Module* pmodule, const Options& opt) {
  const std::string& strSource = opt.rgstrArgs[1];
  const std::string& strTarget = opt.rgstrArgs[2];
  Sequence src;
  std::string strError;
  if (FAILED(OpenSequence(pmodule, strSource, &src, &strError))) {
    PrintError(strError);
    return kExitFailed;
  }
  const DWORD cFrames = src.si.dwLength;
  const FrameNaming dst = ParseFrameName(strTarget);

  // Every number must fit the target's digits; say so before writing any.
  if (cFrames > 0 && (cFrames - 1 > dst.dwMax || dst.dwFirst > dst.dwMax - (cFrames - 1))) {
    PrintError(strTarget + ": its " + std::to_string(dst.cDigits) + " digits name numbers up to " +
               std::to_string(dst.dwMax) + ", too few for " + std::to_string(cFrames) + " frames from " +
               std::to_string(dst.dwFirst) + " (" + DescribeResult(AVIERR_FILEWRITE) + ")");
    return kExitFailed;
  }
  std::string strWhy;
  if (OverwritesUnreadSource(src, dst, cFrames, &strWhy)) {
    PrintError(strWhy);
    return kExitFailed;
  }

  ComRef<IAVIFile> fileOut;
  ComRef<IAVIStream> streamOut;
  HRESULT hr = pmodule->CreateFile(&fileOut);
  if (FAILED(hr)) {
    PrintError("the module made no handler object: " + DescribeResult(hr));
    return kExitFailed;
  }
  hr = fileOut->Open(strTarget.c_str(), OF_CREATE | OF_WRITE);
  if (FAILED(hr)) {
    PrintError(strTarget + ": cannot be opened for writing: " + DescribeResult(hr));
    return kExitFailed;
  }
  AVISTREAMINFO si = src.si;
  const std::size_t ichSlash = strSource.find_last_of("/\\:");
  const std::string strTitle = ichSlash == std::string::npos ? strSource : strSource.substr(ichSlash + 1);
  std::memset(si.szName, 0, sizeof(si.szName));
  std::snprintf(si.szName, sizeof(si.szName), "converted from %s", strTitle.c_str());
  hr = fileOut->CreateStream(streamOut.Put(), &si);
  if (FAILED(hr)) {
    PrintError(strTarget + ": no stream can be created: " + DescribeResult(hr));
    return kExitFailed;
  }

  const bool fProgress = isatty(STDERR_FILENO) != 0;
  std::vector<BYTE> rgbFormatSet;
  bool fFormatSet = false;
  for (DWORD i = 0; i < cFrames; i++) {
    const LONG lPos = static_cast<LONG>(i);
    FrameData fd;
    hr = ReadFrameData(src.stream.Get(), lPos, true, &fd);
    if (FAILED(hr)) {
      if (fProgress) std::fputc('\n', stderr);
      PrintError(src.FrameName(lPos) + ": frame " + std::to_string(i) + " cannot be read: " + DescribeResult(hr));
      ReportStopped(i, strTarget);
      return kExitFailed;
    }
    const std::string strOut = MakeFrameName(dst, dst.dwFirst + i);
    if (!fFormatSet || fd.rgbFormat != rgbFormatSet) {
      hr = streamOut->SetFormat(lPos, fd.rgbFormat.data(), static_cast<LONG>(fd.rgbFormat.size()));
      if (FAILED(hr)) {
        if (fProgress) std::fputc('\n', stderr);
        PrintError(strOut + ": the format of frame " + std::to_string(i) + " cannot be set: " + DescribeResult(hr));
        ReportStopped(i, strTarget);
        return kExitFailed;
      }
      rgbFormatSet = fd.rgbFormat;
      fFormatSet = true;
    }
    LONG cSamplesWritten = 0;
    LONG cbWritten = 0;
    hr = streamOut->Write(-1, 1, fd.rgbBits.data(), static_cast<LONG>(fd.rgbBits.size()), AVIIF_KEYFRAME,
                          &cSamplesWritten, &cbWritten);
    if (FAILED(hr)) {
      if (fProgress) std::fputc('\n', stderr);
      std::string strMessage =
          strOut + ": frame " + std::to_string(i) + " cannot be written: " + DescribeResult(hr);
      if (hr == AVIERR_BADFORMAT && !IsKnownWriteExtension(dst.strExtension))
        strMessage += " (the extension '" + dst.strExtension + "' names no format; use bmp, dib, pcx, gif or tif)";
      else if (hr == AVIERR_BADFORMAT)
        strMessage += WriteRefusalHint(dst.strExtension, fd.bih);
      PrintError(strMessage);
      ReportStopped(i, strTarget);
      return kExitFailed;
    }
    if (fProgress) ShowProgress(i + 1, cFrames);
  }
  std::printf("converted %s from %s to %s\n", Frames(cFrames).c_str(), strSource.c_str(), strTarget.c_str());
  return kExitOk;
}

// ---- check ----------------------------------------------------------------------

int CommandCheck(Module* pmodule, const Options& opt) {
  const std::string& strName = opt.rgstrArgs[1];
  Sequence seq;
  std::string strError;
  DWORD cFrames = 0;
  HRESULT hr = OpenSequence(pmodule, strName, &seq, &strError);
  bool fLoose = false;
  if (FAILED(hr)) {
    if (!FrameFileExists(strName)) {
      PrintError(strError);
      return kExitFailed;
    }
    // Frame 0 stops Open; count the frames here the way Open does and read
    // each through a stream that has not opened the sequence.
    seq.file.Reset();
    seq.stream.Reset();
    hr = OpenLooseStream(pmodule, strName, &seq);
    if (FAILED(hr)) {
      PrintError(strError);
      return kExitFailed;
    }
    fLoose = true;
    while (cFrames <= seq.naming.dwMax && FrameFileExists(seq.FrameName(static_cast<LONG>(cFrames)))) cFrames++;
  } else {
    cFrames = seq.si.dwLength;
  }

  DWORD cFailed = 0;
  for (DWORD i = 0; i < cFrames; i++) {
    const LONG lPos = static_cast<LONG>(i);
    FrameData fd;
    // Without an opened sequence, Read serves no positions: the format read
    // decodes the whole frame and tells whether it reads.
    hr = ReadFrameData(seq.stream.Get(), lPos, !fLoose, &fd);
    if (FAILED(hr)) {
      cFailed++;
      std::printf("%s: %s\n", seq.FrameName(lPos).c_str(), DescribeResult(hr).c_str());
    }
  }
  const SequenceEnd end = FindSequenceEnd(seq.naming, cFrames);
  if (end.reason == SequenceEnd::kMissing && end.fLaterExists)
    std::printf("note: the sequence ends at %s, which is missing; %s exists after the gap\n", end.strMissing.c_str(),
                end.strNextExisting.c_str());
  if (cFailed == 0)
    std::printf("checked %s of %s: all read\n", Frames(cFrames).c_str(), strName.c_str());
  else
    std::printf("checked %s of %s: %u failed\n", Frames(cFrames).c_str(), strName.c_str(),
                static_cast<unsigned>(cFailed));
  return cFailed == 0 ? kExitOk : kExitFailed;
}

struct Command {
  const char* szName;
  std::size_t cArgs;  // after the command's name
  const char* szUsage;
  int (*pfn)(Module*, const Options&);
};

constexpr Command g_rgCommands[] = {
    {"info", 1, "info FRAME [--frames] [--json]", CommandInfo},
    {"convert", 2, "convert SRC DST", CommandConvert},
    {"check", 1, "check FRAME", CommandCheck},
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  int status = ParseArgs(argc, argv, &opt);
  if (status != kExitOk) return status;
  if (opt.fHelp || (!opt.rgstrArgs.empty() && opt.rgstrArgs[0] == "help")) {
    std::fputs(kszHelp, stdout);
    return kExitOk;
  }
  if (opt.fVersion) {
    std::printf("pictrain %s\n", PICTRAIN_VERSION);
    return kExitOk;
  }
  if (opt.rgstrArgs.empty()) return UsageError("no command given");

  const Command* pcmd = nullptr;
  for (const Command& cmd : g_rgCommands)
    if (opt.rgstrArgs[0] == cmd.szName) pcmd = &cmd;
  if (pcmd == nullptr) return UsageError("unknown command '" + opt.rgstrArgs[0] + "'");
  if (opt.rgstrArgs.size() - 1 < pcmd->cArgs)
    return UsageError(std::string("missing argument; usage: pictrain ") + pcmd->szUsage);
  if (opt.rgstrArgs.size() - 1 > pcmd->cArgs)
    return UsageError("unexpected argument '" + opt.rgstrArgs[pcmd->cArgs + 1] + "'; usage: pictrain " +
                      pcmd->szUsage);
  if ((opt.fFrames || opt.fJson) && pcmd->pfn != CommandInfo)
    return UsageError(std::string("option '") + (opt.fFrames ? "--frames" : "--json") + "' is for info only");

  Module module;
  std::string strError;
  if (!module.Load(opt.strModule, &strError)) {
    PrintError(strError);
    return kExitModule;
  }
  return pcmd->pfn(&module, opt);
}
