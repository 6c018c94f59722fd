// pictrain info: what a user asks of a sequence first (its files, length,
// duration, and the sizes, depths and formats in it), then on request the
// module's records and every frame.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "commands.h"
#include "jobs.h"
#include "jsonout.h"
#include "reasons.h"
#include "records.h"
#include "seqtime.h"
#include "sequence.h"
#include "staging.h"
#include "text.h"

namespace {

// A frame as the module describes it from its header: the format it hands
// out and what its file holds.
struct FrameRow {
  std::string strReason;
  FrameDescription desc;
  HRESULT Result() const { return desc.hr; }
  const BITMAPINFOHEADER& Bih() const { return desc.bih; }
  const std::string& Format() const { return desc.strFormat; }
  int FileBits() const { return desc.cFileBits; }
};

// The entries of a frame's colour table: its colour count, or all that 8 or
// fewer bits can index; 0 for a true-colour frame without a table.
unsigned long long FrameColours(const BITMAPINFOHEADER& bih) {
  if (bih.biClrUsed != 0) return bih.biClrUsed;
  if (bih.biBitCount > 8) return 0;
  return 1ull << bih.biBitCount;
}

// Values in the order they first appear, each with its first frame.
struct Seen {
  std::vector<std::pair<std::string, std::size_t>> rg;
  void Add(const std::string& str, std::size_t i) {
    if (std::none_of(rg.begin(), rg.end(), [&](const auto& p) { return p.first == str; })) rg.emplace_back(str, i);
  }
  // Frames are named by their files' own numbers, as everywhere in text.
  std::string Text(std::uint32_t dwFirst) const {
    std::string str;
    for (const auto& [strValue, i] : rg)
      str += (str.empty() ? "" : ", ") + strValue + " (from frame " + std::to_string(dwFirst + i) + ")";
    return str.empty() ? "-" : str;
  }
  nlohmann::json Json(const char* szKey) const {
    nlohmann::json json = nlohmann::json::array();
    for (const auto& [strValue, i] : rg) json.push_back({{szKey, strValue}, {"first_frame", i}});
    return json;
  }
};

std::string BitsText(int c) { return std::to_string(c) + (c == 1 ? " bit" : " bits"); }

int Fail(const Options& opt, const std::string& strFile, const std::string& strReason, HRESULT hr) {
  if (opt.fJson)
    PrintJson(JsonError(strFile, strReason, hr));
  else
    PrintError(strFile + ": " + strReason);
  return kExitFailed;
}

}  // namespace

