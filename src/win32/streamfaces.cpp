// IAVIStream in the Win32 slot order and IAVIStreaming, over the handler object's 16-bit faces.
#include "sequence/record.h"
#include "win32/object.h"
#include "win32/records.h"

// The 16-bit Create takes 32-bit parameters; it uses neither.
HRESULT CAVIFileW32::CS::Create(LPARAM lParam1, LPARAM lParam2) {
  // LPARAM is as wide as a pointer, so in a 64-bit build the casts drop the upper 32 bits.
  return ResultW32(pObject->pAVIFile->m_AVIStream.Create(static_cast<LONG>(lParam1), static_cast<LONG>(lParam2)));
}

HRESULT CAVIFileW32::CS::Info(AVISTREAMINFOW* psi, LONG lSize) {
  CAVIFile* pfile = pObject->pAVIFile;
  AVISTREAMINFO si;
  // The handler fills a local record of its own form, and the host's memory is written only after
  // this has succeeded.
  HRESULT hr = pfile->m_AVIStream.Info(&si, sizeof(si));
  if (hr != AVIERR_OK) return ResultW32(hr);
  AVISTREAMINFOW siw;
  // The 16-bit rcFrame cannot hold a large frame's edges, so the full width and height come from
  // the file record.
  StreamInfoToW(si, pfile->finfo.dwWidth, pfile->finfo.dwHeight, &siw);
  CopyRecordOut(psi, &siw, sizeof(siw), lSize);
  return AVIERR_OK;
}

// The return value is a sample position and not a result code, so it must not go through
// ResultW32.
LONG CAVIFileW32::CS::FindSample(LONG lPos, LONG lFlags) {
  return pObject->pAVIFile->m_AVIStream.FindSample(lPos, lFlags);
}

HRESULT CAVIFileW32::CS::ReadFormat(LONG lPos, LPVOID lpFormat, LONG* lpcbFormat) {
  // Format data has the same bytes on both faces. The host's buffer and its size pointer go
  // straight to the handler, and only the result is translated.
  return ResultW32(pObject->pAVIFile->m_AVIStream.ReadFormat(lPos, lpFormat, lpcbFormat));
}

HRESULT CAVIFileW32::CS::SetFormat(LONG lPos, LPVOID lpFormat, LONG cbFormat) {
  return ResultW32(pObject->pAVIFile->m_AVIStream.SetFormat(lPos, lpFormat, cbFormat));
}

HRESULT CAVIFileW32::CS::Read(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, LONG* plBytes,
                              LONG* plSamples) {
  // Both counts are written by the handler through the host's own pointers, so nothing needs
  // copying back after the call.
  return ResultW32(pObject->pAVIFile->m_AVIStream.Read(lStart, lSamples, lpBuffer, cbBuffer, plBytes, plSamples));
}

HRESULT CAVIFileW32::CS::Write(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, DWORD dwFlags,
                               LONG* plSampWritten, LONG* plBytesWritten) {
  // Samples written come before bytes written in both signatures. The two pointers have the same
  // type, so the compiler would not notice a swap.
  return ResultW32(pObject->pAVIFile->m_AVIStream.Write(lStart, lSamples, lpBuffer, cbBuffer, dwFlags, plSampWritten,
                                              plBytesWritten));
}

HRESULT CAVIFileW32::CS::Delete(LONG lStart, LONG lSamples) {
  return ResultW32(pObject->pAVIFile->m_AVIStream.Delete(lStart, lSamples));
}

HRESULT CAVIFileW32::CS::ReadData(DWORD fcc, LPVOID lp, LONG* lpcb) {
  // The chunk's bytes pass through unconverted, so any text inside stays in the encoding the
  // handler holds.
  return ResultW32(pObject->pAVIFile->m_AVIStream.ReadData(fcc, lp, lpcb));
}

HRESULT CAVIFileW32::CS::WriteData(DWORD fcc, LPVOID lp, LONG cb) {
  return ResultW32(pObject->pAVIFile->m_AVIStream.WriteData(fcc, lp, cb));
}

// The stream record follows from the frames; a host cannot set it.
HRESULT CAVIFileW32::CS::SetInfo(AVISTREAMINFOW*, LONG) { return AVIERR_UNSUPPORTED; }

HRESULT CAVIFileW32::CSt::Begin(LONG lStart, LONG lEnd, LONG lRate) {
  return ResultW32(pObject->pAVIFile->m_AVIStreaming.Begin(lStart, lEnd, lRate));
}

HRESULT CAVIFileW32::CSt::End() { return ResultW32(pObject->pAVIFile->m_AVIStreaming.End()); }
