// pictrain convert: every frame read through the module, turned into one
// the destination's writer takes, written through the module into a staging
// folder, and moved into place only when all are there.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands.h"
#include "dibconvert.h"
#include "folderlock.h"
#include "jobs.h"
#include "liqpalette.h"
#include "progress.h"
#include "quantise.h"
#include "reasons.h"
#include "seqtime.h"
#include "sequence.h"
#include "staging.h"
#include "text.h"
#include "usage.h"
#include "writtensize.h"

namespace {

// What is to be written where, and what goes.
struct Plan {
  std::vector<FrameTask> rgtask;      // the source frames, in order
  std::vector<std::size_t> rgiSeq;    // each one's position in the sequence
  std::vector<std::string> rgstrTarget;  // each one's destination file
  std::vector<std::string> rgstrStale;   // old destination frames that would read as part of the result
  WriterRules writer;  // what the destination's writer takes, as the module says
};

bool Exists(const std::string& strPath, bool* pfDirectory) {
  struct stat st;
  if (lstat(strPath.c_str(), &st) != 0) return false;
  *pfDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool MakePlan(Module* pmodule, const Options& opt, const SequenceRuns& runs, Plan* pplan, std::string* pstrError) {
  const FrameNaming dst = ParseFrameName(opt.strTarget);
  // The writer the destination's name gets, and the depths it takes: the
  // module's answer, asked of a handler object of its own before anything
  // is written.
  ComRef<IAVIFile> file;
  HRESULT hr = pmodule->CreateFile(&file);
  std::string strWhy;
  if (SUCCEEDED(hr)) hr = AskWriterRules(file.Get(), opt.strTarget, &pplan->writer, &strWhy);
  if (FAILED(hr)) {
    *pstrError = opt.strTarget + ": " + (strWhy.empty() ? DescribeResult(hr) : strWhy);
    return false;
  }
  const std::vector<FrameTask> rgtaskAll = ListFrames(runs, opt.fAcrossGaps ? runs.rgrun.size() : RunsBeforeGap(runs));
  for (std::size_t i = opt.cFirst; i < rgtaskAll.size(); i++) {
    if (opt.cCount >= 0 && pplan->rgtask.size() >= static_cast<std::uint64_t>(opt.cCount)) break;
    pplan->rgtask.push_back(rgtaskAll[i]);
    pplan->rgiSeq.push_back(i);
  }
  if (pplan->rgtask.empty()) {  // --first past the end is refused as a usage error before this
    *pstrError = opt.strSource + ": no frames to convert (the sequence has " + Frames(rgtaskAll.size()) + ")";
    return false;
  }
  // The destination keeps the source's spacing: a gap stays a gap.
  const std::uint32_t dwBase = pplan->rgtask.front().dwNumber;
  const std::uint64_t qwLast = std::uint64_t{dst.dwFirst} + (pplan->rgtask.back().dwNumber - dwBase);
  if (dst.cDigits == 0 && pplan->rgtask.size() > 1) {
    *pstrError = opt.strTarget + ": a name without a number holds one frame, and there are " +
                 std::to_string(pplan->rgtask.size()) + "; name the first frame, as " + dst.strPrefix + "0001" +
                 dst.strExtension;
    return false;
  }
  if (qwLast > dst.dwMax) {
    *pstrError = opt.strTarget + ": its " + std::to_string(dst.cDigits) + " digits name numbers up to " +
                 std::to_string(dst.dwMax) + ", too few for frames " + std::to_string(dst.dwFirst) + " to " +
                 std::to_string(qwLast);
    return false;
  }
  std::uint32_t dwExpected = dst.dwFirst;
  auto stale = [&](std::uint32_t dw) {
    const std::string strName = MakeFrameName(dst, dw);
    bool fDirectory = false;
    if (Exists(strName, &fDirectory) && !fDirectory) pplan->rgstrStale.push_back(strName);
  };
  for (const FrameTask& task : pplan->rgtask) {
    const std::uint32_t dw = dst.dwFirst + (task.dwNumber - dwBase);
    for (; dwExpected < dw; dwExpected++) stale(dwExpected);  // old frames in a gap's place
    dwExpected = dw + 1;
    const std::string strTarget = MakeFrameName(dst, dw);
    bool fDirectory = false;
    if (Exists(strTarget, &fDirectory)) {
      if (fDirectory) {
        *pstrError = strTarget + ": " + ErrnoText(EISDIR) + "; a frame cannot replace it";
        return false;
      }
      if (!opt.fOverwrite) {
        *pstrError = strTarget + ": the destination frame exists; -y replaces it";
        return false;
      }
      // A frame the user may not write is not replaced, as the module's own
      // writer would not replace it.
      if (access(strTarget.c_str(), W_OK) != 0) {
        *pstrError = strTarget + ": " + ErrnoText(errno);
        return false;
      }
    }
    pplan->rgstrTarget.push_back(strTarget);
  }
  // The frames that would continue the new sequence, up to the first missing.
  for (std::uint64_t qw = qwLast + 1; qw <= dst.dwMax && FrameFileExists(MakeFrameName(dst, static_cast<std::uint32_t>(qw))); qw++)
    stale(static_cast<std::uint32_t>(qw));
  if (!pplan->rgstrStale.empty() && !opt.fOverwrite) {
    *pstrError = pplan->rgstrStale.front() + ": an old frame would read as part of the new sequence; -y removes " +
                 (pplan->rgstrStale.size() == 1 ? "it" : "it and " + Frames(pplan->rgstrStale.size() - 1) + " more");
    return false;
  }
  return true;
}

// One frame through its own writer: a handler object opened on the
// frame's own name, given a stream, the frame's format and its bits.
HRESULT WriteOneFrame(Module* pmodule, const std::string& strName, const AVISTREAMINFO& si, const FrameData& fd) {
  ComRef<IAVIFile> file;
  ComRef<IAVIStream> stream;
  HRESULT hr = pmodule->CreateFile(&file);
  if (SUCCEEDED(hr)) hr = file->Open(strName.c_str(), OF_CREATE | OF_WRITE);
  AVISTREAMINFO siOut = si;
  if (SUCCEEDED(hr)) hr = file->CreateStream(stream.Put(), &siOut);
  if (SUCCEEDED(hr)) hr = stream->SetFormat(0, const_cast<BYTE*>(fd.rgbFormat.data()), static_cast<LONG>(fd.rgbFormat.size()));
  LONG cSamples = 0, cb = 0;
  if (SUCCEEDED(hr))
    hr = stream->Write(-1, 1, const_cast<BYTE*>(fd.rgbBits.data()), static_cast<LONG>(fd.rgbBits.size()), AVIIF_KEYFRAME,
                       &cSamples, &cb);
  return hr;
}

// Each frame is written by an object of its own, so the rate given here is
// the default: the sequence's time goes into the sidecar written once for
// the whole destination (StageSidecar), not one per frame.
AVISTREAMINFO StreamInfoFor(const Run& run, const std::string& strSource) {
  AVISTREAMINFO si = run.si;
  si.fccType = streamtypeVIDEO;
  si.dwScale = 1;
  si.dwRate = 15;
  std::memset(si.szName, 0, sizeof(si.szName));
  const std::string strName = CutUtf8("converted from " + FileTitle(strSource), sizeof(si.szName) - 1);
  std::memcpy(si.szName, strName.data(), strName.size());
  return si;
}

void SayWaiting(const std::string& strFolder) {
  PrintNote("waiting for another pictrain convert into " + strFolder + " to finish (--no-wait gives up at once)");
}

int Stopped(const Options& opt) {
  PrintError(std::string("stopped by ") + strsignal(StopSignal()) + "; nothing was written to " + opt.strTarget);
  return 128 + StopSignal();
}

// One convert into a folder at a time, and none over a move another left
// part way: the folder's lock, then whatever earlier runs left there.
bool TakeDestination(const Options& opt, FolderLock* plock) {
  const std::string strDest = FolderOf(opt.strTarget);
  std::string strError;
  switch (plock->Take(strDest, opt.fNoWait ? FolderLock::Wait::kNo : FolderLock::Wait::kYes, SayWaiting, &strError)) {
    case FolderLock::Result::kLocked: break;
    case FolderLock::Result::kNoLocks:
      PrintNote(strDest + ": the file system takes no lock on the folder; another convert into it at the same time is not held off");
      break;
    case FolderLock::Result::kBusy:
      PrintError(strDest + ": another pictrain convert is writing into this folder (without --no-wait, convert waits for it)");
      return false;
    case FolderLock::Result::kFailed:
      if (strError.empty()) return false;  // stopped while waiting
      PrintError(strDest + ": no staging folder can be made there: " + strError);
      return false;
  }
  if (!TidyDestination(strDest, Tidy::kAll, plock->Held(), !opt.fNoSync, &strError)) {
    PrintError(strError + "; nothing was converted");
    return false;
  }
  return true;
}

// The destination's sidecar, staged beside its frames: the source's rate
// and gap policy (or --rate), the numbers written, and with --checksums (or
// when the source kept checksums) the staged files' SHA-256. Written when
// there is something to say or an older sidecar at the destination to
// replace; *ppair gets (staged, destination), empty when none is written.
// The source's time is asked of pseqSource, its first run as the frames
// were read (opened here when null).
bool StageSidecar(Module* pmodule, const Options& opt, const SequenceRuns& runs, const Sequence* pseqSource,
                  const std::vector<std::pair<std::string, std::string>>& rgmove, const Staging& staging,
                  std::pair<std::string, std::string>* ppair, std::string* pstrError) {
  ppair->first.clear();
  ppair->second.clear();
  if (rgmove.empty()) return true;
  SidecarFile sf;
  sf.sc.dwRate = 15;
  sf.sc.dwScale = 1;
  bool fSay = false;
  bool fSourceChecksums = false;
  Sequence seqOwn;
  if (pseqSource == nullptr && SUCCEEDED(OpenSequence(pmodule, runs.rgrun.front().strName, &seqOwn))) pseqSource = &seqOwn;
  PICTRAINSEQUENCEINFO time;
  if (pseqSource != nullptr && DescribeSequenceTime(*pseqSource, &time)) {
    sf.sc.dwRate = time.dwRate;
    sf.sc.dwScale = time.dwScale;
    sf.sc.dwGaps = time.dwGaps;
    fSay = time.dwRateSource == PICTRAIN_RATE_SIDECAR || time.dwGaps != PICTRAIN_GAPS_STOP;
    fSourceChecksums = time.fChecksums != 0;
  }
  if (!opt.strRate.empty()) {
    if (!ParseRateOption(opt.strRate, &sf.sc.dwRate, &sf.sc.dwScale, pstrError)) return false;
    fSay = true;
  }
  const bool fChecksums = opt.fChecksums || fSourceChecksums;
  // Where the module looks for the destination's sidecar.
  ComRef<IAVIFile> file;
  ComRef<IPictrainSequence> pictrain;
  PICTRAINSEQUENCEINFO dst;
  std::memset(&dst, 0, sizeof(dst));
  dst.cbSize = sizeof(dst);
  const std::string& strFirstTarget = rgmove.front().second;
  if (FAILED(pmodule->CreateFile(&file)) || FAILED(file->Open(strFirstTarget.c_str(), OF_CREATE | OF_WRITE)) ||
      FAILED(file->QueryInterface(IID_IPictrainSequence, pictrain.PutVoid())) ||
      FAILED(pictrain->DescribeSequence(&dst)) || dst.szSidecar[0] == '\0')
    return true;
  const std::string strTarget = dst.szSidecar;
  if (!fSay && !fChecksums && !FrameFileExists(strTarget)) return true;

  const FrameNaming naming = ParseFrameName(strFirstTarget);
  const FrameNaming namingLast = ParseFrameName(rgmove.back().second);
  sf.sc.dwFirst = naming.dwFirst;
  sf.sc.dwLast = namingLast.dwFirst;
  sf.sc.fFirst = sf.sc.fLast = true;
  const std::string strTitle = CutUtf8(FileTitle(strFirstTarget), sizeof(sf.sc.szFrames) - 1);
  std::memcpy(sf.sc.szFrames, strTitle.c_str(), strTitle.size() + 1);
  if (fChecksums) {
    for (const auto& [strStaged, strFinal] : rgmove) {
      std::string strHex;
      if (!FileSha256(strStaged, &strHex, pstrError)) {
        *pstrError = strFinal + ": its checksum cannot be computed: " + *pstrError;
        return false;
      }
      sf.checksums[ParseFrameName(strFinal).dwFirst] = strHex;
    }
  }
  const std::string strStaged = staging.PathFor(FileTitle(strTarget));
  if (!WriteSidecarFile(strStaged, sf, pstrError)) {
    *pstrError = strTarget + ": the sidecar cannot be written: " + *pstrError;
    return false;
  }
  *ppair = {strStaged, strTarget};
  return true;
}

// "12.3 MB", for sizes in messages.
std::string Megabytes(std::uint64_t cb) {
  char sz[32];
  std::snprintf(sz, sizeof(sz), "%.1f MB", static_cast<double>(cb) / 1e6);
  return sz;
}

// Before the first write: the room the new frames take, against the space
// free where they are staged. The old frames stay until the new are all
// written, so both must fit at once. Each frame's size is bounded from its
// size and the depth it is written at (writtensize.h: exact for BMP and
// DIB, within 4 KB for TIFF, between the best and the worst the run-length
// and LZW writers can do for PCX and GIF). When the most fits, nothing is
// said; when even the least does not, the job is refused, saying how much
// is missing; in between it goes on, and a disk that fills is told of as
// such (Room::Said). False, with *pstrError, when refused.
struct Room {
  std::uint64_t cbFree = 0;  // free where they are staged, before the first write
  std::atomic<std::uint64_t> cbStaged{0};  // written so far
  std::atomic<std::size_t> cStaged{0};     // frames written so far
  // What to say when the disk filled while staging, cLeft frames not yet
  // written: how much more they take, from what was written so far.
  std::string Said(std::size_t cLeft) const {
    const std::size_t c = cStaged;
    std::string str = "the disk filled while the new frames were staged";
    if (c != 0)
      str += " (" + Frames(c) + " took " + Megabytes(cbStaged) + "): the " + Frames(cLeft) + " left need about " +
             Megabytes(cbStaged / c * cLeft) + " more";
    return str + "; the old frames stay until the new are all written";
  }
};

bool CheckRoom(const Options& opt, const Plan& plan, RunReaders* preaders, const std::string& strFolder,
               const std::string& strShown, Room* proom, std::string* pstrError) {
  std::uint64_t cbLeast = 0, cbMost = 0;
  for (const FrameTask& task : plan.rgtask) {
    if (StopSignal() != 0) return true;  // the job ends at the next look
    // Each frame's size and depth from its header alone: the pixels are
    // read once, when the frame is converted.
    FrameDescription hdr;
    if (FAILED(preaders->Describe(task, &hdr))) continue;  // reported when it is converted
    const BITMAPINFOHEADER& bih = hdr.bih;
    int cBits = opt.fSequencePalette ? 8 : opt.cDepth;
    if (cBits == 0) {
      const int cFile = hdr.cFileBits;
      cBits = cFile == 2 ? 4 : plan.writer.Takes(cFile) ? cFile : bih.biBitCount == 16 ? 24 : bih.biBitCount;
    }
    // What the conversion makes of a depth the writer does not take: GIF
    // 8 bits; PCX and TIFF palette frames at 8, true colour at 24.
    if (!plan.writer.Takes(cBits)) cBits = !plan.writer.Takes(24) || cBits <= 8 ? 8 : 24;
    const std::uint64_t cx = static_cast<std::uint64_t>(std::max<LONG>(bih.biWidth, 0));
    const std::uint64_t cy = static_cast<std::uint64_t>(bih.biHeight < 0 ? -static_cast<std::int64_t>(bih.biHeight) : bih.biHeight);
    const SizeBounds sb = WrittenSize(plan.writer.fccFormat, cx, cy, cBits);
    cbLeast += sb.cbLeast;
    cbMost += sb.cbMost;
  }
  struct statvfs st;
  if (statvfs(strFolder.c_str(), &st) != 0) return true;  // nothing known: the writes will tell
  proom->cbFree = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  if (cbMost <= proom->cbFree) return true;
  if (cbLeast <= proom->cbFree) {
    PrintNote(strShown + ": the new frames may not fit: they take from " + Megabytes(cbLeast) + " to " + Megabytes(cbMost) +
              " as they compress, and " + Megabytes(proom->cbFree) + " are free (the old frames stay until the new are all written)");
    return true;
  }
  const bool fExact = cbLeast == cbMost;
  *pstrError = strShown + ": the new frames need " + (fExact ? "" : "at least ") + Megabytes(cbLeast) + " and " +
               Megabytes(proom->cbFree) + " are free; " + Megabytes(cbLeast - proom->cbFree) +
               " more is needed (the old frames stay until the new are all written)";
  return false;
}

// The folders made for a destination that was missing, removed again (each
// only while empty, so nothing in them can go) unless the job kept them.
class MadeFolders {
 public:
  MadeFolders() = default;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders() {
    if (!m_fKeep)
      for (auto it = m_rgstr.rbegin(); it != m_rgstr.rend(); ++it) rmdir(it->c_str());
  }
  // Makes strFolder and every missing folder above it.
  bool Make(const std::string& strFolder, std::string* pstrError) {
    for (std::size_t ich = 1; ich <= strFolder.size(); ich++) {
      if (ich < strFolder.size() && strFolder[ich] != '/') continue;
      const std::string str = strFolder.substr(0, ich);
      if (mkdir(str.c_str(), 0777) == 0) {
        m_rgstr.push_back(str);
      } else if (errno != EEXIST) {
        *pstrError = str + ": the destination's folder cannot be made: " + ErrnoText(errno);
        return false;
      }
    }
    return true;
  }
  const std::vector<std::string>& Made() const { return m_rgstr; }
  void Keep() { m_fKeep = true; }

 private:
  std::vector<std::string> m_rgstr;
  bool m_fKeep = false;
};

}  // namespace

int CommandConvert(Module* pmodule, const Options& opt) {
  CatchStopSignals();
  // A stop is heard between the steps of a frame and inside the long ones
  // (libimagequant's palette, the quantiser's rows): the job ends once the
  // staging folder is gone, not when the frames under way are done.
  SetQuantiseStop([] { return StopSignal() != 0; });
  SetLiqStop([] { return StopSignal() != 0; });
  // A destination folder that is missing is made (and said to be), as
  // ffmpeg's users expect; removed again when nothing is written into it.
  MadeFolders made;
  {
    std::string strMakeError;
    if (!made.Make(FolderOf(opt.strTarget), &strMakeError)) {
      PrintError(strMakeError);
      return kExitFailed;
    }
    if (!made.Made().empty()) PrintNote("made the folder " + made.Made().back() + ", which was missing");
  }
  FolderLock lock;
  if (!TakeDestination(opt, &lock)) return StopSignal() != 0 ? Stopped(opt) : kExitFailed;
  SequenceRuns runs;
  std::string strError;
  Plan plan;
  std::vector<std::unique_ptr<Sequence>> rgseqOpened;  // the first thread's readers, already open
  if (!FindRuns(pmodule, opt.strSource, &runs, &strError, &rgseqOpened)) {
    PrintError(strError);
    return kExitFailed;
  }
  const std::size_t cSequence = ListFrames(runs, opt.fAcrossGaps ? runs.rgrun.size() : RunsBeforeGap(runs)).size();
  if (opt.cFirst >= cSequence)
    return UsageError("convert", "--first " + std::to_string(opt.cFirst) + " skips every frame: " + opt.strSource +
                                     " starts a sequence of " + Frames(cSequence));
  if (!MakePlan(pmodule, opt, runs, &plan, &strError)) {
    PrintError(strError);
    return kExitFailed;
  }
  if (opt.cDepth != 0 && !plan.writer.Takes(opt.cDepth))
    return UsageError("convert", "--depth " + std::to_string(opt.cDepth) + ": " + plan.writer.strName +
                                     " files are written at " + plan.writer.DepthsTaken() + " bits");
  if (opt.fAcrossGaps)
    for (const Gap& gap : runs.rggap) PrintNote("gap: " + gap.strMissing + " is missing; going on at " + gap.strNext);

  Staging staging;
  if (!staging.Create(FolderOf(opt.strTarget), &strError)) {
    PrintError(strError);
    return kExitFailed;
  }
  const std::size_t c = plan.rgtask.size();
  std::vector<std::unique_ptr<RunReaders>> rgreaders;
  for (unsigned i = 0; i < opt.cJobs; i++) rgreaders.push_back(std::make_unique<RunReaders>(pmodule, &runs));
  // The runs converted, as FindRuns opened them (each open counts its run
  // and reads its first frame again).
  rgseqOpened.resize(std::min(rgseqOpened.size(), opt.fAcrossGaps ? runs.rgrun.size() : RunsBeforeGap(runs)));
  rgreaders[0]->Adopt(std::move(rgseqOpened));
  Room room;
  if (!CheckRoom(opt, plan, rgreaders[0].get(), staging.Folder(), FolderOf(opt.strTarget), &room, &strError)) {
    staging.Remove(nullptr);
    PrintError(strError + "; nothing was written to " + opt.strTarget);
    return kExitFailed;
  }
  std::vector<std::string> rgstrError(c);
  std::atomic<bool> fDiskFull{false};  // a write found no room
  // --palette sequence: a first pass over every frame counts its colours,
  // and one palette made from all of them serves every frame. A frame that
  // cannot be read adds nothing here; the pass that writes reports it.
  std::vector<RGBQUAD> rgrgbSequence;
  if (opt.fSequencePalette) {
    LiqSequencePalette palette;
    std::atomic<bool> fFailed{false};
    // Frames are handed out in order, and each one handed out takes its
    // turn (Add or Pass), so that the palette is the same for any -j.
    auto count = [&](std::size_t i, unsigned iThread) {
      FrameData fd;
      std::string strWhy;
      if (StopSignal() != 0 || FAILED(rgreaders[iThread]->Read(plan.rgtask[i], true, &fd)) || StopSignal() != 0 ||
          !ToTrueColour(&fd, &strWhy)) {
        palette.Pass(i);
        return;
      }
      const LONG cy = fd.bih.biHeight < 0 ? -fd.bih.biHeight : fd.bih.biHeight;
      const std::size_t cbStride = (static_cast<std::size_t>(fd.bih.biWidth) * 3 + 3) / 4 * 4;
      if (!palette.Add(i, fd.rgbBits.data(), static_cast<int>(fd.bih.biWidth), static_cast<int>(cy), cbStride, 3))
        fFailed = true;
    };
    RunInOrder(c, opt.cJobs, count, [](std::size_t) { return true; }, [] { return StopSignal() != 0; });
    if (StopSignal() == 0 && (fFailed || !palette.Palette(&rgrgbSequence))) {
      staging.Remove(nullptr);
      PrintError("no palette can be made for the sequence (out of memory); nothing was written to " + opt.strTarget);
      return kExitFailed;
    }
  }
  // A stop is looked for before each step of a frame (read, convert,
  // write): a frame stopped part way is dropped without a word, as the job
  // ends. A write already under way is let finish (the module's write is
  // one step; it leaves a whole file or none), but none starts after.
  // Each thread's frame buffers, kept from frame to frame: a frame of the
  // size before is read into them with no allocation and no clearing.
  std::vector<FrameData> rgfd(opt.cJobs);
  auto work = [&](std::size_t i, unsigned iThread) {
    const FrameTask& task = plan.rgtask[i];
    const std::string strFrame = "frame " + std::to_string(task.dwNumber);
    FrameData& fd = rgfd[iThread];
    std::string strReason;
    if (StopSignal() != 0) return;
    HRESULT hr = rgreaders[iThread]->Read(task, true, &fd, &strReason);
    if (StopSignal() != 0) return;
    if (FAILED(hr)) {
      rgstrError[i] = task.strName + ": " + strFrame + " cannot be read: " + FrameReadReason(task.strName, hr, strReason);
      return;
    }
    std::string strWhy;
    // Each frame at its file's own depth where the writer takes it (a
    // 1-bit file stays 1 bit, not the 8 the module widens it to), or at
    // --depth.
    const int cDepth = opt.cDepth != 0 ? opt.cDepth : rgreaders[iThread]->FileBits(task);
    const bool fConverted = opt.fSequencePalette
                                ? MapToPalette(rgrgbSequence, opt.dither, &fd, &strWhy)
                                : ConvertForFormat(plan.writer, opt.dither, &fd, &strWhy) &&
                                      (cDepth == 0 || ChangeDepth(plan.writer, cDepth, opt.cDepth != 0, opt.dither, &fd, &strWhy));
    if (StopSignal() != 0) return;  // the quantiser may have stopped part way
    if (!fConverted) {
      rgstrError[i] = task.strName + ": " + strFrame + " cannot be written as " + plan.writer.strName + ": " + strWhy;
      return;
    }
    const std::string strStaged = staging.PathFor(FileTitle(plan.rgstrTarget[i]));
    hr = WriteOneFrame(pmodule, strStaged, StreamInfoFor(runs.rgrun[task.iRun], opt.strSource), fd);
    if (SUCCEEDED(hr)) {
      struct stat st;
      if (stat(strStaged.c_str(), &st) == 0) room.cbStaged += static_cast<std::uint64_t>(st.st_size);
      room.cStaged++;
      if (!opt.fNoSync) staging.StartWriteback(FileTitle(plan.rgstrTarget[i]));
    }
    if (FAILED(hr)) {
      std::string strReason = WriteProbeReason(staging.Folder(), fd.rgbFormat.size() + fd.rgbBits.size() + 1024);
      // The module's failed write removed its file, so a probe may find
      // room again: a write that failed with less free than the frame can
      // take at worst met a full disk too.
      const LONG cy = fd.bih.biHeight < 0 ? -fd.bih.biHeight : fd.bih.biHeight;
      struct statvfs st;
      if (strReason.empty() && hr == AVIERR_FILEWRITE && statvfs(staging.Folder().c_str(), &st) == 0 &&
          static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize <
              WrittenSize(plan.writer.fccFormat, static_cast<std::uint64_t>(fd.bih.biWidth), static_cast<std::uint64_t>(cy), fd.bih.biBitCount).cbMost)
        strReason = ErrnoText(ENOSPC);
      if (strReason.empty()) strReason = DescribeResult(hr);
      rgstrError[i] = plan.rgstrTarget[i] + ": cannot be written (from " + FileTitle(task.strName) + "): " + strReason;
      if (strReason == ErrnoText(ENOSPC) || strReason == ErrnoText(EDQUOT)) fDiskFull = true;
    }
  };
  Progress progress(c);
  std::vector<std::size_t> rgiFailed;
  auto done = [&](std::size_t i) {
    if (StopSignal() != 0) return false;  // a frame dropped as the job stops is no failure
    progress.Show(i + 1);
    if (rgstrError[i].empty()) return true;
    progress.Finish();
    PrintError(rgstrError[i]);
    rgiFailed.push_back(i);
    return opt.fKeepGoing && !fDiskFull;  // the frames after a full disk would only fail the same way
  };
  RunInOrder(c, opt.cJobs, work, done, [] { return StopSignal() != 0; });
  progress.Finish();
  rgreaders.resize(1);  // the first thread's, whose sequence tells the source's time
  rgfd.clear();

  if (StopSignal() != 0) {
    staging.Remove(nullptr);
    return Stopped(opt);
  }
  if (fDiskFull) {
    // Said once, with what the rest needs, whether or not --keep-going.
    staging.Remove(nullptr);
    PrintError(room.Said(c - std::min(c, room.cStaged.load())) + "; nothing was written to " + opt.strTarget);
    return kExitFailed;
  }
  if (!rgiFailed.empty() && !opt.fKeepGoing) {
    staging.Remove(nullptr);
    PrintError("nothing was written to " + opt.strTarget + " (frames are written all or none; --keep-going writes the rest)");
    return kExitFailed;
  }
  // Every destination name in the folder: the frames written take theirs,
  // the old frames that would read as part of the result go.
  std::vector<MoveEntry> rgentry;
  std::vector<std::string> rgstrStaged;
  std::vector<std::pair<std::string, std::string>> rgmove;  // (staged, destination), for the sidecar
  for (std::size_t i = 0, iFailed = 0; i < c; i++) {
    if (iFailed < rgiFailed.size() && rgiFailed[iFailed] == i) {
      iFailed++;
      if (FrameFileExists(plan.rgstrTarget[i])) plan.rgstrStale.push_back(plan.rgstrTarget[i]);
      continue;
    }
    rgstrStaged.push_back(FileTitle(plan.rgstrTarget[i]));
    rgentry.push_back({true, rgstrStaged.back()});
    rgmove.emplace_back(staging.PathFor(rgstrStaged.back()), plan.rgstrTarget[i]);
  }
  // The destination's sidecar goes with the frames, staged beside them.
  std::pair<std::string, std::string> sidecar;
  const bool fStaged = StageSidecar(pmodule, opt, runs, rgreaders[0]->Opened(0), rgmove, staging, &sidecar, &strError);
  rgreaders.clear();
  if (!fStaged) {
    staging.Remove(nullptr);
    PrintError(strError + "; nothing was written to " + opt.strTarget);
    return kExitFailed;
  }
  const std::size_t cFrames = rgstrStaged.size();
  if (!sidecar.first.empty()) {
    rgstrStaged.push_back(FileTitle(sidecar.second));
    rgentry.push_back({true, rgstrStaged.back()});
  }
  for (const std::string& strStale : plan.rgstrStale) rgentry.push_back({false, FileTitle(strStale)});
  if (!opt.fNoSync && !staging.Flush(rgstrStaged, &strError)) {
    staging.Remove(nullptr);
    PrintError(strError + "; nothing was written to " + opt.strTarget);
    return kExitFailed;
  }
  const Staging::Outcome outcome = staging.Commit(rgentry, !opt.fNoSync, &strError);
  if (outcome == Staging::Outcome::kPutBack || outcome == Staging::Outcome::kStuck) {
    std::string strLeft;
    if (outcome == Staging::Outcome::kStuck)
      PrintError(strError + "; the next convert into " + FolderOf(opt.strTarget) + " (or a check of it) finishes the move");
    else if (staging.Remove(&strLeft))
      PrintError(strError + "; the destination is as it was");
    else
      PrintError(strError + "; the destination is as it was; " + strLeft);
    return kExitFailed;
  }
  made.Keep();
  int status = kExitOk;
  if (StopSignal() != 0 && StopSignalWasHeld())
    PrintError(std::string(strsignal(StopSignal())) +
               " came during the move into place, which is never cut short: it was finished first, and " +
               opt.strTarget + " starts the new sequence");
  if (outcome == Staging::Outcome::kUnsynced) {
    PrintError(strError + "; the frames are in place but may not be on the disk yet");
    status = kExitFailed;
  }
  std::string strLeft;
  if (!staging.Remove(&strLeft)) {
    PrintError(strLeft);
    status = kExitFailed;
  }
  if (!IsQuiet()) {
    std::string strSummary = "converted " + Frames(cFrames) + " from " + opt.strSource + " to " + opt.strTarget;
    if (!plan.rgstrStale.empty()) strSummary += "; removed " + Frames(plan.rgstrStale.size()) + " of the old sequence";
    std::printf("%s\n", Shown(strSummary).c_str());
  }
  if (!rgiFailed.empty()) {
    PrintError(Frames(rgiFailed.size()) + " could not be converted (listed above)");
    status = kExitFailed;
  }
  if (!opt.fAcrossGaps && !runs.rggap.empty()) {
    PrintError(LeftOutMessage(runs));
    status = kExitFailed;
  }
  return status;
}
