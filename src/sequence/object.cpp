// The handler object's construction and its IUnknown faces. cRef and
// every change of g_cObjectRefs live in the inner unknown; the file and
// stream faces forward to the controlling unknown.
#include "sequence/avifile.h"
#include "sequence/sequencetime.h"

// Gives one handler object several COM interfaces that share a single lifetime. References taken
// on a face travel through pUnknownOuter, which leads either to a host's aggregating object or
// back to the inner unknown. The inner unknown hands out the faces, and its last Release saves the
// sidecar, frees the buffers and deletes the object.
std::atomic<WORD> g_cObjectRefs;

// Without an outer, pUnknownOuter is the object's own m_Unknown, so the faces need no null test.
// No reference is taken on the outer. lCurFrame starts at -1 because 0 is a real position:
// ReadFrame would take frame 0 as already cached and never read it.
CAVIFile::CAVIFile(IUnknown* pUnkOuter)
    : CFrameBuffers{}, m_Unknown(this), m_AVIFile(this), m_AVIStream(this), m_AVIStreaming(this), m_Pictrain(this),
      pUnknownOuter(pUnkOuter ? pUnkOuter : &m_Unknown), lFirstNumber(0), lMaxNumber(0), szTemplate{},
      cchPrefix(0), cDigits(0), cchSuffix(0), ichExtension(-1), lCurFrame(-1), frProbe{}, finfo{}, sinfo{}, fHasStream(0), uMode(0),
      lLastSidecarNumber(-1), fWroteFrames(0), dwGaps(0), dwRateSource(0), fSidecar(0), cChecksums(0), lpPresent(nullptr), fEndListed(0), fAfterEnd(0), dwAfterEnd(0), szSidecar{}, szSidecarReason{},
      hrLast(S_OK), lLastPos(-1), szLastReason{} {
  InitFrameBuffers(this);
  InitFrameBuffers(&frProbe);
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void* CAVIFile::operator new(std::size_t cb, const std::nothrow_t&) noexcept { return PlatformAllocObject(cb); }
void CAVIFile::operator delete(void* pv) noexcept { PlatformFreeObject(pv); }

HRESULT CAVIFile::CUnknownImpl::QueryInterface(REFIID riid, LPVOID* ppv) {
  if (IsEqualIID(riid, IID_IUnknown))
    *ppv = static_cast<IUnknown*>(&pAVIFile->m_Unknown);
  else if (IsEqualIID(riid, IID_IAVIFile))
    *ppv = static_cast<IAVIFile*>(&pAVIFile->m_AVIFile);
  else if (IsEqualIID(riid, IID_IAVIStream))
    *ppv = static_cast<IAVIStream*>(&pAVIFile->m_AVIStream);
  else if (IsEqualIID(riid, IID_IAVIStreaming))
    *ppv = static_cast<IAVIStreaming*>(&pAVIFile->m_AVIStreaming);
  else if (IsEqualIID(riid, IID_IPictrainSequence))
    *ppv = static_cast<IPictrainSequence*>(&pAVIFile->m_Pictrain);
  else {
    *ppv = nullptr;
    // A refused interface leaves both counts unchanged.
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CAVIFile::CUnknownImpl::AddRef() {
  // Counts references, not objects: two references to one object add 2.
  g_cObjectRefs++;
  return ++cRef;
}

ULONG CAVIFile::CUnknownImpl::Release() {
  g_cObjectRefs--;
  if (--cRef != 0) return cRef;
  // Copied to a local because this unknown is itself a member of the object deleted below.
  CAVIFile* pfile = pAVIFile;
  // A written sequence's time goes beside its frames once, at the end.
  SaveSidecar(pfile);
  // Must follow SaveSidecar, which still works from the object's state.
  FreeSidecarState(pfile);
  FreeFrameBuffers(pfile);
  FreeFrameBuffers(&pfile->frProbe);
  delete pfile;
  return 0;
}

// Asking the controlling unknown gives every face the same answers and identity.
HRESULT CAVIFile::CF::QueryInterface(REFIID riid, LPVOID* ppv) {
  return pAVIFile->pUnknownOuter->QueryInterface(riid, ppv);
}
ULONG CAVIFile::CF::AddRef() { return pAVIFile->pUnknownOuter->AddRef(); }
ULONG CAVIFile::CF::Release() { return pAVIFile->pUnknownOuter->Release(); }

HRESULT CAVIFile::CS::QueryInterface(REFIID riid, LPVOID* ppv) {
  return pAVIFile->pUnknownOuter->QueryInterface(riid, ppv);
}
ULONG CAVIFile::CS::AddRef() { return pAVIFile->pUnknownOuter->AddRef(); }
ULONG CAVIFile::CS::Release() { return pAVIFile->pUnknownOuter->Release(); }

HRESULT CAVIFile::CSt::QueryInterface(REFIID riid, LPVOID* ppv) {
  return pAVIFile->pUnknownOuter->QueryInterface(riid, ppv);
}
ULONG CAVIFile::CSt::AddRef() { return pAVIFile->pUnknownOuter->AddRef(); }
ULONG CAVIFile::CSt::Release() { return pAVIFile->pUnknownOuter->Release(); }

HRESULT CAVIFile::CP::QueryInterface(REFIID riid, LPVOID* ppv) {
  return pAVIFile->pUnknownOuter->QueryInterface(riid, ppv);
}
ULONG CAVIFile::CP::AddRef() { return pAVIFile->pUnknownOuter->AddRef(); }
// Without an outer, the last Release here destroys this face too.
ULONG CAVIFile::CP::Release() { return pAVIFile->pUnknownOuter->Release(); }
