// The handler object: one object is one frame sequence, at the same time the
// file and its single video stream. It carries four nested faces, each with
// a pointer back to it: the inner (non-delegating) IUnknown, IAVIFile,
// IAVIStream, IAVIStreaming and our own IPictrainSequence. The outer faces hand their IUnknown calls to
// pUnknownOuter, the controlling unknown of an aggregate or the object's own
// inner unknown.
#pragma once

#include <atomic>
#include <new>

#include "frames/frame.h"
#include "frames/reason.h"
#include "pictrain/pictrain.h"
#include "platform/platform.h"

#define PICTRAIN_EXPORT __attribute__((visibility("default")))

// Module-wide: references held on all handler objects (object.cpp).
// Atomic: objects on different threads take and drop references at the
// same time, and a plain count loses updates.
extern std::atomic<WORD> g_cObjectRefs;
// The module's instance, where its strings are (strings.cpp).
extern HINSTANCE g_hInstance;

// String table of the module.
constexpr UINT IDS_STREAMNAME = 100;  // "DIB frames starting with %s"
constexpr UINT IDS_FILETYPE = 101;    // "DIB Sequence"

class PICTRAIN_EXPORT CAVIFile : public CFrameBuffers {
 public:
  class PICTRAIN_EXPORT CUnknownImpl : public IUnknown {
   public:
    explicit CUnknownImpl(CAVIFile* pAVIFile) : pAVIFile(pAVIFile), cRef(0) {}
    HRESULT QueryInterface(REFIID riid, LPVOID* ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    CAVIFile* pAVIFile;
    ULONG cRef;
  };

  // CF: the object's file face (IAVIFile), its methods in sequence/file.cpp.
  class PICTRAIN_EXPORT CF : public IAVIFile {
   public:
    explicit CF(CAVIFile* pAVIFile) : pAVIFile(pAVIFile) {}
    HRESULT QueryInterface(REFIID riid, LPVOID* ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Open(LPCSTR szFile, UINT mode) override;
    HRESULT Info(AVIFILEINFO* pfi, LONG lSize) override;
    HRESULT GetStream(PAVISTREAM* ppStream, DWORD fccType, LONG lParam) override;
    HRESULT CreateStream(PAVISTREAM* ppStream, AVISTREAMINFO* psi) override;
    HRESULT Save(LPCSTR szFile, AVICOMPRESSOPTIONS* lpOptions, AVISAVECALLBACK lpfnCallback) override;
    HRESULT WriteData(DWORD ckid, LPVOID lpData, LONG cbData) override;
    HRESULT ReadData(DWORD ckid, LPVOID lpData, LONG* lpcbData) override;
    HRESULT EndRecord() override;
    HRESULT Reserved1() override;
    HRESULT Reserved2() override;
    HRESULT Reserved3() override;
    HRESULT Reserved4() override;
    HRESULT Reserved5() override;

    CAVIFile* pAVIFile;
  };

  // CS: the object's stream face (IAVIStream), its methods in
  // sequence/stream.cpp.
  class PICTRAIN_EXPORT CS : public IAVIStream {
   public:
    explicit CS(CAVIFile* pAVIFile) : pAVIFile(pAVIFile) {}
    HRESULT QueryInterface(REFIID riid, LPVOID* ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Create(LONG lParam1, LONG lParam2) override;
    HRESULT Info(AVISTREAMINFO* psi, LONG lSize) override;
    LONG FindSample(LONG lPos, LONG lFlags) override;
    HRESULT ReadFormat(LONG lPos, LPVOID lpFormat, LONG* lpcbFormat) override;
    HRESULT SetFormat(LONG lPos, LPVOID lpFormat, LONG cbFormat) override;
    HRESULT Read(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, LONG* plBytes,
                 LONG* plSamples) override;
    HRESULT Write(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, DWORD dwFlags, LONG* plSampWritten,
                  LONG* plBytesWritten) override;
    HRESULT Delete(LONG lStart, LONG lSamples) override;
    HRESULT ReadData(DWORD fcc, LPVOID lp, LONG* lpcb) override;
    HRESULT WriteData(DWORD fcc, LPVOID lp, LONG cb) override;
    HRESULT Reserved1() override;
    HRESULT Reserved2() override;
    HRESULT Reserved3() override;
    HRESULT Reserved4() override;
    HRESULT Reserved5() override;

    CAVIFile* pAVIFile;
  };

  // CSt: the stream's streaming face (IAVIStreaming), its methods in
  // sequence/stream.cpp.
  class PICTRAIN_EXPORT CSt : public IAVIStreaming {
   public:
    explicit CSt(CAVIFile* pAVIFile) : pAVIFile(pAVIFile) {}
    HRESULT QueryInterface(REFIID riid, LPVOID* ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Begin(LONG lStart, LONG lEnd, LONG lRate) override;
    HRESULT End() override;

    CAVIFile* pAVIFile;
  };

