// The object's own face: frame descriptions (from the cached frame, a read
// through the cache, or the header alone), the last failure's reason and
// the sequence's time.
#include <cstring>

#include "sequence/frameio.h"
#include "sequence/naming.h"
#include "sequence/record.h"
#include "sequence/sequencetime.h"

namespace {

// Copies the zero-terminated szFrom into cch characters at szTo, cut to fit.
void CopyString(LPSTR szTo, std::size_t cch, LPCSTR szFrom) {
  if (cch == 0) return;
  std::size_t cchFrom = std::strlen(szFrom);
  if (cchFrom >= cch) cchFrom = cch - 1;
  std::memcpy(szTo, szFrom, cchFrom);
  szTo[cchFrom] = '\0';
}

// The description of the frame held in *pfr, as far as its reader set it.
void DescribeBuffers(const CFrameBuffers* pfr, PICTRAINFRAMEINFO* pinfo) {
  const FRAMEFILEDESC& desc = pfr->desc;
  pinfo->fccFormat = desc.fccFormat;
  pinfo->dwCompression = desc.dwCompression;
  pinfo->wFileBitCount = desc.wFileBitCount;
  CopyString(pinfo->szFormat, sizeof(pinfo->szFormat), desc.szFormat);
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  if (pbi == nullptr || pfr->cbFormat < sizeof(BITMAPINFOHEADER)) return;
  pinfo->wBitCount = pbi->biBitCount;
  pinfo->lWidth = pbi->biWidth;
  pinfo->lHeight = pbi->biHeight;
}

// The format out to the caller, as IAVIStream::ReadFormat hands it.
void CopyFormatOut(const CFrameBuffers* pfr, LPVOID lpFormat, LONG* lpcbFormat) {
  if (lpcbFormat == nullptr) return;
  if (lpFormat != nullptr && *lpcbFormat > 0) {
    const DWORD cb = pfr->cbFormat < static_cast<DWORD>(*lpcbFormat) ? pfr->cbFormat : static_cast<DWORD>(*lpcbFormat);
    hmemcpy(lpFormat, pfr->lpFormat, static_cast<LONG>(cb));
  }
  *lpcbFormat = static_cast<LONG>(pfr->cbFormat);
}

}  // namespace

HRESULT CAVIFile::CP::DescribeFrame(LONG lPos, DWORD dwFlags, PICTRAINFRAMEINFO* pInfo, LPVOID lpFormat,
                                    LONG* lpcbFormat) {
  CAVIFile* pfile = pAVIFile;
  if (pInfo == nullptr && lpcbFormat == nullptr) return AVIERR_BADPARAM;
  if (pInfo != nullptr && pInfo->cbSize < offsetof(PICTRAINFRAMEINFO, szFormat)) return AVIERR_BADPARAM;
  if (lpFormat != nullptr && lpcbFormat == nullptr) return AVIERR_BADPARAM;
  if (dwFlags & ~PICTRAIN_DF_HEADER) return AVIERR_BADPARAM;

  // Filled whole, in the caller's record when it holds all of it (as a
  // host's does; no copy then), else in one of our own handed out as far
  // as the caller's reaches.
  static_assert(sizeof(PICTRAINFRAMEINFO) < 8192, "the description is built on the stack");
  PICTRAINFRAMEINFO infoOwn;
  const bool fWhole = pInfo != nullptr && pInfo->cbSize >= sizeof(PICTRAINFRAMEINFO);
  PICTRAINFRAMEINFO& info = fWhole ? *pInfo : infoOwn;
  const DWORD cbSize = pInfo != nullptr ? pInfo->cbSize : 0;
  std::memset(&info, 0, sizeof(info));
  info.cbSize = cbSize;
  const DWORD dwNumber = static_cast<DWORD>(pfile->lFirstNumber) + static_cast<DWORD>(lPos);
  info.lNumber = static_cast<LONG>(dwNumber);
  if (MakeFrameName(pfile, dwNumber, info.szFile, sizeof(info.szFile)) != AVIERR_OK) info.szFile[0] = '\0';

  // The cached frame answers either way; the header alone is read into
  // the object's probe buffers, so the cache stays as it was. A position
  // the sequence fills for a missing file is what a read makes of it.
  HRESULT hr;
  bool fFreeProbe = false;
  const CFrameBuffers* pfrFrom = pfile;
  if ((dwFlags & PICTRAIN_DF_HEADER) && lPos != pfile->lCurFrame && !IsMissingPosition(pfile, lPos)) {
    // The blocks are kept; what they held is not.
    CFrameBuffers* pfrProbe = &pfile->frProbe;
    pfrProbe->cbFormat = 0;
    pfrProbe->cbData = 0;
    hr = ProbeFrame(pfile, lPos, pfrProbe);
    pfrFrom = pfrProbe;
    // A failed description leaves nothing held (after it is described).
    fFreeProbe = hr != AVIERR_OK;
  } else {
    hr = ReadFrame(pfile, lPos);
  }
  // A refused file is still described as far as its reader got.
  DescribeBuffers(pfrFrom, &info);
  if (hr != AVIERR_OK) {
    info.wBitCount = 0;
    info.lWidth = 0;
    info.lHeight = 0;
    info.hrLast = hr;
    CopyString(info.szReason, sizeof(info.szReason), pfile->szLastReason);
  } else {
    CopyFormatOut(pfrFrom, lpFormat, lpcbFormat);
  }
  if (fFreeProbe) FreeFrameBuffers(&pfile->frProbe);
  if (pInfo != nullptr && !fWhole) CopyRecordOut(pInfo, &info, sizeof(info), static_cast<LONG>(pInfo->cbSize));
  return hr;
}

HRESULT CAVIFile::CP::GetLastReason(HRESULT* phr, LONG* plPos, LPSTR szReason, LONG cchReason) {
  const CAVIFile* pfile = pAVIFile;
  if (cchReason < 0 || (szReason == nullptr && cchReason != 0)) return AVIERR_BADPARAM;
  const bool fFailed = FAILED(pfile->hrLast);
  if (phr != nullptr) *phr = fFailed ? pfile->hrLast : S_OK;
  if (plPos != nullptr) *plPos = fFailed ? pfile->lLastPos : -1;
  if (szReason != nullptr) CopyString(szReason, static_cast<std::size_t>(cchReason), fFailed ? pfile->szLastReason : "");
  return fFailed ? S_OK : S_FALSE;
}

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
HRESULT CAVIFile::CP::ListedAfterEnd(DWORD* pdwNumber) {
  if (pdwNumber == nullptr) return AVIERR_BADPARAM;
  const CAVIFile* pfile = pAVIFile;
  *pdwNumber = 0;
  if (!pfile->fEndListed) return AVIERR_UNSUPPORTED;
  if (!pfile->fAfterEnd) return S_FALSE;
  *pdwNumber = pfile->dwAfterEnd;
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
