// Sequences through the module, and the runs that gaps leave.
#include "sequence.h"

#include <cstring>
#include <new>

#include "reasons.h"

namespace {

// Why the first frame of strName stops Open: the reading error of that frame,
// told by a stream that has not opened the sequence (an object opened with
// OF_CREATE and given a stream reads any position whose file exists).
HRESULT FirstFrameError(Module* pmodule, const std::string& strName, HRESULT hrOpen, std::string* pstrReason) {
  ComRef<IAVIFile> file;
  ComRef<IAVIStream> stream;
  // If this helper object cannot be made, or its read succeeds after all, the result is hrOpen.
  // Given a failed hrOpen the result is thus a failure too, which FindRuns needs to mark the run
  // as broken.
  if (FAILED(pmodule->CreateFile(&file)) || FAILED(file->Open(strName.c_str(), OF_CREATE))) return hrOpen;
  AVISTREAMINFO si{};
  si.fccType = streamtypeVIDEO;
  si.dwScale = 1;
  si.dwRate = 15;
  if (FAILED(file->CreateStream(stream.Put(), &si))) return hrOpen;
  FrameData fd;
  const HRESULT hr = ReadFrameData(stream.Get(), 0, false, &fd);
  if (FAILED(hr)) *pstrReason = ModuleReason(stream.Get());
  return FAILED(hr) ? hr : hrOpen;
}

}  // namespace

HRESULT ReadFrameData(IAVIStream* pstream, LONG lPos, bool fBits, FrameData* pfd) {
  const HRESULT hr = pictrain::ReadFrameFormat(pstream, lPos, &pfd->rgbFormat);
  if (FAILED(hr)) return hr;
  std::memcpy(&pfd->bih, pfd->rgbFormat.data(), sizeof(BITMAPINFOHEADER));
  // Without fBits only the format and header are filled; rgbBits keeps what it held.
  if (!fBits) return AVIERR_OK;
  return pictrain::ReadFrameBits(pstream, lPos, &pfd->rgbBits);
}

// On failure *pseq may be partly filled. RunReaders::Open uses that to ask its file for the
// reason, then drops the whole object.
HRESULT OpenSequence(Module* pmodule, const std::string& strName, Sequence* pseq) {
  pseq->strName = strName;
  pseq->naming = ParseFrameName(strName);
  HRESULT hr = pmodule->CreateFile(&pseq->file);
  if (FAILED(hr)) return hr;
  hr = pseq->file->Open(strName.c_str(), OF_READ);
  if (FAILED(hr)) return hr;
  hr = pseq->file->Info(&pseq->fi, sizeof(pseq->fi));
  if (SUCCEEDED(hr)) hr = pseq->file->GetStream(pseq->stream.Put(), streamtypeVIDEO, 0);
  if (SUCCEEDED(hr)) hr = pseq->stream->Info(&pseq->si, sizeof(pseq->si));
  return hr;
}

// Each pass of the loop opens one run and then picks the file that starts the next, until the
// numbers run out or nothing follows. Only a bad strStart gives false; a later file that does not
// open becomes a broken run of one frame.
bool FindRuns(Module* pmodule, const std::string& strStart, SequenceRuns* pruns, std::string* pstrError,
              std::vector<std::unique_ptr<Sequence>>* prgseqOpened) {
  if (!FrameFileExists(strStart)) {
    const std::string strReason = ReadPathReason(strStart);
    *pstrError = strStart + ": " + (strReason.empty() ? "not a frame file" : strReason);
    return false;
  }
  std::string strName = strStart;
  for (;;) {
    Run run;
    run.strName = strName;
    FrameNaming naming = ParseFrameName(strName);
    run.dwNumber = naming.dwFirst;
    std::unique_ptr<Sequence> pseq(new (std::nothrow) Sequence);
    HRESULT hr = pseq != nullptr ? OpenSequence(pmodule, strName, pseq.get()) : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
      run.cFrames = pseq->si.dwLength;
      run.si = pseq->si;
    } else {
      pseq.reset();
      run.cFrames = 1;
      run.hrBroken = FirstFrameError(pmodule, strName, hr, &run.strBroken);
    }
    pruns->rgrun.push_back(run);
    // Pushed for broken runs too, as null, so that an index means the same run here and in rgrun.
    // RunReaders::Adopt relies on this.
    if (prgseqOpened != nullptr) prgseqOpened->push_back(std::move(pseq));
    // A name without digits has no next frame. The subtraction avoids the overflow that adding to
    // dwNumber could bring: with dwMax 9999 and a run from 9990, 10 frames exceed the 9 left and
    // end the search, while 9 frames go on to look at 9999.
    if (naming.cDigits == 0 || run.cFrames > naming.dwMax - run.dwNumber) return true;
    const std::string strAfter = MakeFrameName(naming, run.dwNumber + run.cFrames);
    if (FAILED(run.hrBroken) && FrameFileExists(strAfter)) {
      strName = strAfter;  // the frames after a broken first frame go on without a gap
      continue;
    }
    // A folder, a file that may not be read, a FIFO or a device where the
    // next frame would be ends the module's sequence; here it is a frame
    // that fails ("Is a directory", "Permission denied"), so that check
    // lists it and convert neither takes it for the end nor skips it as a
    // gap.
    if (IsUnreadableEntry(strAfter)) {
      strName = strAfter;
      continue;
    }
    const SequenceEnd end = FindSequenceEnd(naming, run.cFrames);
    // Only a missing number with a later file behind it is a gap; any other end finishes the list.
    if (end.reason != SequenceEnd::kMissing || !end.fLaterExists) return true;
    pruns->rggap.push_back({end.strMissing, ReadPathReason(end.strMissing), end.strNextExisting});
    // The next run is not in rgrun yet, so the present size is the index it will get: after two
    // runs, a gap stores 2.
    pruns->rgiRunAfterGap.push_back(pruns->rgrun.size());
    strName = end.strNextExisting;
  }
}