  // CP: the object's own face (IPictrainSequence), its methods in
  // sequence/describe.cpp (descriptions), sequence/writerquery.cpp (the
  // writer a name chooses) and sequence/stream.cpp (the top-down read).
  class PICTRAIN_EXPORT CP : public IPictrainSequence {
   public:
    explicit CP(CAVIFile* pAVIFile) : pAVIFile(pAVIFile) {}
    HRESULT QueryInterface(REFIID riid, LPVOID* ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT DescribeFrame(LONG lPos, DWORD dwFlags, PICTRAINFRAMEINFO* pInfo, LPVOID lpFormat,
                          LONG* lpcbFormat) override;
    HRESULT GetLastReason(HRESULT* phr, LONG* plPos, LPSTR szReason, LONG cchReason) override;
    HRESULT DescribeSequence(PICTRAINSEQUENCEINFO* pInfo) override;
    HRESULT SetSequence(const PICTRAINSEQUENCEINFO* pInfo) override;
    HRESULT GetFrameWriter(LPCSTR szName, PICTRAINWRITERINFO* pInfo) override;
    HRESULT CheckFrameWriter(LPCSTR szName, LPCVOID lpFormat, LONG cbFormat, PICTRAINWRITERINFO* pInfo) override;
    HRESULT ReadFrameTopDown(LONG lPos, LPVOID lpBuffer, LONG cbBuffer, LONG cbStride) override;
    HRESULT ListedAfterEnd(DWORD* pdwNumber) override;

    CAVIFile* pAVIFile;
  };

  explicit CAVIFile(IUnknown* pUnkOuter);

  // Objects come from the ordinary heap, counted by the platform.
  static void* operator new(std::size_t cb, const std::nothrow_t&) noexcept;
  static void operator delete(void* pv) noexcept;

  CUnknownImpl m_Unknown;
  CF m_AVIFile;
  CS m_AVIStream;
  CSt m_AVIStreaming;
  CP m_Pictrain;
  IUnknown* pUnknownOuter;

  // Naming (set by Open): stream position p is file number lFirstNumber + p.
  // szTemplate holds the opened name; its first cchPrefix characters are the
  // prefix, cDigits (0 to 9) the width of the number, the next cchSuffix
  // the suffix every name keeps (when no digit ends the stem), and the
  // extension starts at ichExtension (the dot; -1 when there is none).
  LONG lFirstNumber;
  DWORD lMaxNumber;
  char szTemplate[MAX_PATH_NAME];
  int cchPrefix;
  int cDigits;
  int cchSuffix;
  int ichExtension;

  // The stream position the frame buffers hold, -1 for none (as a new
  // object starts): set and cleared only in frameio.cpp (ReadFrame,
  // WriteFrame, ForgetCachedFrame).
  LONG lCurFrame;
  // What a description from the header alone reads into (describe.cpp):
  // kept from one that succeeds to the next, so that describing every
  // frame in turn allocates once; a failed one frees them. Never a cache:
  // each description starts afresh.
  CFrameBuffers frProbe;

  AVIFILEINFO finfo;
  AVISTREAMINFO sinfo;
  BOOL fHasStream;
  UINT uMode;

  // The sequence's time (sequence/sidecar.cpp). dwGaps is what a missing
  // number means (PICTRAIN_GAPS_*); with hold or blank, lpPresent holds one
  // bit a stream position, set where the file exists (null otherwise).
  // szSidecar is the sidecar's name, szSidecarReason why one found was not
  // used; cChecksums counts its checksum lines. lLastSidecarNumber is the
  // sidecar's last number when the policy spans gaps, else -1;
  // fWroteFrames says that a frame was written through this object.
  LONG lLastSidecarNumber;
  BOOL fWroteFrames;
  DWORD dwGaps;
  DWORD dwRateSource;
  BOOL fSidecar;
  DWORD cChecksums;
  LPBYTE lpPresent;
  // What the count's listing showed past the end (CountSequence): fEndListed
  // when the count listed the folder, fAfterEnd when it showed a name of
  // the sequence's numbering after the first missing number, dwAfterEnd
  // the lowest such number.
  BOOL fEndListed;
  BOOL fAfterEnd;
  DWORD dwAfterEnd;
  char szSidecar[MAX_PATH_NAME];
  char szSidecarReason[256];

  // The last failure of a frame's read or write (frameio.cpp): its code
  // (S_OK for none), stream position (-1 for none) and reason.
  HRESULT hrLast;
  LONG lLastPos;
  char szLastReason[kcchFailReason];
};
