// The module's string table, which the object reads with LoadString, and
// the instance that holds it.
#include "sequence/avifile.h"

namespace {
const STRINGRESOURCE g_rgStrings[] = {
    {IDS_STREAMNAME, "DIB frames starting with %s"},
    {IDS_FILETYPE, "DIB Sequence"},
};
const MODULEINSTANCE g_Instance = {g_rgStrings, sizeof(g_rgStrings) / sizeof(g_rgStrings[0])};
}  // namespace

// Constant-initialised: set before any code of the module runs, whether the
// object is loaded as the module or linked into a program of its own.
HINSTANCE g_hInstance = &g_Instance;
