// Loading libpictrain.so and talking to it: the host's side of the module's
// entry points, held references, and the names and meanings of result codes.
#pragma once

#include <string>

#include "pictrain/pictrain.h"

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

// The loaded module. Load tries the given path, or else beside the
// executable, the build tree, the installed location and the loader's path.
class Module {
 public:
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  // False with *pstrError saying what was tried and why it failed.
  bool Load(const std::string& strPath, std::string* pstrError);
  const std::string& Path() const { return m_strPath; }

  // A new handler object through the class factory, its IAVIFile face.
  HRESULT CreateFile(ComRef<IAVIFile>* pfile);

 private:
  void* m_hModule = nullptr;
  LPFNGETCLASSOBJECT m_pfnGetClassObject = nullptr;
  LPFNCANUNLOADNOW m_pfnCanUnloadNow = nullptr;
  std::string m_strPath;
};

// "AVIERR_BADFORMAT", or the value in hex for a code without a name.
std::string ResultName(HRESULT hr);
// What the code means in this system ("content or format that cannot be read or written").
std::string ResultMeaning(HRESULT hr);
// "AVIERR_BADFORMAT: content or format that cannot be read or written".
std::string DescribeResult(HRESULT hr);
