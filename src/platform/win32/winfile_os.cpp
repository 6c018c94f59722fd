// The Win32 file calls. This file includes the platform's <windows.h> and
// none of our platform's headers.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "platform/win32/winfile.h"

namespace winfile {

namespace {

// Room for any frame name the handler builds (its longest path, 4,096
// bytes, and a temporary suffix), and the prefix of a long path.
constexpr int kcchWide = 4096 + 64 + 4;

// A UTF-16 name of szName: false for a name that is not UTF-8 or too long.
// An absolute name longer than the old path limit gets the "\\?\" prefix,
// which lifts the limit (and with it the turning of '/' into '\', done
// here).
bool WideName(const char* szName, wchar_t* wsz) {
  wchar_t* pwsz = wsz + 4;
  int cch = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, szName, -1, pwsz, kcchWide - 4);
  if (cch <= 0) return false;
  const bool fDrive = cch > 3 && ((pwsz[0] >= L'A' && pwsz[0] <= L'Z') || (pwsz[0] >= L'a' && pwsz[0] <= L'z')) &&
                      pwsz[1] == L':' && (pwsz[2] == L'\\' || pwsz[2] == L'/');
  if (cch - 1 < MAX_PATH || !fDrive) {
    for (int i = 0; i < cch; i++) wsz[i] = pwsz[i];
    return true;
  }
  for (int i = 0; i < cch; i++)
    if (pwsz[i] == L'/') pwsz[i] = L'\\';
  wsz[0] = L'\\', wsz[1] = L'\\', wsz[2] = L'?', wsz[3] = L'\\';
  return true;
}

HANDLE Handle(HANDLEVALUE h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

HANDLEVALUE Open(const char* szName, ACCESS access, CREATION creation) {
  wchar_t wsz[kcchWide];
  if (!WideName(szName, wsz)) return kNone;
  DWORD dwAccess = access == kRead ? GENERIC_READ : access == kWrite ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
  DWORD dwCreation = creation == kCreateNew ? CREATE_NEW : creation == kCreateAlways ? CREATE_ALWAYS : OPEN_EXISTING;
  // Others may read, write, rename and delete meanwhile, as on Linux: the
  // platform's share bits are accepted and have no effect.
  HANDLE h = CreateFileW(wsz, dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, dwCreation,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kNone;
  // A device (NUL, CON, a pipe) opens too, but is no frame.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return kNone;
  }
  return reinterpret_cast<HANDLEVALUE>(h);
}

std::int32_t Read(HANDLEVALUE h, void* pv, std::int32_t cb) {
  DWORD n = 0;
  if (!ReadFile(Handle(h), pv, static_cast<DWORD>(cb), &n, nullptr)) return -1;
  return static_cast<std::int32_t>(n);
}

std::int32_t Write(HANDLEVALUE h, const void* pv, std::int32_t cb) {
  const BYTE* pb = static_cast<const BYTE*>(pv);
  std::int32_t cbDone = 0;
  while (cbDone < cb) {
    DWORD n = 0;
    if (!WriteFile(Handle(h), pb + cbDone, static_cast<DWORD>(cb - cbDone), &n, nullptr) || n == 0) break;
    cbDone += static_cast<std::int32_t>(n);
  }
  return cbDone == 0 && cb != 0 ? -1 : cbDone;
}

std::int32_t Seek(HANDLEVALUE h, std::int32_t lOffset) {
  if (lOffset < 0) return -1;
  LARGE_INTEGER li;
  li.QuadPart = lOffset;
  LARGE_INTEGER liNew;
  if (!SetFilePointerEx(Handle(h), li, &liNew, FILE_BEGIN) || liNew.QuadPart != lOffset) return -1;
  return lOffset;
}

std::int32_t Size(HANDLEVALUE h) {
  LARGE_INTEGER li;
  if (!GetFileSizeEx(Handle(h), &li)) return -1;
  return li.QuadPart > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(li.QuadPart);
}

bool Flush(HANDLEVALUE h) { return FlushFileBuffers(Handle(h)) != 0; }

bool Close(HANDLEVALUE h) { return CloseHandle(Handle(h)) != 0; }

bool Rename(const char* szOld, const char* szNew) {
  wchar_t wszOld[kcchWide];
  wchar_t wszNew[kcchWide];
  if (!WideName(szOld, wszOld) || !WideName(szNew, wszNew)) return false;
  return MoveFileExW(wszOld, wszNew, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool Delete(const char* szName) {
  wchar_t wsz[kcchWide];
  return WideName(szName, wsz) && DeleteFileW(wsz) != 0;
}

bool NameKind(const char* szName, KIND* pkind, bool* pfReadOnly) {
  *pkind = kNoName;
  *pfReadOnly = false;
  wchar_t wsz[kcchWide];
  if (!WideName(szName, wsz)) return false;
  DWORD dw = GetFileAttributesW(wsz);
  if (dw == INVALID_FILE_ATTRIBUTES) {
    DWORD dwError = GetLastError();
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
  }
  if (dw & FILE_ATTRIBUTE_REPARSE_POINT) *pkind = kLink;
  else if (dw & FILE_ATTRIBUTE_DIRECTORY) *pkind = kDirectory;
  else if (dw & FILE_ATTRIBUTE_DEVICE) *pkind = kOther;
  else *pkind = kFile;
  *pfReadOnly = *pkind == kFile && (dw & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

bool CanRead(const char* szName) {
  wchar_t wsz[kcchWide];
  if (!WideName(szName, wsz)) return false;
  // A missing name or a folder is told by its attributes alone; anything
  // else is opened, as the system alone knows who may read it.
  DWORD dw = GetFileAttributesW(wsz);
  if (dw == INVALID_FILE_ATTRIBUTES || (dw & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) return false;
  HANDLEVALUE h = Open(szName, kRead, kOpenExisting);
  if (h == kNone) return false;
  Close(h);
  return true;
}

bool RandomBytes(void* pv, std::uint32_t cb) {
  return BCryptGenRandom(nullptr, static_cast<PUCHAR>(pv), cb, BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

}  // namespace winfile
