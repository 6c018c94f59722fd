// The registry of the 32-bit platform, as the module's self-registration
// uses it: keys under HKEY_CLASSES_ROOT, always in the view of the module's
// own bitness (a 32-bit DLL on 64-bit Windows reads and writes the 32-bit
// view). A seam of plain types: registry_os.cpp, the only file here that
// sees <windows.h>, implements it. Names are UTF-16, ended by a zero.
#pragma once

// Sets a string value of the key, made with its parents when missing;
// wszName null sets the default value. False when the system refuses.
bool RegistrySetString(const char16_t* wszKey, const char16_t* wszName, const char16_t* wszValue);

// The key's default string value, into cch units with its terminator. False
// when the key or the value is not there, is not a string or does not fit.
bool RegistryGetDefault(const char16_t* wszKey, char16_t* wszValue, int cch);

// Removes the key with everything under it. True when the key is gone
// afterwards, also when it was never there.
bool RegistryDeleteTree(const char16_t* wszKey);

// Whether the key is there in the other bitness's view (on 64-bit Windows;
// on 32-bit Windows there is one view, the module's own).
bool RegistryOtherViewHasKey(const char16_t* wszKey);

// The full path of the module this code is linked into, into cch units with
// its terminator; false when it does not fit.
bool ModulePath(char16_t* wszPath, int cch);
