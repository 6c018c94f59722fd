// Finding and loading the module; result code texts.
#include "module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "text.h"

#ifndef PICTRAIN_INSTALLED_MODULE
#define PICTRAIN_INSTALLED_MODULE "/usr/local/lib/libpictrain.so"
#endif
#ifndef PICTRAIN_INSTALL_LIBDIR
#define PICTRAIN_INSTALL_LIBDIR "lib"
#endif

namespace {
constexpr char kszModuleName[] = "libpictrain.so";

// The directory holding the running executable, with a trailing slash; empty
// when it cannot be found.
std::string ExecutableDir() {
  std::vector<char> rgch(4096);
  const ssize_t cch = readlink("/proc/self/exe", rgch.data(), rgch.size() - 1);
  if (cch <= 0) return {};
  std::string strExe(rgch.data(), static_cast<std::size_t>(cch));
  const std::size_t ichSlash = strExe.rfind('/');
  if (ichSlash == std::string::npos) return {};
  return strExe.substr(0, ichSlash + 1);
}

struct ResultText {
  HRESULT hr;
  const char* szName;
  const char* szMeaning;
};

// The codes the module returns, with what each means here.
constexpr ResultText g_rgResults[] = {
    {AVIERR_OK, "AVIERR_OK", "success"},
    {S_FALSE, "S_FALSE", "the module is in use"},
    {AVIERR_UNSUPPORTED, "AVIERR_UNSUPPORTED", "method or request not supported"},
    {AVIERR_BADFORMAT, "AVIERR_BADFORMAT", "content or format that cannot be read or written"},
    {AVIERR_MEMORY, "AVIERR_MEMORY", "a buffer cannot be had"},
    {AVIERR_BADPARAM, "AVIERR_BADPARAM", "a write that would leave a gap, or more than one sample"},
    {AVIERR_FILEREAD, "AVIERR_FILEREAD", "a read came up short, or the first frame of a sequence is missing"},
    {AVIERR_FILEWRITE, "AVIERR_FILEWRITE",
     "a write came up short, a flush failed, or a frame number outside the name's digits"},
    {AVIERR_FILEOPEN, "AVIERR_FILEOPEN", "a frame file cannot be opened or created"},
    {AVIERR_READONLY, "AVIERR_READONLY", "a write on a sequence not opened for writing"},
    {AVIERR_BUFFERTOOSMALL, "AVIERR_BUFFERTOOSMALL", "the caller's buffer is smaller than the frame"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "no memory for a factory or an object"},
    {E_NOINTERFACE, "E_NOINTERFACE", "an interface that is not offered"},
    {E_UNEXPECTED, "E_UNEXPECTED", "a factory made for another class identifier"},
};

const ResultText* FindResult(HRESULT hr) {
  for (const ResultText& rt : g_rgResults)
    if (rt.hr == hr) return &rt;
  return nullptr;
}

std::string Hex(HRESULT hr) {
  char sz[16];
  std::snprintf(sz, sizeof(sz), "0x%08X", static_cast<unsigned>(hr));
  return sz;
}
}  // namespace

Module::~Module() {
  // Unload only when the module says nothing of it is in use.
  if (m_hModule != nullptr && (m_pfnCanUnloadNow == nullptr || m_pfnCanUnloadNow() == S_OK)) dlclose(m_hModule);
}

// The places the module is looked for, each once: the installed layout
// relative to this program (<prefix>/bin/pictrain finds
// <prefix>/<libdir>/libpictrain.so for any prefix), the build tree, beside
// the program, the configured install location, the loader's search path.
static std::vector<std::string> ModuleCandidates(const std::string& strPath) {
  if (!strPath.empty()) return {strPath};
  std::vector<std::string> rgstr;
  const std::string strDir = ExecutableDir();
  if (!strDir.empty()) {
    rgstr.push_back(strDir + "../" PICTRAIN_INSTALL_LIBDIR "/" + kszModuleName);
    rgstr.push_back(strDir + "../lib/" + kszModuleName);
    rgstr.push_back(strDir + "../../src/" + kszModuleName);
    rgstr.push_back(strDir + kszModuleName);
  }
  rgstr.push_back(PICTRAIN_INSTALLED_MODULE);
  rgstr.push_back(kszModuleName);  // through the loader's search path
  std::vector<std::string> rgstrOnce;
  for (const std::string& str : rgstr) {
    const std::string strNormal =
        str.find('/') == std::string::npos ? str : std::filesystem::path(str).lexically_normal().string();
    if (std::find(rgstrOnce.begin(), rgstrOnce.end(), strNormal) == rgstrOnce.end()) rgstrOnce.push_back(strNormal);
  }
  return rgstrOnce;
}

bool Module::Load(const std::string& strPath, std::string* pstrError) {
  const std::vector<std::string> rgstrCandidates = ModuleCandidates(strPath);
  std::string strTried;
  for (const std::string& strCandidate : rgstrCandidates) {
    dlerror();
    void* hModule = dlopen(strCandidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (hModule == nullptr) {
      // The loader's text starts with the path itself; it is said once.
      const char* szWhy = dlerror();
      std::string strWhy = szWhy != nullptr ? szWhy : "cannot be loaded";
      if (strWhy.rfind(strCandidate + ": ", 0) == 0) strWhy.erase(0, strCandidate.size() + 2);
      strTried += "\n  " + Shown(strCandidate) + ": " + Shown(strWhy);
      continue;
    }
    auto pfnGet = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(hModule, kszDllGetClassObject));
    if (pfnGet == nullptr) {
      strTried += "\n  " + Shown(strCandidate) + ": no entry point " + kszDllGetClassObject;
      dlclose(hModule);
      continue;
    }
    m_hModule = hModule;
    m_pfnGetClassObject = pfnGet;
    m_pfnCanUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(hModule, kszDllCanUnloadNow));
    m_strPath = strCandidate;
    return true;
  }
  *pstrError = "cannot load the module; tried:" + strTried;
  return false;
}

HRESULT Module::CreateFile(ComRef<IAVIFile>* pfile) {
  ComRef<IClassFactory> factory;
  HRESULT hr = m_pfnGetClassObject(CLSID_SequenceHandler, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  if (factory.Get() == nullptr) return E_UNEXPECTED;
  hr = factory->CreateInstance(nullptr, IID_IAVIFile, pfile->PutVoid());
  if (FAILED(hr)) return hr;
  if (pfile->Get() == nullptr) return E_UNEXPECTED;
  return AVIERR_OK;
}

std::string ResultName(HRESULT hr) {
  const ResultText* prt = FindResult(hr);
  return prt != nullptr ? prt->szName : Hex(hr);
}

std::string ResultMeaning(HRESULT hr) {
  if (hr == AVIERR_NOSTREAM) return "a stream that is not there";
  const ResultText* prt = FindResult(hr);
  return prt != nullptr ? prt->szMeaning : "an unknown result code";
}

std::string DescribeResult(HRESULT hr) { return ResultName(hr) + ": " + ResultMeaning(hr); }
