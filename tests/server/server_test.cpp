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
        if (hr != S_OK) return hr;
        auto* pcf = static_cast<IClassFactory*>(pv);
        LPVOID pvFile = nullptr;
        hr = pcf->CreateInstance(nullptr, IID_IAVIFile, &pvFile);
        if (hr == S_OK) static_cast<IAVIFile*>(pvFile)->Release();
        pcf->Release();
        return hr;
      },
      [](long, HRESULT hr) {
        EXPECT_EQ(hr, E_OUTOFMEMORY);
        EXPECT_EQ(g_cObjectRefs.load(), 0);
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
      });
}

TEST_F(ServerTest, RecordSizesAndOffsetsAreThePlatforms) {
  EXPECT_EQ(sizeof(AVIFILEINFO), 108u);
  EXPECT_EQ(sizeof(AVISTREAMINFO), 132u);
  EXPECT_EQ(offsetof(AVISTREAMINFO, dwScale), 20u);
  EXPECT_EQ(offsetof(AVISTREAMINFO, rcFrame), 52u);
  EXPECT_EQ(offsetof(AVISTREAMINFO, dwEditCount), 60u);
  EXPECT_EQ(offsetof(AVIFILEINFO, dwLength), 36u);
  EXPECT_EQ(sizeof(BITMAPINFOHEADER), 40u);
  EXPECT_EQ(sizeof(GUID), 16u);
  // The interfaces are tables of function pointers and nothing more.
  EXPECT_EQ(sizeof(IAVIFile), sizeof(void*));
  EXPECT_EQ(sizeof(IAVIStream), sizeof(void*));
}