int CommandInfo(Module* pmodule, const Options& opt) {
  const std::string& strName = opt.strSource;
  TidyForReading(FolderOf(strName));
  if (!FrameFileExists(strName)) {
    const std::string strReason = ReadPathReason(strName);
    return Fail(opt, strName, strReason.empty() ? "not a frame file" : strReason, AVIERR_FILEREAD);
  }
  Sequence seq;
  HRESULT hr = OpenSequence(pmodule, strName, &seq);
  if (FAILED(hr)) {
    SequenceRuns runs;
    std::string strError;
    FindRuns(pmodule, strName, &runs, &strError);
    const HRESULT hrFrame = runs.rgrun.empty() ? hr : runs.rgrun[0].hrBroken;
    const std::string strModule = runs.rgrun.empty() ? "" : runs.rgrun[0].strBroken;
    return Fail(opt, strName, "the first frame cannot be read: " + FrameReadReason(strName, hrFrame, strModule), hrFrame);
  }
  const std::uint32_t cFrames = seq.fi.dwLength;
  const SequenceEnd end = FindSequenceEnd(seq.naming, cFrames, ListedSequenceEnd(seq.stream.Get()));

  // Every frame's format and file as the module tells them from the file's
  // header alone: no pixels are read. One thread, through the object opened
  // above: a description costs about what opening the file does, and every
  // further object would count the sequence's files again. The rows are
  // kept for --frames only; the summary takes each as it comes.
  const std::uint32_t dwFirst = seq.naming.dwFirst;
  auto nameOf = [&](std::size_t i) { return MakeFrameName(seq.naming, dwFirst + static_cast<std::uint32_t>(i)); };
  std::vector<FrameRow> rgrow(opt.fFrames ? cFrames : 0);
  FrameRow rowSummary;
  std::size_t cFailed = 0;
  Seen sizes, depths, formats;
  // A frame like the one before adds nothing to the summary: no text is made for it.
  const FrameRow* prowBefore = nullptr;
  FrameRow rowBefore;
  for (std::size_t i = 0; i < cFrames; i++) {
    FrameRow& row = opt.fFrames ? rgrow[i] : rowSummary;
    std::string strModule;
    const HRESULT hr = DescribeFrameHeader(seq.stream.Get(), static_cast<LONG>(i), &row.desc, &strModule);
    if (FAILED(hr)) {
      row.strReason = FrameReadReason(nameOf(i), hr, strModule);
      cFailed++;
      if (!opt.fJson)
        PrintError(nameOf(i) + ": frame " + std::to_string(dwFirst + i) + " cannot be read: " + row.strReason);
      continue;
    }
    const BITMAPINFOHEADER& bih = row.Bih();
    if (prowBefore != nullptr && bih.biWidth == prowBefore->Bih().biWidth && bih.biHeight == prowBefore->Bih().biHeight &&
        bih.biBitCount == prowBefore->Bih().biBitCount && row.FileBits() == prowBefore->FileBits() &&
        row.Format() == prowBefore->Format())
      continue;
    sizes.Add(std::to_string(bih.biWidth) + " x " + std::to_string(bih.biHeight < 0 ? -bih.biHeight : bih.biHeight), i);
    depths.Add(BitsText(row.FileBits() != 0 ? row.FileBits() : bih.biBitCount), i);
    formats.Add(row.Format().empty() ? "?" : row.Format(), i);
    rowBefore.desc = row.desc;
    prowBefore = &rowBefore;
  }

  PICTRAINSEQUENCEINFO time;
  const bool fTime = DescribeSequenceTime(seq, &time);
  const double dblRate = seq.si.dwScale != 0 ? static_cast<double>(seq.si.dwRate) / seq.si.dwScale : 0.0;
  const double dblSeconds = dblRate > 0 ? cFrames / dblRate : 0.0;
  const std::string strLast = nameOf(cFrames - 1);

  // How the opened name splits, shown where it is not the usual prefix,
  // digits, extension: a suffix after the digits.
  const FrameNaming& naming = seq.naming;
  const std::string strDigits =
      naming.strTemplate.substr(naming.strPrefix.size(), static_cast<std::size_t>(naming.cDigits));

  if (opt.fJson) {
    nlohmann::json json = {{"sequence", strName},
                           {"numbering", {{"prefix", naming.strPrefix}, {"digits", strDigits},
                                          {"suffix", naming.strSuffix}, {"extension", naming.strExtension}}},
                           {"first_file", strName},
                           {"last_file", strLast},
                           {"frame_count", cFrames},
                           {"duration_seconds", dblSeconds},
                           {"rate", dblRate},
                           {"sizes", sizes.Json("size")},
                           {"depths", depths.Json("depth")},
                           {"formats", formats.Json("format")},
                           {"unreadable_frames", cFailed},
                           {"end", SequenceEndJson(end)},
                           {"file", FileRecordJson(seq.fi)},
                           {"stream", StreamRecordJson(seq.si)}};
    if (fTime) {
      json["time"] = {{"rate", time.dwRate},
                      {"scale", time.dwScale},
                      {"rate_source", time.dwRateSource == PICTRAIN_RATE_SIDECAR ? "sidecar" : "default"},
                      {"gaps", GapsName(time.dwGaps)},
                      {"sidecar", time.szSidecar},
                      {"sidecar_used", time.fSidecar != 0},
                      {"sidecar_ignored_because", time.szSidecarReason},
                      {"checksums", time.fChecksums != 0}};
    }
    if (opt.fFrames) {
      nlohmann::json jsonFrames = nlohmann::json::array();
      for (std::size_t i = 0; i < rgrow.size(); i++) {
        const FrameRow& row = rgrow[i];
        nlohmann::json jsonFrame = {{"index", i}, {"number", dwFirst + i}, {"file", nameOf(i)},
                                    {"format", row.Format()}, {"file_bits", row.FileBits()}};
        if (SUCCEEDED(row.Result())) {
          const BITMAPINFOHEADER& bih = row.Bih();
          jsonFrame.update({{"width", bih.biWidth}, {"height", bih.biHeight}, {"bit_count", bih.biBitCount},
                            {"colours", FrameColours(bih)}, {"format_bytes", row.desc.cbFormat},
                            {"bytes", bih.biSizeImage}});
        } else {
          jsonFrame.update(JsonError(nameOf(i), row.strReason, row.Result()));
        }
        jsonFrames.push_back(jsonFrame);
      }
      json["frames"] = jsonFrames;
    }
    PrintJson(json);
    return cFailed == 0 ? kExitOk : kExitFailed;
  }

  std::printf("first file   %s\n", Shown(strName).c_str());
  std::printf("last file    %s\n", Shown(strLast).c_str());
  if (!naming.strSuffix.empty())
    std::printf("numbered     %s\n", Shown("by the digits " + strDigits + " of " +
                                           naming.strTemplate.substr(naming.strTemplate.rfind('/') + 1) + ", with " +
                                           naming.strSuffix + " kept after them").c_str());
  std::printf("frames       %u\n", static_cast<unsigned>(cFrames));
  std::printf("duration     %.2f s at %g fps\n", dblSeconds, dblRate);
  // Without a sidecar the duration line says all there is (15 fps, the
  // default); with one, where the rate came from, or why it was ignored.
  if (fTime && (time.fSidecar || time.szSidecarReason[0] != '\0')) {
    std::printf("rate         %s\n", Shown(RateLine(time)).c_str());
    if (time.fSidecar) {
      std::printf("gaps         %s\n", time.dwGaps == PICTRAIN_GAPS_HOLD    ? "hold (a missing number shows the frame before it)"
                                      : time.dwGaps == PICTRAIN_GAPS_BLANK ? "blank (a missing number shows a black frame)"
                                                                           : "stop (the first missing number ends the sequence)");
      std::printf("checksums    %s\n", time.fChecksums ? "in the sidecar (pictrain check verifies them)" : "none");
    }
  }
  std::printf("sizes        %s\n", sizes.Text(dwFirst).c_str());
  std::printf("depths       %s\n", depths.Text(dwFirst).c_str());
  std::printf("formats      %s\n", formats.Text(dwFirst).c_str());
  if (cFailed != 0) std::printf("unreadable   %s\n", Frames(cFailed).c_str());
  std::printf("ends         %s\n", Shown(SequenceEndText(seq.naming, end, cFrames)).c_str());
  if (opt.fRecords) std::printf("\n%s", RecordsText(seq.fi, seq.si).c_str());

  if (opt.fFrames) {
    int cchName = 4, cchFormat = 6;
    for (std::size_t i = 0; i < rgrow.size(); i++) {
      cchName = std::max(cchName, static_cast<int>(Shown(nameOf(i)).size()));
      cchFormat = std::max(cchFormat, static_cast<int>(rgrow[i].Format().size()));
    }
    // frame: the file's own number; file bits: as the file stores them;
    // bits: as the module hands the frame out; header: the bytes of its
    // BITMAPINFOHEADER and colour table; bytes: of its pixels.
    std::printf("\n%5s  %-*s  %-*s  %9s  %6s  %6s  %4s  %7s  %6s  %8s\n", "frame", cchName, "file", cchFormat, "format",
                "file bits", "width", "height", "bits", "colours", "header", "bytes");
    for (std::size_t i = 0; i < rgrow.size(); i++) {
      const FrameRow& row = rgrow[i];
      std::printf("%5u  %-*s  %-*s  %9d  ", static_cast<unsigned>(dwFirst + i), cchName,
                  Shown(nameOf(i)).c_str(), cchFormat, row.Format().c_str(), row.FileBits());
      if (FAILED(row.Result())) {
        std::printf("cannot be read: %s\n", Shown(row.strReason).c_str());
        continue;
      }
      const BITMAPINFOHEADER& bih = row.Bih();
      std::printf("%6d  %6d  %4u  %7llu  %6zu  %8lu\n", static_cast<int>(bih.biWidth), static_cast<int>(bih.biHeight),
                  static_cast<unsigned>(bih.biBitCount), FrameColours(bih), row.desc.cbFormat,
                  static_cast<unsigned long>(bih.biSizeImage));
    }
  }
  return cFailed == 0 ? kExitOk : kExitFailed;
}
