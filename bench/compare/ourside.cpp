// The module as a host drives it.
#include "ourside.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {
// Releases a COM face when it goes.
template <typename T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p != nullptr) p->Release();
  }
};
}  // namespace

OurModule::~OurModule() {
  if (m_pfactory != nullptr) m_pfactory->Release();
}

bool OurModule::Load(const std::string& strPath, std::string* pstrError) {
  m_hModule = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_hModule == nullptr) {
    *pstrError = dlerror();
    return false;
  }
  auto pfn = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(m_hModule, kszDllGetClassObject));
  if (pfn == nullptr) {
    *pstrError = strPath + ": no " + kszDllGetClassObject;
    return false;
  }
  HRESULT hr = pfn(CLSID_SequenceHandler, IID_IClassFactory, reinterpret_cast<LPVOID*>(&m_pfactory));
  if (FAILED(hr)) {
    *pstrError = "no class factory: " + ResultName(hr);
    return false;
  }
  return true;
}

HRESULT OurModule::ReadFrame(const std::string& strFile, std::vector<std::uint8_t>* pformat,
                             std::vector<std::uint8_t>* pbits) {
  Held<IAVIFile> file;
  HRESULT hr = m_pfactory->CreateInstance(nullptr, IID_IAVIFile, reinterpret_cast<LPVOID*>(&file.p));
  if (FAILED(hr)) return hr;
  hr = file.p->Open(strFile.c_str(), OF_READ);
  if (FAILED(hr)) return hr;
  Held<IAVIStream> stream;
  hr = file.p->GetStream(&stream.p, streamtypeVIDEO, 0);
  if (FAILED(hr)) return hr;
  LONG cbFormat = 0;
  hr = stream.p->ReadFormat(0, nullptr, &cbFormat);
  if (FAILED(hr)) return hr;
  if (pformat->size() < static_cast<std::size_t>(cbFormat)) pformat->resize(static_cast<std::size_t>(cbFormat));
  hr = stream.p->ReadFormat(0, pformat->data(), &cbFormat);
  if (FAILED(hr)) return hr;
  pformat->resize(static_cast<std::size_t>(cbFormat));
  LONG cbBits = 0, cSamples = 0;
  hr = stream.p->Read(0, 1, nullptr, 0, &cbBits, &cSamples);
  if (FAILED(hr)) return hr;
  if (pbits->size() < static_cast<std::size_t>(cbBits)) pbits->resize(static_cast<std::size_t>(cbBits));
  hr = stream.p->Read(0, 1, pbits->data(), static_cast<LONG>(pbits->size()), &cbBits, &cSamples);
  if (FAILED(hr)) return hr;
  pbits->resize(static_cast<std::size_t>(cbBits));
  return AVIERR_OK;
}

HRESULT OurModule::WriteFrame(const std::string& strFile, const std::vector<std::uint8_t>& format,
                              const std::vector<std::uint8_t>& bits) {
  Held<IAVIFile> file;
  HRESULT hr = m_pfactory->CreateInstance(nullptr, IID_IAVIFile, reinterpret_cast<LPVOID*>(&file.p));
  if (FAILED(hr)) return hr;
  hr = file.p->Open(strFile.c_str(), OF_CREATE | OF_WRITE);
  if (FAILED(hr)) return hr;
  AVISTREAMINFO si;
  std::memset(&si, 0, sizeof(si));
  si.fccType = streamtypeVIDEO;
  si.dwScale = 1;
  si.dwRate = 15;
  Held<IAVIStream> stream;
  hr = file.p->CreateStream(&stream.p, &si);
  if (FAILED(hr)) return hr;
  hr = stream.p->SetFormat(0, const_cast<std::uint8_t*>(format.data()), static_cast<LONG>(format.size()));
  if (FAILED(hr)) return hr;
  LONG cSamples = 0, cb = 0;
  return stream.p->Write(0, 1, const_cast<std::uint8_t*>(bits.data()), static_cast<LONG>(bits.size()),
                         AVIIF_KEYFRAME, &cSamples, &cb);
}

std::string ResultName(HRESULT hr) {
  struct Name {
    HRESULT hr;
    const char* sz;
  };
  static constexpr Name rg[] = {
      {AVIERR_OK, "AVIERR_OK"},           {AVIERR_UNSUPPORTED, "AVIERR_UNSUPPORTED"},
      {AVIERR_BADFORMAT, "AVIERR_BADFORMAT"}, {AVIERR_MEMORY, "AVIERR_MEMORY"},
      {AVIERR_FILEREAD, "AVIERR_FILEREAD"}, {AVIERR_FILEWRITE, "AVIERR_FILEWRITE"},
      {AVIERR_FILEOPEN, "AVIERR_FILEOPEN"}, {AVIERR_BADPARAM, "AVIERR_BADPARAM"},
  };
  for (const Name& n : rg)
    if (n.hr == hr) return n.sz;
  char sz[16];
  std::snprintf(sz, sizeof(sz), "0x%08X", static_cast<unsigned>(hr));
  return sz;
}
