// The Win32 class factory and the module's Win32 entry points. The factory
// wraps the handler's own (16-bit) class factory: that one checks the class
// identifier and makes the handler object, this one adds the outer part with
// the Win32 faces. Module locking is the handler's: the last LockServer
// value, which DllCanUnloadNow reads with the count of object references.
#include <atomic>

#include "win32/object.h"

namespace {

class CAVIFileCFW32 final : public IClassFactoryW32 {
 public:
  explicit CAVIFileCFW32(IClassFactory* pcf) : cRef(0), pHandlerCF(pcf) {}
  static void* operator new(std::size_t cb, const std::nothrow_t&) noexcept { return PlatformAllocObject(cb); }
  static void operator delete(void* pv) noexcept { PlatformFreeObject(pv); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, LPVOID* ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++cRef; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknownW32* pUnkOuter, REFIID riid, LPVOID* ppv) override;
  HRESULT STDMETHODCALLTYPE LockServer(WINBOOL fLock) override;

  std::atomic<ULONG> cRef;  // a host may share one factory between threads
  IClassFactory* pHandlerCF;  // one reference
};

HRESULT CAVIFileCFW32::QueryInterface(REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactoryW32*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE_W32;
}

ULONG CAVIFileCFW32::Release() {
  const ULONG c = --cRef;
  if (c != 0) return c;
  pHandlerCF->Release();
  delete this;
  return 0;
}

HRESULT CAVIFileCFW32::CreateInstance(IUnknownW32* pUnkOuter, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  CAVIFileW32* pObject = new (std::nothrow) CAVIFileW32(pUnkOuter);
  if (pObject == nullptr) return E_OUTOFMEMORY_W32;
  HRESULT hr = pObject->CreateHandler(pHandlerCF);
  if (FAILED(hr)) {
    delete pObject;
    return hr;
  }
  // Held from here by the references QueryInterface hands out; when it
  // hands out none, one taken and dropped releases everything.
  pObject->m_Unknown.AddRef();
  hr = pObject->m_Unknown.QueryInterface(riid, ppv);
  pObject->m_Unknown.Release();
  return hr;
}

HRESULT CAVIFileCFW32::LockServer(WINBOOL fLock) { return pHandlerCF->LockServer(fLock ? TRUE : FALSE); }

}  // namespace

// Exported by the module definition as DllGetClassObject. Any identifier
// gets a factory, as from the handler's entry point; CreateInstance checks it.
extern "C" HRESULT STDMETHODCALLTYPE DllGetClassObjectW32(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* pcf = nullptr;
  HRESULT hr = DllGetClassObject(rclsid, IID_IClassFactory, reinterpret_cast<LPVOID*>(&pcf));
  if (FAILED(hr)) return ResultW32(hr);
  CAVIFileCFW32* pcfw = new (std::nothrow) CAVIFileCFW32(pcf);
  if (pcfw == nullptr) {
    pcf->Release();
    return E_OUTOFMEMORY_W32;
  }
  pcfw->AddRef();
  hr = pcfw->QueryInterface(riid, ppv);
  pcfw->Release();
  return hr;
}

// Exported as DllCanUnloadNow: the handler's answer, in the platform's
// calling convention.
extern "C" HRESULT STDMETHODCALLTYPE DllCanUnloadNowW32() { return DllCanUnloadNow(); }
