// Reading a sequence through the module: one handler object per reader,
// frames as the stream hands them out, and the runs of numbers a folder
// holds when gaps cut the sequence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framedata.h"
#include "module.h"
#include "naming.h"

// Reads the format of lPos and, with fBits, its bits (size query, then copy).
HRESULT ReadFrameData(IAVIStream* pstream, LONG lPos, bool fBits, FrameData* pfd);

// A frame as the module describes it from its file's header alone
// (IPictrainSequence::DescribeFrame with PICTRAIN_DF_HEADER): the
// description and the format the stream would hand out.
struct FrameDescription {
  HRESULT hr = AVIERR_OK;
  std::string strFormat;   // "BMP RLE8", "TIFF LZW", ...; empty when not told
  int cFileBits = 0;       // the file's own bits per pixel; 0 when not told
  BITMAPINFOHEADER bih{};
  std::size_t cbFormat = 0;
};
// Describes stream position lPos from its header alone; the module's reason
// on failure.
HRESULT DescribeFrameHeader(IAVIStream* pstream, LONG lPos, FrameDescription* phdr, std::string* pstrReason);

// What the module's count saw past the sequence's end
// (IPictrainSequence::ListedAfterEnd); not listed when it cannot tell.
ListedEnd ListedSequenceEnd(IAVIStream* pstream);

// A sequence opened for reading, with its stream and both records.
struct Sequence {
  std::string strName;
  FrameNaming naming;
  ComRef<IAVIFile> file;
  ComRef<IAVIStream> stream;
  AVIFILEINFO fi{};
  AVISTREAMINFO si{};
};

HRESULT OpenSequence(Module* pmodule, const std::string& strName, Sequence* pseq);

// A run of consecutive numbers. A run whose first frame stops Open is one
// frame long and holds the reading error (hrBroken); the frames after it
// form the next run.
struct Run {
  std::string strName;   // the run's first frame file
  std::uint32_t dwNumber = 0;  // its number
  std::uint32_t cFrames = 0;
  HRESULT hrBroken = AVIERR_OK;
  AVISTREAMINFO si{};  // the stream record, for a run that opened
  std::string strBroken;  // the module's reason for hrBroken
};

// Where numbers are missing between two runs.
struct Gap {
  std::string strMissing;  // the first missing file
  std::string strReason;   // why it does not count ("No such file or directory", "Is a directory")
  std::string strNext;     // the next existing file
};

struct SequenceRuns {
  std::vector<Run> rgrun;  // in number order
  std::vector<Gap> rggap;  // rggap[i] comes before the run after it
  std::vector<std::size_t> rgiRunAfterGap;  // the index of the run that follows each gap
};

// Finds every run from strName on, opening each through the module. False
// with *pstrError naming the file and reason when strName itself is no
// frame file. With prgseqOpened, each run's opened sequence (null for a
// broken run) is handed out, for a RunReaders to adopt rather than open it
// again (an open counts the run and reads its first frame).
bool FindRuns(Module* pmodule, const std::string& strName, SequenceRuns* pruns, std::string* pstrError,
              std::vector<std::unique_ptr<Sequence>>* prgseqOpened = nullptr);

// The frames of runs [0, cRuns), numbered; each knows its run and position.
struct FrameTask {
  std::size_t iRun = 0;
  LONG lPos = 0;
  std::uint32_t dwNumber = 0;
  std::string strName;
};
std::vector<FrameTask> ListFrames(const SequenceRuns& runs, std::size_t cRuns);

// Each thread's readers: one handler object per run, opened when first used.
class RunReaders {
 public:
  RunReaders(Module* pmodule, const SequenceRuns* pruns) : m_pmodule(pmodule), m_pruns(pruns) {}
  // Reads a frame; the result of the open or the reads. On failure
  // *pstrReason (may be null) gets the module's reason.
  HRESULT Read(const FrameTask& task, bool fBits, FrameData* pfd, std::string* pstrReason = nullptr);
  // Describes a frame from its file's header alone (no pixels read, the
  // reader's cached frame left as it was); the result of the open or the
  // description.
  HRESULT Describe(const FrameTask& task, FrameDescription* phdr);
  // The bits per pixel the frame's file stores (before the module widens 1,
  // 2 and 4 bits to 8), as the module describes the frame; 0 when it does
  // not tell. After a Read of the task.
  int FileBits(const FrameTask& task);
  // Takes sequences FindRuns opened, one per run, as its own.
  void Adopt(std::vector<std::unique_ptr<Sequence>> rgseq) { m_rgseq = std::move(rgseq); }
  // Run iRun's sequence when this reader has it open, else null.
  const Sequence* Opened(std::size_t iRun) const { return iRun < m_rgseq.size() ? m_rgseq[iRun].get() : nullptr; }

 private:
  Module* m_pmodule;
  const SequenceRuns* m_pruns;
  std::vector<std::unique_ptr<Sequence>> m_rgseq;

  // The opened sequence of the task's run, or null with *phr and *pstrReason.
  Sequence* Open(const FrameTask& task, HRESULT* phr, std::string* pstrReason);
};

// What a gap left out, for runs after the first gap not handled: "x0004.bmp
// is missing (No such file or directory); 9 later frames from x0005.bmp on
// were left out (--across-gaps goes on after gaps)".
std::string LeftOutMessage(const SequenceRuns& runs);
// The runs before the first gap.
std::size_t RunsBeforeGap(const SequenceRuns& runs);
