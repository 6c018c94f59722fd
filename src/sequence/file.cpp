// The IAVIFile methods after Open: the file record, its one stream, and the
// chunk and save methods a frame sequence does not have.
#include <cstring>

#include "formats/formats.h"
#include "sequence/avifile.h"
#include "sequence/sequencetime.h"
#include "sequence/record.h"

HRESULT CAVIFile::CF::Info(AVIFILEINFO* pfi, LONG lSize) {
  CopyRecordOut(pfi, &pAVIFile->finfo, sizeof(AVIFILEINFO), lSize);
  return AVIERR_OK;
}

HRESULT CAVIFile::CF::GetStream(PAVISTREAM* ppStream, DWORD fccType, LONG lParam) {
  if (!pAVIFile->fHasStream || lParam != 0 || (fccType != 0 && fccType != streamtypeVIDEO)) return AVIERR_NOSTREAM;
  AddRef();
  *ppStream = &pAVIFile->m_AVIStream;
  return AVIERR_OK;
}

HRESULT CAVIFile::CF::CreateStream(PAVISTREAM* ppStream, AVISTREAMINFO* psi) {
  if (pAVIFile->fHasStream) return AVIERR_UNSUPPORTED;
  // A sequence created for writing whose name no writer takes is refused
  // here, where a host asks, rather than at every Write: the answer is the
  // dispatch's own (ChooseWriter), so a host keeps no copy of it.
  const UINT uMode = pAVIFile->uMode;
  if ((uMode & OF_CREATE) && (uMode & (OF_WRITE | OF_READWRITE)) && ChooseWriter(pAVIFile->szTemplate) == nullptr)
    return AVIERR_BADFORMAT;
  std::memcpy(&pAVIFile->sinfo, psi, sizeof(AVISTREAMINFO));
  pAVIFile->sinfo.dwLength = 0;
  // A rate other than the default is the sequence's own: its sidecar will say so.
  const AVISTREAMINFO& si = pAVIFile->sinfo;
  pAVIFile->dwRateSource = IsDefaultRate(si.dwRate, si.dwScale) ? PICTRAIN_RATE_DEFAULT : PICTRAIN_RATE_STREAM;
  *ppStream = &pAVIFile->m_AVIStream;
  pAVIFile->fHasStream = 1;
  AddRef();
  return AVIERR_OK;
}

HRESULT CAVIFile::CF::Save(LPCSTR, AVICOMPRESSOPTIONS*, AVISAVECALLBACK) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFile::CF::WriteData(DWORD, LPVOID, LONG) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFile::CF::ReadData(DWORD, LPVOID, LONG*) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFile::CF::EndRecord() { return AVIERR_OK; }
HRESULT CAVIFile::CF::Reserved1() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFile::CF::Reserved2() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFile::CF::Reserved3() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFile::CF::Reserved4() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFile::CF::Reserved5() { return AVIERR_UNSUPPORTED; }
