// A handler object made through the class factory, with frame files in a
// temporary directory.
#pragma once

#include <string>

#include "server/server.h"
#include "support/testsupport.h"

class SequenceTest : public PlatformTest {
 protected:
  void TearDown() override {
    Close();
    PlatformTest::TearDown();
  }
  // A new object; its IAVIFile face is m_pfile.
  void Create() {
    Close();
    LPVOID pv = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_SequenceHandler, IID_IClassFactory, &pv), S_OK);
    auto* pcf = static_cast<IClassFactory*>(pv);
    ASSERT_EQ(pcf->CreateInstance(nullptr, IID_IAVIFile, &pv), S_OK);
    pcf->Release();
    m_pfile = static_cast<IAVIFile*>(pv);
  }
  HRESULT Open(const std::string& name, UINT mode = OF_READ) {
    Create();
    return m_pfile->Open(name.c_str(), mode);
  }
  // Open as a host does, each step's failure returned rather than asserted
  // (for fault walks); m_pfile is the object once it was made.
  HRESULT TryOpen(const std::string& name, UINT mode = OF_READ) {
    Close();
    LPVOID pv = nullptr;
    HRESULT hr = DllGetClassObject(CLSID_SequenceHandler, IID_IClassFactory, &pv);
    if (hr != S_OK) return hr;
    auto* pcf = static_cast<IClassFactory*>(pv);
    hr = pcf->CreateInstance(nullptr, IID_IAVIFile, &pv);
    pcf->Release();
    if (hr != S_OK) return hr;
    m_pfile = static_cast<IAVIFile*>(pv);
    return m_pfile->Open(name.c_str(), mode);
  }
  IAVIStream* Stream() { return &Object()->m_AVIStream; }
  CAVIFile* Object() { return static_cast<CAVIFile::CF*>(m_pfile)->pAVIFile; }
  void Close() {
    if (m_pfile) m_pfile->Release();
    m_pfile = nullptr;
  }
  // An 8-bit grey frame w x h whose pixels are all `value`.
  void WriteGreyFrame(const std::string& path, LONG w, LONG h, BYTE value) {
    std::vector<RGBQUAD> grey(256);
    for (int i = 0; i < 256; i++) grey[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
    std::vector<Bytes> rows(static_cast<size_t>(h), Bytes(static_cast<size_t>(w), value));
    WriteBytes(path, MakeBMPFile(w, h, 8, grey, PadRowsBottomUp(rows)));
  }

  TempDir m_dir;
  IAVIFile* m_pfile = nullptr;
};
