// The module as a host sees it: loaded through the hosts' helper
// (pictrain/host.h), driven only through DllGetClassObject and the
// interfaces it hands out.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "pictrain/host.h"

namespace {

// Checks the module from outside, by its exported names, its reference counts and its answer on
// whether it may be unloaded, and then checks the host helper that locates and loads it. The
// fixture loads the module and keeps its two entry points; tests get a class factory from one,
// make objects with it, and ask the other when unloading is allowed. Release results are compared
// with exact numbers, so an extra or missing reference anywhere in a test shifts the later
// expectations.
constexpr CLSID kForeignClsid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

class ModuleTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the test body be skipped, so the tests call both entry points
  // without checking them.
  void SetUp() override {
    std::string strError;
    ASSERT_TRUE(m_module.Load(PICTRAIN_MODULE, &strError)) << strError;
    m_hModule = m_module.Handle();
    m_pfnGetClassObject = m_module.GetClassObject();
    m_pfnCanUnloadNow = m_module.CanUnloadNow();
    ASSERT_NE(m_pfnGetClassObject, nullptr);
    ASSERT_NE(m_pfnCanUnloadNow, nullptr);
  }
  // The caller owns the returned reference and must release it. The check on the result does not
  // stop the test, so a failed call still returns whatever pv holds.
  IClassFactory* Factory(REFCLSID clsid = CLSID_SequenceHandler) {
    LPVOID pv = nullptr;
    EXPECT_EQ(m_pfnGetClassObject(clsid, IID_IClassFactory, &pv), S_OK);
    return static_cast<IClassFactory*>(pv);
  }

  pictrain::Module m_module;
  // This handle and the two pointers below come from m_module in SetUp and are usable only while
  // the library stays loaded.
  void* m_hModule = nullptr;
  LPFNGETCLASSOBJECT m_pfnGetClassObject = nullptr;
  LPFNCANUNLOADNOW m_pfnCanUnloadNow = nullptr;
};

// A controlling unknown that counts what reaches it.
struct OuterUnknown : IUnknown {
  int cQueries = 0, cAddRefs = 0, cReleases = 0;
  // Answers any interface with itself and adds no reference, so cAddRefs counts just the AddRef
  // calls that reach it from outside.
  HRESULT QueryInterface(REFIID, LPVOID* ppv) override {
    cQueries++;
    *ppv = this;
    return S_OK;
  }
  // Both counters only rise: the results are running totals, not a lifetime, and nothing is
  // deleted because the test keeps this object on its stack.
  ULONG AddRef() override { return static_cast<ULONG>(++cAddRefs); }
  ULONG Release() override { return static_cast<ULONG>(++cReleases); }
};

}  // namespace

TEST_F(ModuleTest, ExportsOnlyTheEntryPointsByCName) {
  EXPECT_NE(dlsym(m_hModule, "WEP"), nullptr);
  // The lookup is by unmangled name, so null means that no such C symbol can be reached through
  // the handle.
  EXPECT_EQ(dlsym(m_hModule, "ReadBMP"), nullptr);
  EXPECT_EQ(dlsym(m_hModule, "mmioOpen"), nullptr);
}

TEST_F(ModuleTest, FactoryForForeignClassMakesNothing) {
  IClassFactory* pcf = Factory(kForeignClsid);
  ASSERT_NE(pcf, nullptr);
  LPVOID pv = reinterpret_cast<LPVOID>(1);
  // The class is refused here, not in DllGetClassObject, which handed out a factory for the
  // foreign id.
  EXPECT_EQ(pcf->CreateInstance(nullptr, IID_IAVIFile, &pv), E_UNEXPECTED);
  EXPECT_EQ(m_pfnCanUnloadNow(), S_OK);
  EXPECT_EQ(pcf->Release(), 0u);
}

