// PICTRAIN for hosts: what a program needs to load libpictrain.so and drive
// it through COM. Load the module with dlopen, find DllGetClassObject with
// dlsym, ask it for IID_IClassFactory with CLSID_SequenceHandler, then
// CreateInstance with IID_IAVIFile and call Open with a frame file's name.
#pragma once

#include "platform/interfaces.h"
#include "platform/pictrainiface.h"
#include "platform/types.h"

// The handler's class identifier, {00020006-0000-0000-C000-000000000046}.
inline constexpr CLSID CLSID_SequenceHandler = {0x00020006, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Names of the module's entry points, for dlsym.
inline constexpr char kszDllGetClassObject[] = "DllGetClassObject";
inline constexpr char kszDllCanUnloadNow[] = "DllCanUnloadNow";
