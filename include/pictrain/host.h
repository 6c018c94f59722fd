// PICTRAIN for hosts, header-only: finding and loading libpictrain.so, a
// handler object from its class factory, holding COM references, the names
// of result codes, and reading one frame of a stream. pictrain, the
// benchmarks and the tests use it; a host of yours may too (link -ldl).
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "pictrain.h"

// Where an installed module lies, for hosts built with the module: the
// build may say (pictrain does); these are the defaults otherwise.
#ifndef PICTRAIN_INSTALLED_MODULE
#define PICTRAIN_INSTALLED_MODULE "/usr/local/lib/libpictrain.so"
#endif
#ifndef PICTRAIN_INSTALL_LIBDIR
#define PICTRAIN_INSTALL_LIBDIR "lib"
#endif

namespace pictrain {

// A reference on a COM face, released when it goes.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { Reset(); }
  void Reset() {
    if (m_p != nullptr) m_p->Release();
    m_p = nullptr;
  }
  T* operator->() const { return m_p; }
  T* Get() const { return m_p; }
  // For out parameters: releases what is held and hands out the slot.
  T** Put() {
    Reset();
    return &m_p;
  }
  LPVOID* PutVoid() {
    Reset();
    return reinterpret_cast<LPVOID*>(&m_p);
  }

 private:
  T* m_p = nullptr;
};

// The environment variable naming the module to load when no path is given.
inline constexpr char kszModuleVariable[] = "PICTRAIN_MODULE";
inline constexpr char kszModuleName[] = "libpictrain.so";

// The directory holding the running executable, with a trailing slash;
// empty when it cannot be found.
inline std::string ExecutableDir() {
  std::vector<char> rgch(4096);
  const ssize_t cch = readlink("/proc/self/exe", rgch.data(), rgch.size() - 1);
  if (cch <= 0) return {};
  std::string strExe(rgch.data(), static_cast<std::size_t>(cch));
  const std::size_t ichSlash = strExe.rfind('/');
  if (ichSlash == std::string::npos) return {};
  return strExe.substr(0, ichSlash + 1);
}

// The places the module is looked for, each once: strPath alone when given,
// else $PICTRAIN_MODULE alone when set, else rgstrNear (the places relative
// to the host's own file), the configured install location and the
// loader's search path.
inline std::vector<std::string> ModuleCandidates(const std::string& strPath, const std::vector<std::string>& rgstrNear) {
  if (!strPath.empty()) return {strPath};
  const char* szVariable = std::getenv(kszModuleVariable);
  if (szVariable != nullptr && *szVariable != '\0') return {szVariable};
  std::vector<std::string> rgstr = rgstrNear;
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

// For a program: the places above with, near it, the installed layout
// relative to the program (<prefix>/bin/host finds
// <prefix>/<libdir>/libpictrain.so for any prefix), the build tree and
// beside the program.
inline std::vector<std::string> ModuleCandidates(const std::string& strPath) {
  std::vector<std::string> rgstrNear;
  const std::string strDir = ExecutableDir();
  if (!strDir.empty()) {
    rgstrNear.push_back(strDir + "../" PICTRAIN_INSTALL_LIBDIR "/" + kszModuleName);
    rgstrNear.push_back(strDir + "../lib/" + kszModuleName);
    rgstrNear.push_back(strDir + "../../src/" + kszModuleName);
    rgstrNear.push_back(strDir + kszModuleName);
  }
  return ModuleCandidates(strPath, rgstrNear);
}

// The loaded module: its entry points, and handler objects from its class
// factory. Unloaded when it goes, if the module says nothing is in use.
class Module {
 public:
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() {
    if (m_hModule != nullptr && (m_pfnCanUnloadNow == nullptr || m_pfnCanUnloadNow() == S_OK)) dlclose(m_hModule);
  }

  // Loads the first of ModuleCandidates(strPath) that loads and has
  // DllGetClassObject. False with *pstrError saying what was tried and why
  // each failed; pfnShown, when given, turns each path and each loader
  // text into what the host prints (escaping what a terminal would obey).
  bool Load(const std::string& strPath, std::string* pstrError,
            std::string (*pfnShown)(const std::string&) = nullptr) {
    std::string strTried;
    if (LoadFirst(ModuleCandidates(strPath), &strTried, pfnShown)) return true;
    *pstrError = "cannot load the module; tried:" + strTried;
    return false;
  }

  // Loads the first of rgstrCandidates that loads and has
  // DllGetClassObject. False with *pstrTried holding a line
  // "\n  <path>: <why>" for each, pfnShown as above.
  bool LoadFirst(const std::vector<std::string>& rgstrCandidates, std::string* pstrTried,
                 std::string (*pfnShown)(const std::string&) = nullptr) {
    auto shown = [pfnShown](const std::string& str) { return pfnShown != nullptr ? pfnShown(str) : str; };
    std::string strTried;
    for (const std::string& strCandidate : rgstrCandidates) {
      dlerror();
      void* hModule = dlopen(strCandidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (hModule == nullptr) {
        // The loader's text starts with the path itself; it is said once.
        const char* szWhy = dlerror();
        std::string strWhy = szWhy != nullptr ? szWhy : "cannot be loaded";
        if (strWhy.rfind(strCandidate + ": ", 0) == 0) strWhy.erase(0, strCandidate.size() + 2);
        strTried += "\n  " + shown(strCandidate) + ": " + shown(strWhy);
        continue;
      }
      auto pfnGet = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(hModule, kszDllGetClassObject));
      if (pfnGet == nullptr) {
        strTried += "\n  " + shown(strCandidate) + ": no entry point " + kszDllGetClassObject;
        dlclose(hModule);
        continue;
      }
      m_hModule = hModule;
      m_pfnGetClassObject = pfnGet;
      m_pfnCanUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(hModule, kszDllCanUnloadNow));
      m_strPath = strCandidate;
      return true;
    }
    *pstrTried = strTried;
    return false;
  }

  const std::string& Path() const { return m_strPath; }
  void* Handle() const { return m_hModule; }
  LPFNGETCLASSOBJECT GetClassObject() const { return m_pfnGetClassObject; }
  LPFNCANUNLOADNOW CanUnloadNow() const { return m_pfnCanUnloadNow; }

  // A new handler object through the class factory, its IAVIFile face.
  HRESULT CreateFile(ComRef<IAVIFile>* pfile) const {
    ComRef<IClassFactory> factory;
    HRESULT hr = m_pfnGetClassObject(CLSID_SequenceHandler, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr)) return hr;
    if (factory.Get() == nullptr) return E_UNEXPECTED;
    hr = factory->CreateInstance(nullptr, IID_IAVIFile, pfile->PutVoid());
    if (FAILED(hr)) return hr;
    if (pfile->Get() == nullptr) return E_UNEXPECTED;
    return AVIERR_OK;
  }

 private:
  void* m_hModule = nullptr;
  LPFNGETCLASSOBJECT m_pfnGetClassObject = nullptr;
  LPFNCANUNLOADNOW m_pfnCanUnloadNow = nullptr;
  std::string m_strPath;
};