// Positions start at 0 in each run while numbers go on from the run's first: a run of 3 frames
// from number 5 gives positions 0 to 2 and numbers 5 to 7. A cRuns beyond the runs found is cut to
// their count.
std::vector<FrameTask> ListFrames(const SequenceRuns& runs, std::size_t cRuns) {
  std::vector<FrameTask> rgtask;
  for (std::size_t iRun = 0; iRun < cRuns && iRun < runs.rgrun.size(); iRun++) {
    const Run& run = runs.rgrun[iRun];
    const FrameNaming naming = ParseFrameName(run.strName);
    for (std::uint32_t i = 0; i < run.cFrames; i++)
      rgtask.push_back({iRun, static_cast<LONG>(i), run.dwNumber + i, MakeFrameName(naming, run.dwNumber + i)});
  }
  return rgtask;
}

Sequence* RunReaders::Open(const FrameTask& task, HRESULT* phr, std::string* pstrReason) {
  const Run& run = m_pruns->rgrun[task.iRun];
  // A broken run answers from the error FindRuns stored, without another try at opening it.
  if (FAILED(run.hrBroken)) {
    *phr = run.hrBroken;
    if (pstrReason != nullptr) *pstrReason = run.strBroken;
    return nullptr;
  }
  // Grown before the reference below is taken, since a resize would leave that reference dangling.
  if (m_rgseq.size() <= task.iRun) m_rgseq.resize(task.iRun + 1);
  std::unique_ptr<Sequence>& pseq = m_rgseq[task.iRun];
  if (pseq == nullptr) {
    pseq.reset(new (std::nothrow) Sequence);
    if (pseq == nullptr) {
      *phr = E_OUTOFMEMORY;
      return nullptr;
    }
    const HRESULT hr = OpenSequence(m_pmodule, run.strName, pseq.get());
    if (FAILED(hr)) {
      // The reason must be fetched before the reset, which releases the file object that holds it.
      if (pstrReason != nullptr) *pstrReason = ModuleReason(pseq->file.Get());
      pseq.reset();
      *phr = hr;
      return nullptr;
    }
  }
  return pseq.get();
}

// The reason comes from the object that failed: Open has set it from the file or the stored run
// error, while a failed read asks the stream.
HRESULT RunReaders::Read(const FrameTask& task, bool fBits, FrameData* pfd, std::string* pstrReason) {
  HRESULT hr = AVIERR_OK;
  Sequence* pseq = Open(task, &hr, pstrReason);
  if (pseq == nullptr) return hr;
  hr = ReadFrameData(pseq->stream.Get(), task.lPos, fBits, pfd);
  if (FAILED(hr) && pstrReason != nullptr) *pstrReason = ModuleReason(pseq->stream.Get());
  return hr;
}

HRESULT RunReaders::Describe(const FrameTask& task, FrameDescription* phdr) {
  HRESULT hr = AVIERR_OK;
  Sequence* pseq = Open(task, &hr, nullptr);
  // The error goes into phdr as well, so a description kept for later carries its own result.
  if (pseq == nullptr) return phdr->hr = hr;
  std::string strReason;
  return DescribeFrameHeader(pseq->stream.Get(), task.lPos, phdr, &strReason);
}