TEST_F(ModuleTest, UnknownInterfaceLeavesNoFactory) {
  // Starts non-null so that the null seen afterwards proves the failed call cleared it.
  LPVOID pv = reinterpret_cast<LPVOID>(1);
  EXPECT_EQ(m_pfnGetClassObject(CLSID_SequenceHandler, IID_IAVIFile, &pv), E_NOINTERFACE);
  EXPECT_EQ(pv, nullptr);
  EXPECT_EQ(m_pfnCanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, FacesShareOneCountAndUnloadFollowsIt) {
  IClassFactory* pcf = Factory();
  LPVOID pv = nullptr;
  ASSERT_EQ(pcf->CreateInstance(nullptr, IID_IAVIFile, &pv), S_OK);
  // A held factory alone does not keep the module.
  auto* pfile = static_cast<IAVIFile*>(pv);
  EXPECT_EQ(m_pfnCanUnloadNow(), S_FALSE);

  LPVOID pvStream = nullptr;
  ASSERT_EQ(pfile->QueryInterface(IID_IAVIStream, &pvStream), S_OK);  // before any stream exists
  auto* pstream = static_cast<IAVIStream*>(pvStream);
  LPVOID pvUnknown = nullptr;
  ASSERT_EQ(pstream->QueryInterface(IID_IUnknown, &pvUnknown), S_OK);
  auto* punk = static_cast<IUnknown*>(pvUnknown);
  // One reference from CreateInstance and one from each of the two queries make 3, so this gives
  // 4. The releases below go through different interfaces yet count down together: 3, 2, 1.
  EXPECT_EQ(pstream->AddRef(), 4u);
  EXPECT_EQ(pfile->Release(), 3u);
  EXPECT_EQ(punk->Release(), 2u);
  EXPECT_EQ(pstream->Release(), 1u);
  EXPECT_EQ(m_pfnCanUnloadNow(), S_FALSE);
  LPVOID pvNone = reinterpret_cast<LPVOID>(1);
  EXPECT_EQ(pstream->QueryInterface(IID_IClassFactory, &pvNone), E_NOINTERFACE);
  EXPECT_EQ(pvNone, nullptr);
  // Reaching 0 here also shows that the refused query above added no reference.
  EXPECT_EQ(pstream->Release(), 0u);
  EXPECT_EQ(m_pfnCanUnloadNow(), S_OK);
  EXPECT_EQ(pcf->Release(), 0u);
}

// The stream's streaming face: one object with the others, and Begin and End
// answer S_OK whatever they are given, with or without a stream.
TEST_F(ModuleTest, StreamingFaceBeginsAndEnds) {
  IClassFactory* pcf = Factory();
  LPVOID pv = nullptr;
  ASSERT_EQ(pcf->CreateInstance(nullptr, IID_IAVIStream, &pv), S_OK);
  auto* pstream = static_cast<IAVIStream*>(pv);
  LPVOID pvStreaming = nullptr;
  ASSERT_EQ(pstream->QueryInterface(IID_IAVIStreaming, &pvStreaming), S_OK);
  auto* pstreaming = static_cast<IAVIStreaming*>(pvStreaming);
  EXPECT_EQ(pstreaming->Begin(0, 10, 1000), S_OK);
  EXPECT_EQ(pstreaming->Begin(-5, 0x7FFFFFFF, 0), S_OK);
  EXPECT_EQ(pstreaming->End(), S_OK);
  LPVOID pvA = nullptr, pvB = nullptr;
  ASSERT_EQ(pstreaming->QueryInterface(IID_IUnknown, &pvA), S_OK);
  ASSERT_EQ(pstream->QueryInterface(IID_IUnknown, &pvB), S_OK);
  // COM identity: every interface of one object must give the same IUnknown pointer.
  EXPECT_EQ(pvA, pvB);
  LPVOID pvFile = nullptr;
  ASSERT_EQ(pstreaming->QueryInterface(IID_IAVIFile, &pvFile), S_OK);
  // Five references are held by now: the creation, the streaming query, two for IUnknown and one
  // for the file. The first release therefore leaves 4.
  EXPECT_EQ(static_cast<IAVIFile*>(pvFile)->Release(), 4u);
  EXPECT_EQ(static_cast<IUnknown*>(pvA)->Release(), 3u);
  EXPECT_EQ(static_cast<IUnknown*>(pvB)->Release(), 2u);
  EXPECT_EQ(pstreaming->Release(), 1u);
  EXPECT_EQ(pstream->Release(), 0u);
  EXPECT_EQ(m_pfnCanUnloadNow(), S_OK);
  EXPECT_EQ(pcf->Release(), 0u);
}

TEST_F(ModuleTest, LockServerIsAFlag) {
  IClassFactory* pcf = Factory();
  EXPECT_EQ(pcf->LockServer(TRUE), S_OK);
  EXPECT_EQ(pcf->LockServer(TRUE), S_OK);
  EXPECT_EQ(m_pfnCanUnloadNow(), S_FALSE);
  // Two locks came before, yet one unlock is enough; a counter would still stand at 1 and refuse
  // the unload.
  EXPECT_EQ(pcf->LockServer(FALSE), S_OK);
  EXPECT_EQ(m_pfnCanUnloadNow(), S_OK);
  EXPECT_EQ(pcf->LockServer(7), S_OK);  // any nonzero value locks
  EXPECT_EQ(m_pfnCanUnloadNow(), S_FALSE);
  // Clears the lock, which belongs to the module and not to this factory, so that it does not
  // outlast the test.
  pcf->LockServer(FALSE);
  EXPECT_EQ(pcf->Release(), 0u);
}

TEST_F(ModuleTest, AggregatedFacesReachTheOuterUnknown) {
  IClassFactory* pcf = Factory();
  OuterUnknown outer;
  LPVOID pv = nullptr;
  // COM lets an aggregated object be created only as IID_IUnknown, since the outer object needs
  // the inner's own, non-delegating unknown.
  ASSERT_EQ(pcf->CreateInstance(&outer, IID_IUnknown, &pv), S_OK);
  auto* pinner = static_cast<IUnknown*>(pv);
  LPVOID pvInnerAgain = nullptr;
  ASSERT_EQ(pinner->QueryInterface(IID_IUnknown, &pvInnerAgain), S_OK);
  EXPECT_EQ(pvInnerAgain, pinner);  // the inner unknown, not the outer one
  LPVOID pvFile = nullptr;
  ASSERT_EQ(pinner->QueryInterface(IID_IAVIFile, &pvFile), S_OK);
  auto* pfile = static_cast<IAVIFile*>(pvFile);
  EXPECT_EQ(outer.cQueries, 0);

  LPVOID pvAny = nullptr;
  pfile->QueryInterface(IID_IAVIStream, &pvAny);
  pfile->AddRef();
  pfile->Release();
  EXPECT_EQ(outer.cQueries, 1);
  // Just the explicit AddRef above arrived. The query for IID_IAVIFile through pinner was counted
  // by the inner object itself, which is why three releases of pinner are needed below.
  EXPECT_EQ(outer.cAddRefs, 1);
  EXPECT_EQ(outer.cReleases, 1);
  // The outer object's answer comes back unchanged, though the inner object has a stream interface
  // of its own.
  EXPECT_EQ(pvAny, &outer);

  // The inner unknown holds the object's own count: 3 references so far.
  EXPECT_EQ(pinner->Release(), 2u);
  EXPECT_EQ(pinner->Release(), 1u);
  EXPECT_EQ(pinner->Release(), 0u);
  EXPECT_EQ(m_pfnCanUnloadNow(), S_OK);
  EXPECT_EQ(pcf->Release(), 0u);
}

TEST_F(ModuleTest, ReleaseBeforeOpenFreesNothingAndSucceeds) {
  IClassFactory* pcf = Factory();
  LPVOID pv = nullptr;
  ASSERT_EQ(pcf->CreateInstance(nullptr, IID_IAVIStream, &pv), S_OK);
  EXPECT_EQ(static_cast<IAVIStream*>(pv)->Release(), 0u);
  EXPECT_EQ(m_pfnCanUnloadNow(), S_OK);
  pcf->Release();
}

// The hosts' helper finds the module: a path given wins, else
// $PICTRAIN_MODULE alone, else the search list, each place once.
TEST(HostHelperTest, ModulePathGivenThenVariableThenSearch) {
  ASSERT_EQ(setenv(pictrain::kszModuleVariable, "/nowhere/libpictrain.so", 1), 0);
  // The variable is set at this point, so this shows that a given path hides it.
  EXPECT_EQ(pictrain::ModuleCandidates(PICTRAIN_MODULE), std::vector<std::string>{PICTRAIN_MODULE});
  EXPECT_EQ(pictrain::ModuleCandidates(""), std::vector<std::string>{"/nowhere/libpictrain.so"});
  pictrain::Module missing;
  std::string strError;
  EXPECT_FALSE(missing.Load("", &strError));
  // The error text must name the path that was tried, so a user can see where the module was
  // expected.
  EXPECT_NE(strError.find("/nowhere/libpictrain.so"), std::string::npos) << strError;

  ASSERT_EQ(setenv(pictrain::kszModuleVariable, PICTRAIN_MODULE, 1), 0);
  pictrain::Module module;
  EXPECT_TRUE(module.Load("", &strError)) << strError;
  EXPECT_EQ(module.Path(), PICTRAIN_MODULE);

  ASSERT_EQ(unsetenv(pictrain::kszModuleVariable), 0);
  const std::vector<std::string> rgstr = pictrain::ModuleCandidates("");
  ASSERT_FALSE(rgstr.empty());
  EXPECT_EQ(rgstr.back(), "libpictrain.so");  // the loader's own search comes last
  // Compares each pair once, with j starting after i, so a place listed twice fails wherever the
  // two entries stand.
  for (std::size_t i = 0; i < rgstr.size(); i++)
    for (std::size_t j = i + 1; j < rgstr.size(); j++) EXPECT_NE(rgstr[i], rgstr[j]);
}

TEST(HostHelperTest, ResultNamesAndHexForOthers) {
  EXPECT_EQ(pictrain::ResultName(AVIERR_BADFORMAT), "AVIERR_BADFORMAT");
  EXPECT_EQ(pictrain::ResultName(E_NOINTERFACE), "E_NOINTERFACE");
  // The cast is needed because 0x80041234 lies above the largest signed 32-bit value. A code
  // without a name comes back as its unsigned hex digits, not as a negative number.
  EXPECT_EQ(pictrain::ResultName(static_cast<HRESULT>(0x80041234)), "0x80041234");
}
