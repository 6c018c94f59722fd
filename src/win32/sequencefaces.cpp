// PICTRAIN's own interface in Unicode, over the handler object's face: the
// records built by the handler, their strings turned into UTF-16.
#include "frames/fileio.h"
#include "sequence/record.h"
#include "win32/object.h"
#include "win32/records.h"
#include "win32/utf.h"

namespace {

// The handler's own sequence record for a call of this face, in a zeroed
// block (the record is large: not on the host's stack), its size set.
HRESULT NewSequenceInfo(BlockGuard* pblock, PICTRAINSEQUENCEINFO** ppinfo) {
  LPVOID lpv;
  // On failure neither output is set, so callers must return before they use the pointer.
  const HRESULT hr = AllocBlock(GMEM_FIXED | GMEM_ZEROINIT, sizeof(PICTRAINSEQUENCEINFO), &lpv);
  if (hr != AVIERR_OK) return hr;
  // The guard holds the block from here on. The pointer handed out is only borrowed and must not
  // be used after the caller's BlockGuard is gone.
  pblock->Reset(lpv);
  *ppinfo = static_cast<PICTRAINSEQUENCEINFO*>(lpv);
  (*ppinfo)->cbSize = sizeof(PICTRAINSEQUENCEINFO);
  return AVIERR_OK;
}

}  // namespace

HRESULT CAVIFileW32::CQ::DescribeFrame(LONG lPos, DWORD dwFlags, PICTRAINFRAMEINFOW* pInfo, LPVOID lpFormat,
                                       LONG* lpcbFormat) {
  // A null pInfo is allowed, for a host that wants only the format. Otherwise cbSize must cover at
  // least the fields before szFormat, so a record that ends short of the strings is still
  // accepted.
  if (pInfo != nullptr && pInfo->cbSize < offsetof(PICTRAINFRAMEINFOW, szFormat)) return AVIERR_BADPARAM;
  // Both records are large: they live in a block, not on the host's stack.
  LPVOID lpv;
  HRESULT hrAlloc = AllocBlock(GMEM_FIXED | GMEM_ZEROINIT, sizeof(PICTRAINFRAMEINFO) + sizeof(PICTRAINFRAMEINFOW), &lpv);
  if (hrAlloc != AVIERR_OK) return hrAlloc;
  BlockGuard block(lpv);
  auto* pinfo = static_cast<PICTRAINFRAMEINFO*>(lpv);
  // The Unicode record follows the handler's record in the same block, so one guard covers both.
  auto* pinfow = reinterpret_cast<PICTRAINFRAMEINFOW*>(block.bytes() + sizeof(PICTRAINFRAMEINFO));
  pinfo->cbSize = sizeof(PICTRAINFRAMEINFO);
  const HRESULT hr =
      pObject->pAVIFile->m_Pictrain.DescribeFrame(lPos, dwFlags, pInfo != nullptr ? pinfo : nullptr, lpFormat,
                                                  lpcbFormat);
  // The handler's result is not tested first: the record is converted and copied out after a
  // failure too, so whatever the handler put in it, such as szReason, still reaches the host.
  if (pInfo != nullptr) {
    FrameInfoToW(*pinfo, pinfow);
    // FrameInfoToW leaves cbSize at the block's zero. The host's value is put back before the
    // record is copied over the host's.
    pinfow->cbSize = pInfo->cbSize;
    CopyRecordOut(pInfo, pinfow, sizeof(PICTRAINFRAMEINFOW), static_cast<LONG>(pInfo->cbSize));
  }
  return ResultW32(hr);
}

HRESULT CAVIFileW32::CQ::GetLastReason(HRESULT* phr, LONG* plPos, LPOLESTR szReason, LONG cchReason) {
  // A null buffer is accepted only with a length of zero, which is how a host asks for the code
  // and position alone.
  if (cchReason < 0 || (szReason == nullptr && cchReason != 0)) return AVIERR_BADPARAM;
  char sz[PICTRAIN_CCH_REASON];
  HRESULT hrLast = S_OK;
  const HRESULT hr = pObject->pAVIFile->m_Pictrain.GetLastReason(&hrLast, plPos, sz, sizeof(sz));
  if (FAILED(hr)) return ResultW32(hr);
  if (phr != nullptr) *phr = ResultW32(hrLast);
  // The length test matters because RecordStringToUTF16 writes a terminator even when told there
  // are zero units. With a length of 1 the host gets just the terminator.
  if (szReason != nullptr && cchReason > 0) RecordStringToUTF16(sz, sizeof(sz), szReason, static_cast<int>(cchReason));
  return hr;
}

HRESULT CAVIFileW32::CQ::DescribeSequence(PICTRAINSEQUENCEINFOW* pInfo) {
  // Unlike DescribeFrame, this needs the full record, because SequenceInfoToW writes all its
  // fields straight into the host's memory.
  if (pInfo == nullptr || pInfo->cbSize < sizeof(PICTRAINSEQUENCEINFOW)) return E_INVALIDARG;
  BlockGuard block;
  PICTRAINSEQUENCEINFO* pinfo;
  const HRESULT hrAlloc = NewSequenceInfo(&block, &pinfo);
  if (hrAlloc != AVIERR_OK) return hrAlloc;
  const HRESULT hr = pObject->pAVIFile->m_Pictrain.DescribeSequence(pinfo);
  // Conversion comes after this test, so a failed call leaves the host's record untouched.
  if (FAILED(hr)) return ResultW32(hr);
  SequenceInfoToW(*pinfo, pInfo);
  // A host that passed a larger cbSize gets back the size of the record that was really filled.
  pInfo->cbSize = sizeof(PICTRAINSEQUENCEINFOW);
  return hr;
}

