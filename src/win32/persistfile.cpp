// IPersistFile: how the 32-bit host opens a handler object. Load does what
// IAVIFile::Open does, with the host's UTF-16 name as UTF-8. Frames are
// written as they come, so there is never anything left to save.
#include <cstring>

#include "win32/object.h"
#include "win32/taskmem.h"
#include "win32/utf.h"

namespace {
// What GetCurFile offers before any Load: the names a sequence starts with.
constexpr WCHAR kwszDefaultPrompt[] = u"*.bmp;*.dib;*.pcx;*.gif;*.tif";

// A copy of wsz in task memory for the caller to free.
HRESULT CopyToTaskMem(const WCHAR* wsz, LPOLESTR* ppsz) {
  const std::size_t cb = (static_cast<std::size_t>(WideLength(wsz)) + 1) * sizeof(WCHAR);
  auto* pwsz = static_cast<LPOLESTR>(TaskMemAlloc(cb));
  if (pwsz == nullptr) return E_OUTOFMEMORY_W32;
  std::memcpy(pwsz, wsz, cb);
  *ppsz = pwsz;
  return S_OK;
}
}  // namespace

HRESULT CAVIFileW32::CP::GetClassID(CLSID* pClassID) {
  if (pClassID == nullptr) return E_POINTER;
  *pClassID = CLSID_SequenceHandler;
  return S_OK;
}

HRESULT CAVIFileW32::CP::IsDirty() { return S_FALSE; }

HRESULT CAVIFileW32::CP::Load(LPCOLESTR pszFileName, DWORD dwMode) {
  if (pszFileName == nullptr) return AVIERR_BADPARAM;
  // The name is kept as given, for GetCurFile, when it fits; a longer one
  // cannot be opened either (its UTF-8 form is at least as long).
  char szFile[MAX_PATH_NAME];
  const int cch = WideLength(pszFileName);
  if (cch >= MAX_PATH_NAME || !NameToUTF8(pszFileName, szFile, MAX_PATH_NAME)) return AVIERR_FILEOPEN;
  std::memcpy(pObject->szCurFile, pszFileName, (static_cast<std::size_t>(cch) + 1) * sizeof(WCHAR));
  // Every open mode the host passes (OF_READ, OF_WRITE, OF_CREATE, the share
  // bits) lies in the low 16 bits.
  return pObject->pAVIFile->m_AVIFile.Open(szFile, static_cast<UINT>(dwMode & 0xFFFF));
}

HRESULT CAVIFileW32::CP::Save(LPCOLESTR, WINBOOL) { return S_OK; }

HRESULT CAVIFileW32::CP::SaveCompleted(LPCOLESTR) { return S_OK; }

HRESULT CAVIFileW32::CP::GetCurFile(LPOLESTR* ppszFileName) {
  if (ppszFileName == nullptr) return E_POINTER;
  *ppszFileName = nullptr;
  if (pObject->szCurFile[0] == 0) {
    HRESULT hr = CopyToTaskMem(kwszDefaultPrompt, ppszFileName);
    return FAILED(hr) ? hr : S_FALSE;
  }
  return CopyToTaskMem(pObject->szCurFile, ppszFileName);
}
