// pictrain check: every frame read through the module, those that fail
// listed in frame order with the reason.
#include <cstdio>
#include <memory>

#include "commands.h"
#include "jobs.h"
#include "progress.h"
#include "reasons.h"
#include "seqtime.h"
#include "sequence.h"
#include "staging.h"
#include "text.h"
#include "usage.h"

// Lists the frames of the sequence's runs, narrows them by cFirst and cCount, reads them on cJobs
// threads and prints failures in frame order, then compares the sidecar's checksums. Read failures
// and checksum mismatches add to one count, which decides the exit status together with a gap that
// was not crossed. A stop signal returns before the checksum step and the summary.
int CommandCheck(Module* pmodule, const Options& opt) {
  CatchStopSignals();
  TidyForReading(FolderOf(opt.strSource));
  SequenceRuns runs;
  std::string strError;
  if (!FindRuns(pmodule, opt.strSource, &runs, &strError)) {
    PrintError(strError);
    return kExitFailed;
  }
  const std::vector<FrameTask> rgtaskAll = ListFrames(runs, opt.fAcrossGaps ? runs.rgrun.size() : RunsBeforeGap(runs));
  // With 5 frames, a cFirst of 4 leaves one to check and 5 is refused. An empty list is refused
  // even at 0.
  if (opt.cFirst >= rgtaskAll.size())
    return UsageError("check", "--first " + std::to_string(opt.cFirst) + " skips every frame: " + opt.strSource +
                                   " starts a sequence of " + Frames(rgtaskAll.size()));
  std::vector<FrameTask> rgtask;
  for (std::size_t i = opt.cFirst; i < rgtaskAll.size(); i++) {
    // A negative cCount means no limit. With 10 frames, cFirst 3 and cCount 4 take indexes 3 to 6.
    if (opt.cCount >= 0 && rgtask.size() >= static_cast<std::uint64_t>(opt.cCount)) break;
    rgtask.push_back(rgtaskAll[i]);
  }

  std::vector<std::unique_ptr<RunReaders>> rgreaders;
  // One set of readers for each job, picked by iThread, so no two jobs share one.
  for (unsigned i = 0; i < opt.cJobs; i++) rgreaders.push_back(std::make_unique<RunReaders>(pmodule, &runs));
  // Sized before the jobs start, so each writes its own element and the vector never reallocates
  // under them. An empty string means the frame was read.
  std::vector<std::string> rgstrError(rgtask.size());
  auto work = [&](std::size_t i, unsigned iThread) {
    FrameData fd;
    std::string strReason;
    const HRESULT hr = rgreaders[iThread]->Read(rgtask[i], true, &fd, &strReason);
    if (FAILED(hr)) rgstrError[i] = FrameReadReason(rgtask[i].strName, hr, strReason);
  };
  Progress progress(rgtask.size());
  std::size_t cFailed = 0;
  auto done = [&](std::size_t i) {
    progress.Show(i + 1);
    if (!rgstrError[i].empty()) {
      progress.Finish();
      std::printf("%s: %s\n", Shown(rgtask[i].strName).c_str(), Shown(rgstrError[i]).c_str());
      cFailed++;
    }
    return true;
  };
  const std::size_t cChecked = RunInOrder(rgtask.size(), opt.cJobs, work, done, [] { return StopSignal() != 0; });
  progress.Finish();
  if (StopSignal() != 0) {
    PrintError(std::string("stopped by ") + strsignal(StopSignal()) + " after " + Frames(cChecked));
    // The shell's convention for death by a signal: SIGINT, 2, gives 130.
    return 128 + StopSignal();
  }
  if (opt.fAcrossGaps)
    for (const Gap& gap : runs.rggap) PrintNote("gap: " + gap.strMissing + " is missing; went on at " + gap.strNext);
  // The checksums the sequence's sidecar keeps, for the numbers checked.
  Sequence seq;
  std::string strSidecar;
  SidecarFile sf;
  // The empty test comes first because a cCount of 0 leaves no tasks, and front() and back() below
  // need one. If the sequence or its sidecar can't be loaded, the checksum step is skipped without
  // failing the check.
  if (!rgtask.empty() && SUCCEEDED(OpenSequence(pmodule, runs.rgrun.front().strName, &seq)) &&
      LoadSequenceSidecar(seq, &strSidecar, &sf)) {
    // A range checks the checksums inside it; the whole sequence checks all
    // of them, those of frames that have gone included.
    const bool fRange = opt.cFirst != 0 || opt.cCount >= 0;
    // These are frame numbers, not positions: in a sequence numbered from 10, cFirst 2 and cCount
    // 3 keep the checksums of 12 to 14.
    const std::uint32_t dwLow = rgtask.front().dwNumber, dwHigh = rgtask.back().dwNumber;
    if (fRange)
      std::erase_if(sf.checksums, [&](const auto& entry) { return entry.first < dwLow || entry.first > dwHigh; });
    for (const ChecksumMismatch& bad : VerifyChecksums(sf, seq.naming)) {
      std::printf("%s: %s\n", Shown(bad.strFile).c_str(), Shown(bad.strReason).c_str());
      cFailed++;
    }
    if (!sf.checksums.empty()) PrintNote("checksums of " + strSidecar + ": " + std::to_string(sf.checksums.size()) + " compared with the frames");
  }
  // A gap that ends the sequence early leaves frames unchecked: never "all
  // read" then, as the status is a failure.
  const bool fCut = !opt.fAcrossGaps && !runs.rggap.empty();
  // Quiet mode drops the summary only when all went well.
  if (!IsQuiet() || cFailed != 0 || fCut) {
    const std::string strChecked = "checked " + Frames(cChecked) + " of " + opt.strSource;
    if (cFailed != 0)
      std::printf("%s: %zu failed\n", Shown(strChecked).c_str(), cFailed);
    else if (fCut)
      std::printf("%s: those read, but a gap cut the sequence short\n", Shown(strChecked).c_str());
    else
      std::printf("%s: all read\n", Shown(strChecked).c_str());
  }
  if (fCut) PrintError(LeftOutMessage(runs));
  return cFailed == 0 && !fCut ? kExitOk : kExitFailed;
}
