// The class factory. Its own count keeps only itself alive: a live factory
// does not keep the module loaded, only LockServer does.
#include "server/server.h"

void* CAVIFileCF::operator new(std::size_t cb, const std::nothrow_t&) noexcept { return PlatformAllocObject(cb); }
void CAVIFileCF::operator delete(void* pv) noexcept { PlatformFreeObject(pv); }

HRESULT CAVIFileCF::QueryInterface(REFIID riid, LPVOID* ppv) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CAVIFileCF::AddRef() { return ++cRef; }

ULONG CAVIFileCF::Release() {
  const ULONG c = --cRef;
  if (c != 0) return c;
  delete this;
  return 0;
}

HRESULT CAVIFileCF::CreateInstance(IUnknown* pUnkOuter, REFIID riid, LPVOID* ppv) {
  if (!IsEqualCLSID(clsid, CLSID_SequenceHandler)) return E_UNEXPECTED;
  CAVIFile* pfile = new (std::nothrow) CAVIFile(pUnkOuter);
  if (pfile == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = pfile->m_Unknown.QueryInterface(riid, ppv);
  // A new object holds no buffers yet: deleting it releases everything.
  if (FAILED(hr)) delete pfile;
  return hr;
}

HRESULT CAVIFileCF::LockServer(BOOL fLock) {
  g_fLockServer = fLock;
  return S_OK;
}
