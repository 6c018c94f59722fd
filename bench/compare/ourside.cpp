// The module as a host drives it.
#include "ourside.h"

#include <cstring>

using pictrain::ComRef;

OurModule::~OurModule() {
  // The body runs before m_module is destroyed, so the factory is released while the module that
  // supplied it is still held. The pointer stays null if Load was never called or failed at its
  // first step.
  if (m_pfactory != nullptr) m_pfactory->Release();
}

bool OurModule::Load(const std::string& strPath, std::string* pstrError) {
  if (!m_module.Load(strPath, pstrError)) return false;
  // The factory arrives holding a reference that this object owns until its destructor runs.
  HRESULT hr = m_module.GetClassObject()(CLSID_SequenceHandler, IID_IClassFactory, reinterpret_cast<LPVOID*>(&m_pfactory));
  if (FAILED(hr)) {
    *pstrError = "no class factory: " + ResultName(hr);
    return false;
  }
  return true;
}

HRESULT OurModule::ReadFrame(const std::string& strFile, std::vector<std::uint8_t>* pformat,
                             std::vector<std::uint8_t>* pbits) {
  ComRef<IAVIFile> file;
  HRESULT hr = m_pfactory->CreateInstance(nullptr, IID_IAVIFile, file.PutVoid());
  if (FAILED(hr)) return hr;
  hr = file->Open(strFile.c_str(), OF_READ);
  if (FAILED(hr)) return hr;
  // Declared after file, so it is destroyed first on every return path.
  ComRef<IAVIStream> stream;
  hr = file->GetStream(stream.Put(), streamtypeVIDEO, 0);
  if (FAILED(hr)) return hr;
  return pictrain::ReadFrame(stream.Get(), 0, pformat, pbits);
}

HRESULT OurModule::WriteFrame(const std::string& strFile, const std::vector<std::uint8_t>& format,
                              const std::vector<std::uint8_t>& bits) {
  ComRef<IAVIFile> file;
  HRESULT hr = m_pfactory->CreateInstance(nullptr, IID_IAVIFile, file.PutVoid());
  if (FAILED(hr)) return hr;
  hr = file->Open(strFile.c_str(), OF_CREATE | OF_WRITE);
  if (FAILED(hr)) return hr;
  AVISTREAMINFO si;
  std::memset(&si, 0, sizeof(si));
  si.fccType = streamtypeVIDEO;
  // dwRate / dwScale is the frame rate: 15 / 1 gives 15 frames a second.
  si.dwScale = 1;
  si.dwRate = 15;
  ComRef<IAVIStream> stream;
  hr = file->CreateStream(stream.Put(), &si);
  if (FAILED(hr)) return hr;
  // The format goes in before the frame, since it describes the bits that Write receives. The cast
  // is there because the interface takes a non-const pointer.
  hr = stream->SetFormat(0, const_cast<std::uint8_t*>(format.data()), static_cast<LONG>(format.size()));
  if (FAILED(hr)) return hr;
  LONG cSamples = 0, cb = 0;
  // One sample at position 0; the two counts are not looked at, only the HRESULT is passed on.
  return stream->Write(0, 1, const_cast<std::uint8_t*>(bits.data()), static_cast<LONG>(bits.size()),
                       AVIIF_KEYFRAME, &cSamples, &cb);
}
