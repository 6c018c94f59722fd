// The module's entry points, its two module-wide values and its strings.
#include "server/server.h"

std::atomic<WORD> g_cObjectRefs;
std::atomic<BOOL> g_fLockServer;
HINSTANCE g_hInstance;

namespace {
const STRINGRESOURCE g_rgStrings[] = {
    {IDS_STREAMNAME, "DIB frames starting with %s"},
    {IDS_FILETYPE, "DIB Sequence"},
};
const MODULEINSTANCE g_Instance = {g_rgStrings, sizeof(g_rgStrings) / sizeof(g_rgStrings[0])};

// Run once when the module is loaded: records the instance, nothing else.
int LibMain(HINSTANCE hInstance) {
  g_hInstance = hInstance;
  return 1;
}

__attribute__((constructor)) void LoadModule() { LibMain(&g_Instance); }
}  // namespace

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
