// pictrain seq: writes or updates the sidecar of an existing sequence, its
// rate, gap policy and checksums, without touching a frame.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "seqtime.h"
#include "text.h"

// Builds the new sidecar in memory and writes it once, after the other steps that can fail, so an
// early return comes before the write. The runs supply the frame numbers and files, the opened
// sequence the sidecar's path and a fallback rate. Values are layered in order: the old sidecar,
// then the options, then the range found now.
int CommandSeq(Module* pmodule, const Options& opt) {
  SequenceRuns runs;
  std::string strError;
  if (!FindRuns(pmodule, opt.strSource, &runs, &strError)) {
    PrintError(strError);
    return kExitFailed;
  }
  Sequence seq;
  HRESULT hr = OpenSequence(pmodule, opt.strSource, &seq);
  PICTRAINSEQUENCEINFO info;
  if (FAILED(hr) || !DescribeSequenceTime(seq, &info) || info.szSidecar[0] == '\0') {
    PrintError(opt.strSource + ": the module cannot say where this sequence's sidecar goes");
    return kExitFailed;
  }
  const std::string strSidecar = info.szSidecar;

  // What an older sidecar says stays unless an option changes it.
  SidecarFile sf;
  // An error text separates a sidecar that was ignored, which earns a note, from a plain false,
  // which starts a new one silently.
  if (!ReadSidecarFile(strSidecar, &sf, &strError)) {
    if (!strError.empty()) PrintNote(strSidecar + " is replaced: it was ignored (" + strError + ")");
    sf = SidecarFile{};
    sf.sc.dwRate = seq.si.dwRate;
    sf.sc.dwScale = seq.si.dwScale;
  }
  if (!opt.strRate.empty() && !ParseRateOption(opt.strRate, &sf.sc.dwRate, &sf.sc.dwScale, &strError)) {
    PrintError(strError);
    return kExitUsage;
  }
  if (!opt.strGaps.empty())
    sf.sc.dwGaps = opt.strGaps == "hold" ? SIDECAR_GAPS_HOLD : opt.strGaps == "blank" ? SIDECAR_GAPS_BLANK : SIDECAR_GAPS_STOP;
  // Rate and scale change together: a zero rate becomes 15/1, whatever scale stood beside it.
  if (sf.sc.dwRate == 0) sf.sc.dwRate = 15, sf.sc.dwScale = 1;

  // The numbers the sequence holds now, across its gaps.
  const Run& runFirst = runs.rgrun.front();
  const Run& runLast = runs.rgrun.back();
  sf.sc.dwFirst = runFirst.dwNumber;
  // A last run starting at 10 with 5 frames ends at 14; an empty run gives its own number, since 0
  // - 1 would wrap.
  sf.sc.dwLast = runLast.dwNumber + (runLast.cFrames == 0 ? 0 : runLast.cFrames - 1);
  sf.sc.fFirst = sf.sc.fLast = true;
  // One byte stays free for the terminating zero that the copy below includes.
  const std::string strFirstTitle = CutUtf8(FileTitle(runFirst.strName), sizeof(sf.sc.szFrames) - 1);
  std::memcpy(sf.sc.szFrames, strFirstTitle.c_str(), strFirstTitle.size() + 1);

  if (opt.fChecksums) {
    // Old checksums go first, or numbers no longer in the sequence would keep theirs; without the
    // option they stay as read.
    sf.checksums.clear();
    for (const FrameTask& task : ListFrames(runs, runs.rgrun.size())) {
      std::string strHex;
      if (!FileSha256(task.strName, &strHex, &strError)) {
        PrintError(task.strName + ": cannot be read for its checksum: " + strError);
        return kExitFailed;
      }
      sf.checksums[task.dwNumber] = strHex;
    }
  }
  if (!WriteSidecarFile(strSidecar, sf, &strError)) {
    PrintError(strSidecar + ": the sidecar cannot be written: " + strError);
    return kExitFailed;
  }
  if (!IsQuiet()) {
    std::string strSummary = "wrote " + strSidecar + ": rate " + RateText(sf.sc.dwRate, sf.sc.dwScale) + ", gaps " +
                             GapsName(sf.sc.dwGaps) + ", frames " + std::to_string(sf.sc.dwFirst) + " to " +
                             std::to_string(sf.sc.dwLast);
    if (!sf.checksums.empty()) strSummary += ", " + std::to_string(sf.checksums.size()) + " checksums";
    std::printf("%s\n", Shown(strSummary).c_str());
  }
  return kExitOk;
}
