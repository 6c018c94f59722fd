// The object's own face: frame descriptions, the last failure's reason and
// the sequence's time.
#include <cstring>

#include "sequence/avifile.h"

HRESULT CAVIFile::CP::DescribeFrame(LONG, DWORD, PICTRAINFRAMEINFO*, LPVOID, LONG*) { return E_NOTIMPL; }
HRESULT CAVIFile::CP::GetLastReason(HRESULT*, LONG*, LPSTR, LONG) { return E_NOTIMPL; }
HRESULT CAVIFile::CP::DescribeSequence(PICTRAINSEQUENCEINFO* pInfo) {
  if (pInfo == nullptr || pInfo->cbSize < sizeof(PICTRAINSEQUENCEINFO)) return E_INVALIDARG;
  const CAVIFile* pfile = pAVIFile;
  PICTRAINSEQUENCEINFO info{};
  info.cbSize = sizeof(info);
  info.dwRate = pfile->sinfo.dwRate;
  info.dwScale = pfile->sinfo.dwScale;
  info.dwRateSource = pfile->dwRateSource;
  info.dwGaps = pfile->dwGaps;
  info.lFirstNumber = pfile->lFirstNumber;
  info.lLastNumber = pfile->lFirstNumber + static_cast<LONG>(pfile->sinfo.dwLength) - 1;
  info.fSidecar = pfile->fSidecar;
  info.fChecksums = pfile->cChecksums != 0;
  std::memcpy(info.szSidecar, pfile->szSidecar, sizeof(info.szSidecar));
  std::memcpy(info.szSidecarReason, pfile->szSidecarReason, sizeof(info.szSidecarReason));
  std::memcpy(pInfo, &info, sizeof(info));
  return AVIERR_OK;
}
HRESULT CAVIFile::CP::SetSequence(const PICTRAINSEQUENCEINFO* pInfo) {
  if (pInfo == nullptr || pInfo->cbSize < sizeof(PICTRAINSEQUENCEINFO) || pInfo->dwGaps > PICTRAIN_GAPS_BLANK)
    return E_INVALIDARG;
  // Only a sequence being written takes a policy; an opened one has its own.
  if ((pAVIFile->uMode & (OF_WRITE | OF_READWRITE)) == 0) return AVIERR_READONLY;
  pAVIFile->dwGaps = pInfo->dwGaps;
  return AVIERR_OK;
}
