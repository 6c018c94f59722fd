// Self-registration: DllRegisterServer and DllUnregisterServer, as regsvr32
// and installers call them. The class is registered as an in-process server
// at the DLL's own path, and the frame extensions the host library looks up
// (the first three letters after the last dot: ".tiff" looks up TIF) name
// it. Each bitness's DLL writes its own view of the registry.
//
// Registering leaves an extension that already names another handler's
// class to that handler, so that a register and unregister pair leaves the
// registry as it was; unregistering removes exactly the keys registering
// wrote: the class, and the extensions that name it. The extension keys lie
// where both views of 64-bit Windows see the same keys (the class keys are
// apart): while the other bitness's DLL is still registered, its extensions
// stay.
#include "win32/object.h"
#include "win32/registry.h"

namespace {

// regsvr32 reports this as "the class could not be registered".
constexpr HRESULT SELFREG_E_CLASS_W32 = ResultCode(0x80040201u);

constexpr const char16_t* kwszExtensions[] = {u"BMP", u"DIB", u"PCX", u"GIF", u"TIF"};
constexpr const char16_t kwszExtensionsKey[] = u"AVIFile\\Extensions\\";
constexpr const char16_t kwszClassesKey[] = u"CLSID\\";
constexpr const char16_t kwszServerKey[] = u"\\InprocServer32";
constexpr const char16_t kwszDescription[] = u"PICTRAIN frame sequence handler";
constexpr int kcchKey = 128;
constexpr int kcchClassID = 39;  // {8-4-4-4-12} and the terminator

// A key or value assembled from parts into a fixed buffer, cut never: an
// append that does not fit marks the whole text as failed.
class CText {
 public:
  CText& operator<<(const char16_t* wsz) {
    while (*wsz != 0 && m_cch < kcchKey - 1) m_wsz[m_cch++] = *wsz++;
    if (*wsz != 0) m_fOk = false;
    m_wsz[m_cch] = 0;
    return *this;
  }
  const char16_t* c_str() const { return m_wsz; }
  bool ok() const { return m_fOk; }

 private:
  char16_t m_wsz[kcchKey] = {};
  int m_cch = 0;
  bool m_fOk = true;
};

// The class identifier in the registry's form, {00020006-0000-...}.
void FormatClassID(REFCLSID clsid, char16_t* wsz) {
  constexpr char16_t kwszHex[] = u"0123456789ABCDEF";
  BYTE rgb[16];
  for (int i = 0; i < 4; i++) rgb[i] = static_cast<BYTE>(clsid.Data1 >> (24 - 8 * i));
  rgb[4] = static_cast<BYTE>(clsid.Data2 >> 8), rgb[5] = static_cast<BYTE>(clsid.Data2);
  rgb[6] = static_cast<BYTE>(clsid.Data3 >> 8), rgb[7] = static_cast<BYTE>(clsid.Data3);
  for (int i = 0; i < 8; i++) rgb[8 + i] = clsid.Data4[i];
  int ich = 0;
  wsz[ich++] = u'{';
  for (int i = 0; i < 16; i++) {
    if (i == 4 || i == 6 || i == 8 || i == 10) wsz[ich++] = u'-';
    wsz[ich++] = kwszHex[rgb[i] >> 4];
    wsz[ich++] = kwszHex[rgb[i] & 0xF];
  }
  wsz[ich++] = u'}';
  wsz[ich] = 0;
}

// Class identifiers compare without regard to the case of their hex digits.
bool SameClassID(const char16_t* a, const char16_t* b) {
  auto fold = [](char16_t ch) { return ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - 32) : ch; };
  for (; *a != 0 && *b != 0; a++, b++)
    if (fold(*a) != fold(*b)) return false;
  return *a == *b;
}

// What an extension's key holds: nothing, our class, or another's.
enum class EXTENSION { kFree, kOurs, kOthers };

EXTENSION ExtensionOwner(const CText& key, const char16_t* wszClassID) {
  char16_t wsz[kcchKey];
  if (!RegistryGetDefault(key.c_str(), wsz, kcchKey)) return EXTENSION::kFree;
  return SameClassID(wsz, wszClassID) ? EXTENSION::kOurs : EXTENSION::kOthers;
}

}  // namespace

extern "C" HRESULT STDMETHODCALLTYPE DllRegisterServerW32() {
  char16_t wszPath[MAX_PATH_NAME];
  if (!ModulePath(wszPath, MAX_PATH_NAME)) return SELFREG_E_CLASS_W32;
  char16_t wszClassID[kcchClassID];
  FormatClassID(CLSID_SequenceHandler, wszClassID);

  CText classKey, serverKey;
  classKey << kwszClassesKey << wszClassID;
  serverKey << kwszClassesKey << wszClassID << kwszServerKey;
  if (!classKey.ok() || !serverKey.ok() || !RegistrySetString(classKey.c_str(), nullptr, kwszDescription) ||
      !RegistrySetString(serverKey.c_str(), nullptr, wszPath) ||
      !RegistrySetString(serverKey.c_str(), u"ThreadingModel", u"Apartment"))
    return SELFREG_E_CLASS_W32;
  for (const char16_t* wszExtension : kwszExtensions) {
    CText key;
    key << kwszExtensionsKey << wszExtension;
    if (!key.ok()) return SELFREG_E_CLASS_W32;
    if (ExtensionOwner(key, wszClassID) == EXTENSION::kOthers) continue;
    if (!RegistrySetString(key.c_str(), nullptr, wszClassID)) return SELFREG_E_CLASS_W32;
  }
  return S_OK;
}

extern "C" HRESULT STDMETHODCALLTYPE DllUnregisterServerW32() {
  char16_t wszClassID[kcchClassID];
  FormatClassID(CLSID_SequenceHandler, wszClassID);
  CText classKey, serverKey;
  classKey << kwszClassesKey << wszClassID;
  serverKey << kwszClassesKey << wszClassID << kwszServerKey;
  if (!classKey.ok() || !serverKey.ok() || !RegistryDeleteTree(classKey.c_str())) return SELFREG_E_CLASS_W32;
  if (RegistryOtherViewHasKey(serverKey.c_str())) return S_OK;
  bool fOk = true;
  for (const char16_t* wszExtension : kwszExtensions) {
    CText key;
    key << kwszExtensionsKey << wszExtension;
    if (key.ok() && ExtensionOwner(key, wszClassID) == EXTENSION::kOurs) fOk = RegistryDeleteTree(key.c_str()) && fOk;
  }
  return fOk ? S_OK : SELFREG_E_CLASS_W32;
}