HRESULT CAVIFileW32::CQ::SetSequence(const PICTRAINSEQUENCEINFOW* pInfo) {
  if (pInfo == nullptr || pInfo->cbSize < sizeof(PICTRAINSEQUENCEINFOW)) return E_INVALIDARG;
  BlockGuard block;
  PICTRAINSEQUENCEINFO* pinfo;
  const HRESULT hrAlloc = NewSequenceInfo(&block, &pinfo);
  if (hrAlloc != AVIERR_OK) return hrAlloc;
  // The cbSize set by NewSequenceInfo survives, as the conversion does not write it. The converted
  // record lasts only until this method returns.
  SequenceInfoFromW(*pInfo, pinfo);
  return ResultW32(pObject->pAVIFile->m_Pictrain.SetSequence(pinfo));
}

namespace {

// The writer query in Unicode: the name to UTF-8 (a name that has none, or
// is longer than any frame name, is asked as the empty name, which no
// writer takes), the answer's strings to UTF-16.
HRESULT AskWriter(CAVIFile* pfile, LPCOLESTR szName, LPCVOID lpFormat, LONG cbFormat, bool fFormat,
                  PICTRAINWRITERINFOW* pInfo) {
  if (szName == nullptr) return AVIERR_BADPARAM;
  if (pInfo != nullptr && pInfo->cbSize < offsetof(PICTRAINWRITERINFOW, szFormat)) return AVIERR_BADPARAM;
  LPVOID lpv;
  // One block holds the UTF-8 name, then the handler's record, then the Unicode one. MAX_PATH_NAME
  // is also the first record's offset, so it must remain a multiple of that record's alignment.
  const HRESULT hrAlloc = AllocBlock(GMEM_FIXED | GMEM_ZEROINIT, MAX_PATH_NAME + sizeof(PICTRAINWRITERINFO) +
                                                                     sizeof(PICTRAINWRITERINFOW), &lpv);
  if (hrAlloc != AVIERR_OK) return hrAlloc;
  BlockGuard block(lpv);
  char* szName8 = static_cast<char*>(lpv);
  auto* pinfo = reinterpret_cast<PICTRAINWRITERINFO*>(block.bytes() + MAX_PATH_NAME);
  auto* pinfow = reinterpret_cast<PICTRAINWRITERINFOW*>(block.bytes() + MAX_PATH_NAME + sizeof(PICTRAINWRITERINFO));
  // NameToUTF8 can fail after writing part of the name without a terminator. Zeroing the first
  // byte discards that part.
  if (WideLength(szName) >= MAX_PATH_NAME || !NameToUTF8(szName, szName8, MAX_PATH_NAME)) szName8[0] = '\0';
  pinfo->cbSize = sizeof(PICTRAINWRITERINFO);
  const HRESULT hr = fFormat ? pfile->m_Pictrain.CheckFrameWriter(szName8, lpFormat, cbFormat, pinfo)
                             : pfile->m_Pictrain.GetFrameWriter(szName8, pinfo);
  // Only a bad parameter returns before the host's record is touched. Other failures go on, so the
  // host also receives the strings that came with the refusal.
  if (hr == AVIERR_BADPARAM) return ResultW32(hr);
  if (pInfo != nullptr) {
    pinfow->cbSize = pInfo->cbSize;
    pinfow->fccFormat = pinfo->fccFormat;
    RecordStringToUTF16(pinfo->szFormat, sizeof(pinfo->szFormat), pinfow->szFormat, 32);
    RecordStringToUTF16(pinfo->szExtension, sizeof(pinfo->szExtension), pinfow->szExtension, 8);
    RecordStringToUTF16(pinfo->szReason, sizeof(pinfo->szReason), pinfow->szReason, PICTRAIN_CCH_REASON);
    CopyRecordOut(pInfo, pinfow, sizeof(PICTRAINWRITERINFOW), static_cast<LONG>(pInfo->cbSize));
  }
  return ResultW32(hr);
}

}  // namespace

HRESULT CAVIFileW32::CQ::GetFrameWriter(LPCOLESTR szName, PICTRAINWRITERINFOW* pInfo) {
  // The record is this query's answer, so it is required here. CheckFrameWriter passes a null on
  // to AskWriter, which then gives the result code alone.
  if (pInfo == nullptr) return AVIERR_BADPARAM;
  return AskWriter(pObject->pAVIFile, szName, nullptr, 0, false, pInfo);
}

HRESULT CAVIFileW32::CQ::CheckFrameWriter(LPCOLESTR szName, LPCVOID lpFormat, LONG cbFormat,
                                          PICTRAINWRITERINFOW* pInfo) {
  return AskWriter(pObject->pAVIFile, szName, lpFormat, cbFormat, true, pInfo);
}

HRESULT CAVIFileW32::CQ::ReadFrameTopDown(LONG lPos, LPVOID lpBuffer, LONG cbBuffer, LONG cbStride) {
  return ResultW32(pObject->pAVIFile->m_Pictrain.ReadFrameTopDown(lPos, lpBuffer, cbBuffer, cbStride));
}

HRESULT CAVIFileW32::CQ::ListedAfterEnd(DWORD* pdwNumber) {
  return ResultW32(pObject->pAVIFile->m_Pictrain.ListedAfterEnd(pdwNumber));
}
