// The outer part's construction, its inner unknown, the controlling unknown
// the handler object sees, and the IUnknown slots of its faces, which
// forward to the controlling unknown.
#include "win32/object.h"

// Builds the outer object, ties the handler object to it and routes all reference counting and
// interface lookup to one controlling unknown. The constructor picks that unknown, the host's or
// else m_Unknown, and leaves the handler pointers null, so CreateHandler has to succeed before a
// face that uses pAVIFile is called. Calls to the IUnknown slots of the faces, and the handler's
// own through m_Outer, go to pUnknownOuter. The count starts at zero, so the creator takes the
// first reference.
CAVIFileW32::CAVIFileW32(IUnknownW32* pUnkOuter)
    : m_Unknown(this), m_Outer(this), m_AVIFile(this), m_AVIStream(this), m_AVIStreaming(this), m_PersistFile(this),
      m_Pictrain(this),
      pUnknownOuter(pUnkOuter ? pUnkOuter : &m_Unknown), pHandlerUnknown(nullptr), pAVIFile(nullptr),
      szCurFile{} {}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, which the factory tests for.
void* CAVIFileW32::operator new(std::size_t cb, const std::nothrow_t&) noexcept { return PlatformAllocObject(cb); }
void CAVIFileW32::operator delete(void* pv) noexcept { PlatformFreeObject(pv); }

// On failure both handler pointers stay null, and the caller deletes this object directly instead
// of releasing it.
HRESULT CAVIFileW32::CreateHandler(IClassFactory* pcf) {
  IUnknown* punk = nullptr;
  HRESULT hr = pcf->CreateInstance(&m_Outer, IID_IUnknown, reinterpret_cast<LPVOID*>(&punk));
  if (FAILED(hr)) return ResultW32(hr);
  // Keeps the reference CreateInstance handed out; the final Release of m_Unknown gives it back.
  pHandlerUnknown = punk;
  // The downcast relies on the request for IID_IUnknown returning the handler's inner unknown
  // itself, not one of its other faces.
  pAVIFile = static_cast<CAVIFile::CUnknownImpl*>(punk)->pAVIFile;
  return S_OK;
}

HRESULT CAVIFileW32::CUnknownImpl::QueryInterface(REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  // IUnknown yields m_Unknown itself, so an aggregating host gets the inner unknown and not its
  // own back.
  if (IsEqualIID(riid, IID_IUnknown))
    *ppv = static_cast<IUnknownW32*>(&pObject->m_Unknown);
  else if (IsEqualIID(riid, IID_IAVIFile))
    *ppv = static_cast<IAVIFileW32*>(&pObject->m_AVIFile);
  else if (IsEqualIID(riid, IID_IAVIStream))
    *ppv = static_cast<IAVIStreamW32*>(&pObject->m_AVIStream);
  else if (IsEqualIID(riid, IID_IAVIStreaming))
    *ppv = static_cast<IAVIStreamingW32*>(&pObject->m_AVIStreaming);
  else if (IsEqualIID(riid, IID_IPersistFile) || IsEqualIID(riid, IID_IPersist))
    *ppv = static_cast<IPersistFile*>(&pObject->m_PersistFile);
  else if (IsEqualIID(riid, IID_IPictrainSequence))
    *ppv = static_cast<IPictrainSequenceW32*>(&pObject->m_Pictrain);
  else {
    *ppv = nullptr;
    return E_NOINTERFACE_W32;
  }
  AddRef();
  return S_OK;
}

ULONG CAVIFileW32::CUnknownImpl::AddRef() { return ++cRef; }

ULONG CAVIFileW32::CUnknownImpl::Release() {
  if (--cRef != 0) return cRef;
  CAVIFileW32* pObject = this->pObject;
  // The handler object goes first: it releases its frame and its blocks.
  if (pObject->pHandlerUnknown != nullptr) pObject->pHandlerUnknown->Release();
  // m_Unknown is a member of pObject, so this destroys the running method's own object too; no
  // member may be touched afterwards, hence the literal 0.
  delete pObject;
  return 0;
}

// Without an aggregating host these calls end in m_Unknown, so a reference the handler takes on
// its outer unknown raises the same cRef as one taken by the host.
HRESULT CAVIFileW32::COuter::QueryInterface(REFIID riid, LPVOID* ppv) {
  return pObject->pUnknownOuter->QueryInterface(riid, ppv);
}
ULONG CAVIFileW32::COuter::AddRef() { return pObject->pUnknownOuter->AddRef(); }
ULONG CAVIFileW32::COuter::Release() { return pObject->pUnknownOuter->Release(); }

HRESULT CAVIFileW32::CF::QueryInterface(REFIID riid, LPVOID* ppv) {
  return pObject->pUnknownOuter->QueryInterface(riid, ppv);
}
ULONG CAVIFileW32::CF::AddRef() { return pObject->pUnknownOuter->AddRef(); }
ULONG CAVIFileW32::CF::Release() { return pObject->pUnknownOuter->Release(); }

HRESULT CAVIFileW32::CS::QueryInterface(REFIID riid, LPVOID* ppv) {
  return pObject->pUnknownOuter->QueryInterface(riid, ppv);
}
ULONG CAVIFileW32::CS::AddRef() { return pObject->pUnknownOuter->AddRef(); }
ULONG CAVIFileW32::CS::Release() { return pObject->pUnknownOuter->Release(); }

HRESULT CAVIFileW32::CSt::QueryInterface(REFIID riid, LPVOID* ppv) {
  return pObject->pUnknownOuter->QueryInterface(riid, ppv);
}
ULONG CAVIFileW32::CSt::AddRef() { return pObject->pUnknownOuter->AddRef(); }
ULONG CAVIFileW32::CSt::Release() { return pObject->pUnknownOuter->Release(); }

HRESULT CAVIFileW32::CP::QueryInterface(REFIID riid, LPVOID* ppv) {
  return pObject->pUnknownOuter->QueryInterface(riid, ppv);
}
ULONG CAVIFileW32::CP::AddRef() { return pObject->pUnknownOuter->AddRef(); }
ULONG CAVIFileW32::CP::Release() { return pObject->pUnknownOuter->Release(); }

HRESULT CAVIFileW32::CQ::QueryInterface(REFIID riid, LPVOID* ppv) {
  return pObject->pUnknownOuter->QueryInterface(riid, ppv);
}
ULONG CAVIFileW32::CQ::AddRef() { return pObject->pUnknownOuter->AddRef(); }
ULONG CAVIFileW32::CQ::Release() { return pObject->pUnknownOuter->Release(); }
