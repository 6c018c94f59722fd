// The registry seam over the platform's registry calls, and the module's
// path from the loader. This file includes the platform's header and none
// of ours but the seam.
#include <windows.h>

#include "win32/registry.h"

namespace {

// The module's own view, whichever the host process would see by default.
constexpr REGSAM kView = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
constexpr REGSAM kOtherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;

const WCHAR* W(const char16_t* wsz) { return reinterpret_cast<const WCHAR*>(wsz); }

// The parent of a key path and the last part's offset (0: a top-level key).
bool SplitKey(const char16_t* wszKey, WCHAR* wszParent, int cch, const WCHAR** ppszLeaf) {
  int ichLast = -1, cchKey = 0;
  for (; wszKey[cchKey] != 0; cchKey++)
    if (wszKey[cchKey] == u'\\') ichLast = cchKey;
  if (ichLast < 0 || ichLast >= cch) return false;
  for (int i = 0; i < ichLast; i++) wszParent[i] = static_cast<WCHAR>(wszKey[i]);
  wszParent[ichLast] = 0;
  *ppszLeaf = W(wszKey) + ichLast + 1;
  return true;
}

}  // namespace

bool RegistrySetString(const char16_t* wszKey, const char16_t* wszName, const char16_t* wszValue) {
  HKEY hk;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, W(wszKey), 0, nullptr, 0, KEY_SET_VALUE | kView, nullptr, &hk, nullptr) !=
      ERROR_SUCCESS)
    return false;
  DWORD cch = 0;
  while (wszValue[cch] != 0) cch++;
  const LONG lResult = RegSetValueExW(hk, wszName ? W(wszName) : nullptr, 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(wszValue), (cch + 1) * sizeof(WCHAR));
  RegCloseKey(hk);
  return lResult == ERROR_SUCCESS;
}

bool RegistryGetDefault(const char16_t* wszKey, char16_t* wszValue, int cch) {
  HKEY hk;
  if (cch <= 0 || RegOpenKeyExW(HKEY_CLASSES_ROOT, W(wszKey), 0, KEY_QUERY_VALUE | kView, &hk) != ERROR_SUCCESS)
    return false;
  DWORD dwType = 0;
  DWORD cb = static_cast<DWORD>(cch - 1) * sizeof(WCHAR);
  const LONG lResult = RegQueryValueExW(hk, nullptr, nullptr, &dwType, reinterpret_cast<BYTE*>(wszValue), &cb);
  RegCloseKey(hk);
  if (lResult != ERROR_SUCCESS || dwType != REG_SZ) return false;
  // A stored string need not end in a terminator: one is put after it.
  wszValue[cb / sizeof(WCHAR)] = 0;
  return true;
}

bool RegistryDeleteTree(const char16_t* wszKey) {
  WCHAR wszParent[512];
  const WCHAR* pszLeaf = nullptr;
  if (!SplitKey(wszKey, wszParent, 512, &pszLeaf)) return false;
  HKEY hk;
  LONG lResult = RegOpenKeyExW(HKEY_CLASSES_ROOT, wszParent, 0,
                               DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | kView, &hk);
  if (lResult == ERROR_FILE_NOT_FOUND) return true;
  if (lResult != ERROR_SUCCESS) return false;
  lResult = RegDeleteTreeW(hk, pszLeaf);
  RegCloseKey(hk);
  return lResult == ERROR_SUCCESS || lResult == ERROR_FILE_NOT_FOUND;
}

bool RegistryOtherViewHasKey(const char16_t* wszKey) {
  HKEY hk;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, W(wszKey), 0, KEY_QUERY_VALUE | kOtherView, &hk) != ERROR_SUCCESS)
    return false;
  RegCloseKey(hk);
  return true;
}

bool ModulePath(char16_t* wszPath, int cch) {
  HMODULE hm = nullptr;
  if (cch <= 0 ||
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ModulePath), &hm))
    return false;
  const DWORD cchPath = GetModuleFileNameW(hm, reinterpret_cast<WCHAR*>(wszPath), static_cast<DWORD>(cch));
  return cchPath > 0 && cchPath < static_cast<DWORD>(cch);
}
