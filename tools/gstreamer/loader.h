// The module as the plugin's elements share it: found and loaded once per
// process, the first time an element starts, and kept until the process
// ends (elements come and go; the module's objects are theirs to release).
#pragma once

#include <string>

#include "../pictrain/module.h"

// The loaded module, or null with *pstrError saying where it was looked
// for and why each place failed. Thread-safe.
Module* SharedModule(std::string* pstrError);
