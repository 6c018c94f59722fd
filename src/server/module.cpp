// The module's entry points and the class factory's lock flag.
#include "server/server.h"

std::atomic<BOOL> g_fLockServer;

extern "C" int WEP(int) { return 1; }

extern "C" HRESULT DllCanUnloadNow() { return (g_cObjectRefs.load() == 0 && g_fLockServer.load() == 0) ? S_OK : S_FALSE; }

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  // A factory is made for any identifier; CreateInstance checks it.
  CAVIFileCF* pcf = new (std::nothrow) CAVIFileCF(rclsid);
  if (pcf == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = pcf->QueryInterface(riid, ppv);
  if (FAILED(hr)) delete pcf;
  return hr;
}
