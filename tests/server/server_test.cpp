// The server linked in: every allocation of the factory and the object
// failing in turn.
#include "server/server.h"
#include "support/testsupport.h"

class ServerTest : public PlatformTest {};

TEST_F(ServerTest, EveryAllocationFailingGivesOutOfMemoryAndLeavesNothing) {
  WalkFaults(
      SVC_ALLOC,
      [] {
        LPVOID pv = nullptr;
        HRESULT hr = DllGetClassObject(CLSID_SequenceHandler, IID_IClassFactory, &pv);
        // On a failure here no factory was handed over, so there is nothing to release.
        if (hr != S_OK) return hr;
        auto* pcf = static_cast<IClassFactory*>(pv);
        LPVOID pvFile = nullptr;
        hr = pcf->CreateInstance(nullptr, IID_IAVIFile, &pvFile);
        if (hr == S_OK) static_cast<IAVIFile*>(pvFile)->Release();
        // The factory is released whether or not CreateInstance gave an object; a run that kept it
        // would carry a reference into the next run of the walk.
        pcf->Release();
        return hr;
      },
      [](long, HRESULT hr) {
        EXPECT_EQ(hr, E_OUTOFMEMORY);
        EXPECT_EQ(g_cObjectRefs.load(), 0);
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
      });
}

