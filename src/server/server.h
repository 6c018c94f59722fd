// The module's own parts above the handler object: the class factory and the
// entry points a host finds by name.
#pragma once

#include "sequence/avifile.h"

// The lock flag of the class factory: the last LockServer value, not a
// count. Atomic, as the factory's count is: a host may call from any thread.
extern std::atomic<BOOL> g_fLockServer;

// The class factory: makes handler objects for exactly one class identifier.
class PICTRAIN_EXPORT CAVIFileCF final : public IClassFactory {
 public:
  explicit CAVIFileCF(REFCLSID rclsid) : cRef(0), clsid(rclsid) {}
  static void* operator new(std::size_t cb, const std::nothrow_t&) noexcept;
  static void operator delete(void* pv) noexcept;

  HRESULT QueryInterface(REFIID riid, LPVOID* ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, LPVOID* ppv) override;
  HRESULT LockServer(BOOL fLock) override;

  std::atomic<ULONG> cRef;  // a host may share one factory between threads
  CLSID clsid;
};

extern "C" {
PICTRAIN_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
PICTRAIN_EXPORT HRESULT DllCanUnloadNow();
PICTRAIN_EXPORT int WEP(int nExitCode);
}