// "AVIERR_BADFORMAT", or the value in hex for a code without a name.
inline std::string ResultName(HRESULT hr) {
  struct Name {
    HRESULT hr;
    const char* sz;
  };
  static constexpr Name rgName[] = {
      {AVIERR_OK, "AVIERR_OK"},
      {S_FALSE, "S_FALSE"},
      {AVIERR_UNSUPPORTED, "AVIERR_UNSUPPORTED"},
      {AVIERR_BADFORMAT, "AVIERR_BADFORMAT"},
      {AVIERR_MEMORY, "AVIERR_MEMORY"},
      {AVIERR_BADPARAM, "AVIERR_BADPARAM"},
      {AVIERR_FILEREAD, "AVIERR_FILEREAD"},
      {AVIERR_FILEWRITE, "AVIERR_FILEWRITE"},
      {AVIERR_FILEOPEN, "AVIERR_FILEOPEN"},
      {AVIERR_READONLY, "AVIERR_READONLY"},
      {AVIERR_BUFFERTOOSMALL, "AVIERR_BUFFERTOOSMALL"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
  };
  for (const Name& name : rgName)
    if (name.hr == hr) return name.sz;
  char sz[16];
  std::snprintf(sz, sizeof(sz), "0x%08X", static_cast<unsigned>(hr));
  return sz;
}

// *prgb grown or cut to cb bytes; AVIERR_MEMORY when it cannot grow,
// AVIERR_BADFORMAT for a negative size.
inline HRESULT ResizeBuffer(std::vector<BYTE>* prgb, LONG cb) {
  if (cb < 0) return AVIERR_BADFORMAT;
  try {
    prgb->resize(static_cast<std::size_t>(cb));
  } catch (const std::bad_alloc&) {
    return AVIERR_MEMORY;
  }
  return AVIERR_OK;
}

// Reading frame lPos of a stream, each part by a size query and then a
// copy. The format (BITMAPINFOHEADER and colours) into *prgbFormat: one
// shorter than its header is AVIERR_BADFORMAT, as it would be no bitmap.
inline HRESULT ReadFrameFormat(IAVIStream* pstream, LONG lPos, std::vector<BYTE>* prgbFormat) {
  LONG cbFormat = 0;
  HRESULT hr = pstream->ReadFormat(lPos, nullptr, &cbFormat);
  if (FAILED(hr)) return hr;
  if (cbFormat < static_cast<LONG>(sizeof(BITMAPINFOHEADER))) return AVIERR_BADFORMAT;
  hr = ResizeBuffer(prgbFormat, cbFormat);
  if (FAILED(hr)) return hr;
  return pstream->ReadFormat(lPos, prgbFormat->data(), &cbFormat);
}

// The bits into *prgbBits.
inline HRESULT ReadFrameBits(IAVIStream* pstream, LONG lPos, std::vector<BYTE>* prgbBits) {
  LONG cbBits = 0;
  LONG cSamples = 0;
  HRESULT hr = pstream->Read(lPos, 1, nullptr, 0, &cbBits, &cSamples);
  if (FAILED(hr)) return hr;
  hr = ResizeBuffer(prgbBits, cbBits);
  if (FAILED(hr)) return hr;
  if (cbBits == 0) return AVIERR_OK;
  return pstream->Read(lPos, 1, prgbBits->data(), cbBits, &cbBits, &cSamples);
}

// Both: frame lPos, format and bits.
inline HRESULT ReadFrame(IAVIStream* pstream, LONG lPos, std::vector<BYTE>* prgbFormat,
                         std::vector<BYTE>* prgbBits) {
  const HRESULT hr = ReadFrameFormat(pstream, lPos, prgbFormat);
  if (FAILED(hr)) return hr;
  return ReadFrameBits(pstream, lPos, prgbBits);
}

}  // namespace pictrain
