// PICTRAIN's own interface in Unicode, over the handler object's face: the
// records built by the handler, their strings turned into UTF-16.
#include "frames/fileio.h"
#include "sequence/record.h"
#include "win32/object.h"
#include "win32/records.h"
#include "win32/utf.h"

HRESULT CAVIFileW32::CQ::DescribeFrame(LONG lPos, DWORD dwFlags, PICTRAINFRAMEINFOW* pInfo, LPVOID lpFormat,
                                       LONG* lpcbFormat) {
  if (pInfo != nullptr && pInfo->cbSize < offsetof(PICTRAINFRAMEINFOW, szFormat)) return AVIERR_BADPARAM;
  // Both records are large: they live in a block, not on the host's stack.
  LPVOID lpv;
  HRESULT hrAlloc = AllocBlock(GMEM_FIXED | GMEM_ZEROINIT, sizeof(PICTRAINFRAMEINFO) + sizeof(PICTRAINFRAMEINFOW), &lpv);
  if (hrAlloc != AVIERR_OK) return hrAlloc;
  BlockGuard block(lpv);
  auto* pinfo = static_cast<PICTRAINFRAMEINFO*>(lpv);
  auto* pinfow = reinterpret_cast<PICTRAINFRAMEINFOW*>(block.bytes() + sizeof(PICTRAINFRAMEINFO));
  pinfo->cbSize = sizeof(PICTRAINFRAMEINFO);
  const HRESULT hr =
      pObject->pAVIFile->m_Pictrain.DescribeFrame(lPos, dwFlags, pInfo != nullptr ? pinfo : nullptr, lpFormat,
                                                  lpcbFormat);
  if (pInfo != nullptr) {
    FrameInfoToW(*pinfo, pinfow);
    pinfow->cbSize = pInfo->cbSize;
    CopyRecordOut(pInfo, pinfow, sizeof(PICTRAINFRAMEINFOW), static_cast<LONG>(pInfo->cbSize));
  }
  return ResultW32(hr);
}

HRESULT CAVIFileW32::CQ::GetLastReason(HRESULT* phr, LONG* plPos, LPOLESTR szReason, LONG cchReason) {
  if (cchReason < 0 || (szReason == nullptr && cchReason != 0)) return AVIERR_BADPARAM;
  char sz[PICTRAIN_CCH_REASON];
  HRESULT hrLast = S_OK;
  const HRESULT hr = pObject->pAVIFile->m_Pictrain.GetLastReason(&hrLast, plPos, sz, sizeof(sz));
  if (FAILED(hr)) return ResultW32(hr);
  if (phr != nullptr) *phr = ResultW32(hrLast);
  if (szReason != nullptr && cchReason > 0) RecordStringToUTF16(sz, sizeof(sz), szReason, static_cast<int>(cchReason));
  return hr;
}

HRESULT CAVIFileW32::CQ::DescribeSequence(PICTRAINSEQUENCEINFOW* pInfo) {
  if (pInfo == nullptr || pInfo->cbSize < sizeof(PICTRAINSEQUENCEINFOW)) return E_INVALIDARG;
  LPVOID lpv;
  const HRESULT hrAlloc = AllocBlock(GMEM_FIXED | GMEM_ZEROINIT, sizeof(PICTRAINSEQUENCEINFO), &lpv);
  if (hrAlloc != AVIERR_OK) return hrAlloc;
  BlockGuard block(lpv);
  auto* pinfo = static_cast<PICTRAINSEQUENCEINFO*>(lpv);
  pinfo->cbSize = sizeof(PICTRAINSEQUENCEINFO);
  const HRESULT hr = pObject->pAVIFile->m_Pictrain.DescribeSequence(pinfo);
  if (FAILED(hr)) return ResultW32(hr);
  SequenceInfoToW(*pinfo, pInfo);
  pInfo->cbSize = sizeof(PICTRAINSEQUENCEINFOW);
  return hr;
}

HRESULT CAVIFileW32::CQ::SetSequence(const PICTRAINSEQUENCEINFOW* pInfo) {
  if (pInfo == nullptr || pInfo->cbSize < sizeof(PICTRAINSEQUENCEINFOW)) return E_INVALIDARG;
  LPVOID lpv;
  const HRESULT hrAlloc = AllocBlock(GMEM_FIXED | GMEM_ZEROINIT, sizeof(PICTRAINSEQUENCEINFO), &lpv);
  if (hrAlloc != AVIERR_OK) return hrAlloc;
  BlockGuard block(lpv);
  auto* pinfo = static_cast<PICTRAINSEQUENCEINFO*>(lpv);
  SequenceInfoFromW(*pInfo, pinfo);
  pinfo->cbSize = sizeof(PICTRAINSEQUENCEINFO);
  return ResultW32(pObject->pAVIFile->m_Pictrain.SetSequence(pinfo));
}
