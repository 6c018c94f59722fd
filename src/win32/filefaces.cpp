// IAVIFile in the Win32 slot order, over the handler object's 16-bit face.
#include "sequence/record.h"
#include "win32/object.h"
#include "win32/records.h"

HRESULT CAVIFileW32::CF::Info(AVIFILEINFOW* pfi, LONG lSize) {
  AVIFILEINFO fi;
  HRESULT hr = pObject->pAVIFile->m_AVIFile.Info(&fi, sizeof(fi));
  if (hr != AVIERR_OK) return ResultW32(hr);
  AVIFILEINFOW fiw;
  FileInfoToW(fi, &fiw);
  CopyRecordOut(pfi, &fiw, sizeof(fiw), lSize);
  return AVIERR_OK;
}

// The handler's stream face took a reference on the controlling unknown,
// which the Win32 stream face shares: that reference goes with it.
HRESULT CAVIFileW32::CF::GetStream(IAVIStreamW32** ppStream, DWORD fccType, LONG lParam) {
  PAVISTREAM ps = nullptr;
  HRESULT hr = pObject->pAVIFile->m_AVIFile.GetStream(&ps, fccType, lParam);
  if (hr != AVIERR_OK) return ResultW32(hr);
  *ppStream = &pObject->m_AVIStream;
  return AVIERR_OK;
}

HRESULT CAVIFileW32::CF::CreateStream(IAVIStreamW32** ppStream, AVISTREAMINFOW* psi) {
  if (psi == nullptr || ppStream == nullptr) return AVIERR_BADPARAM;
  AVISTREAMINFO si;
  StreamInfoFromW(*psi, &si);
  PAVISTREAM ps = nullptr;
  HRESULT hr = pObject->pAVIFile->m_AVIFile.CreateStream(&ps, &si);
  if (hr != AVIERR_OK) return ResultW32(hr);
  *ppStream = &pObject->m_AVIStream;
  return AVIERR_OK;
}

HRESULT CAVIFileW32::CF::WriteData(DWORD ckid, LPVOID lpData, LONG cbData) {
  return ResultW32(pObject->pAVIFile->m_AVIFile.WriteData(ckid, lpData, cbData));
}

HRESULT CAVIFileW32::CF::ReadData(DWORD ckid, LPVOID lpData, LONG* lpcbData) {
  return ResultW32(pObject->pAVIFile->m_AVIFile.ReadData(ckid, lpData, lpcbData));
}

HRESULT CAVIFileW32::CF::EndRecord() { return ResultW32(pObject->pAVIFile->m_AVIFile.EndRecord()); }

// A sequence has its one stream for good.
HRESULT CAVIFileW32::CF::DeleteStream(DWORD, LONG) { return AVIERR_UNSUPPORTED; }
