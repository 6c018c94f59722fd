// The object's own face, for a name to be written: the writer the name
// chooses and whether it takes a format, answered by the dispatch's own
// rules (ChooseFrameWriter, CheckFrameWriter), which a write then applies
// again. Nothing of the object is used, so a host may ask any object, even
// one fresh from the class factory.
#include <cstring>

#include "formats/formats.h"
#include "sequence/avifile.h"
#include "sequence/record.h"

namespace {

// Copies the zero-terminated szFrom into a field of cch characters, cut to fit.
template <std::size_t cch>
void CopyField(char (&szTo)[cch], LPCSTR szFrom) {
  std::size_t cchFrom = std::strlen(szFrom);
  if (cchFrom >= cch) cchFrom = cch - 1;
  std::memcpy(szTo, szFrom, cchFrom);
  szTo[cchFrom] = '\0';
}

// The answer for szName, the format check's with a format, into *pInfo as
// far as the caller's record reaches. The reason is this thread's, left by
// the rule that refused; the object's own last failure stays as it was.
HRESULT Answer(LPCSTR szName, const CFrameBuffers* pfr, PICTRAINWRITERINFO* pInfo) {
  ClearFailReason();
  PICTRAINWRITERINFO info{};
  const FRAMEWRITERDESC* pwriter = nullptr;
  HRESULT hr = ChooseFrameWriter(szName, &pwriter);
  if (hr == AVIERR_OK) {
    info.fccFormat = pwriter->fccFormat;
    CopyField(info.szFormat, pwriter->szFormat);
    CopyField(info.szExtension, pwriter->szExtension);
    for (char* pch = info.szExtension; *pch != '\0'; pch++)
      if (*pch >= 'A' && *pch <= 'Z') *pch = static_cast<char>(*pch - 'A' + 'a');
    if (pfr != nullptr) hr = CheckFrameWriter(szName, pfr);
  }
  if (hr != AVIERR_OK) CopyField(info.szReason, FailReason());
  if (pInfo != nullptr) {
    info.cbSize = pInfo->cbSize;
    CopyRecordOut(pInfo, &info, sizeof(info), static_cast<LONG>(pInfo->cbSize));
  }
  return hr;
}

}  // namespace

HRESULT CAVIFile::CP::GetFrameWriter(LPCSTR szName, PICTRAINWRITERINFO* pInfo) {
  if (szName == nullptr || pInfo == nullptr || pInfo->cbSize < offsetof(PICTRAINWRITERINFO, szFormat))
    return AVIERR_BADPARAM;
  return Answer(szName, nullptr, pInfo);
}

HRESULT CAVIFile::CP::CheckFrameWriter(LPCSTR szName, LPCVOID lpFormat, LONG cbFormat, PICTRAINWRITERINFO* pInfo) {
  if (szName == nullptr || lpFormat == nullptr || cbFormat < 0) return AVIERR_BADPARAM;
  if (pInfo != nullptr && pInfo->cbSize < offsetof(PICTRAINWRITERINFO, szFormat)) return AVIERR_BADPARAM;
  // The caller's format, seen as the frame buffers a writer is given; the
  // checks only read it.
  CFrameBuffers fr;
  InitFrameBuffers(&fr);
  fr.lpFormat = const_cast<LPVOID>(lpFormat);
  fr.cbFormat = static_cast<DWORD>(cbFormat);
  fr.cbFormatBuffer = static_cast<DWORD>(cbFormat);
  return Answer(szName, &fr, pInfo);
}