// The result is also stored in phdr->hr on each path. pstrReason must not be null, and it is left
// alone when the stream does not offer the interface.
HRESULT DescribeFrameHeader(IAVIStream* pstream, LONG lPos, FrameDescription* phdr, std::string* pstrReason) {
  ComRef<IPictrainSequence> seq;
  HRESULT hr = pstream->QueryInterface(IID_IPictrainSequence, seq.PutVoid());
  if (FAILED(hr)) return phdr->hr = hr;
  PICTRAINFRAMEINFO info;
  info.cbSize = sizeof(info);
  // The header and a colour table of up to 256 entries; the size alone of
  // anything larger.
  BYTE rgbFormat[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + 64];
  // Goes in as the room in rgbFormat and comes back as the format's size, which may be more than
  // was copied.
  LONG cbFormat = sizeof(rgbFormat);
  hr = seq->DescribeFrame(lPos, PICTRAIN_DF_HEADER, &info, rgbFormat, &cbFormat);
  phdr->hr = hr;
  phdr->strFormat = info.szFormat;
  phdr->cFileBits = info.wFileBitCount;
  if (FAILED(hr)) {
    *pstrReason = info.szReason;
    return hr;
  }
  // With less than a full header, the copy below would take bytes that were not filled in.
  if (cbFormat < static_cast<LONG>(sizeof(BITMAPINFOHEADER))) return phdr->hr = AVIERR_BADFORMAT;
  std::memcpy(&phdr->bih, rgbFormat, sizeof(BITMAPINFOHEADER));
  phdr->cbFormat = static_cast<std::size_t>(cbFormat);
  return hr;
}

ListedEnd ListedSequenceEnd(IAVIStream* pstream) {
  ListedEnd listed;
  ComRef<IPictrainSequence> seq;
  if (FAILED(pstream->QueryInterface(IID_IPictrainSequence, seq.PutVoid()))) return listed;
  DWORD dwNumber = 0;
  const HRESULT hr = seq->ListedAfterEnd(&dwNumber);
  if (FAILED(hr)) return listed;
  listed.fListed = true;
  // S_OK alone counts as found; another success code means the module could tell and found
  // nothing. A failure leaves fListed unset, which is a different answer.
  listed.fFound = hr == S_OK;
  listed.dwNumber = dwNumber;
  return listed;
}

int RunReaders::FileBits(const FrameTask& task) {
  // Looks only at a run already open and does not open one itself, so an unopened or broken run
  // gives 0. The null format arguments ask for the description alone.
  if (task.iRun < m_rgseq.size() && m_rgseq[task.iRun] != nullptr) {
    ComRef<IPictrainSequence> pictrain;
    PICTRAINFRAMEINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    if (SUCCEEDED(m_rgseq[task.iRun]->file->QueryInterface(IID_IPictrainSequence, pictrain.PutVoid())) &&
        SUCCEEDED(pictrain->DescribeFrame(task.lPos, PICTRAIN_DF_HEADER, &info, nullptr, nullptr)) &&
        info.wFileBitCount != 0)
      return info.wFileBitCount;
  }
  return 0;
}

std::size_t RunsBeforeGap(const SequenceRuns& runs) {
  // Without a gap this is the count of all runs, so it can be handed to ListFrames as cRuns in
  // either case.
  return runs.rgiRunAfterGap.empty() ? runs.rgrun.size() : runs.rgiRunAfterGap[0];
}

std::string LeftOutMessage(const SequenceRuns& runs) {
  if (runs.rggap.empty()) return "";
  std::uint64_t cLeft = 0;
  // Counts the frames of all runs after the first gap, later gaps included, though only the first
  // gap is named. Runs of 4 and 5 frames behind it give "9 later frames".
  for (std::size_t i = RunsBeforeGap(runs); i < runs.rgrun.size(); i++) cLeft += runs.rgrun[i].cFrames;
  const Gap& gap = runs.rggap[0];
  return gap.strMissing + " is missing (" + (gap.strReason.empty() ? "not a frame file" : gap.strReason) +
         "), which ends the sequence; " + std::to_string(cLeft) + " later frame" + (cLeft == 1 ? "" : "s") +
         " from " + gap.strNext + " on " + (cLeft == 1 ? "was" : "were") +
         " left out (--across-gaps goes on after gaps)";
}
