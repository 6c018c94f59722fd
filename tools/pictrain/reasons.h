// Reasons a person understands, found by the host after the module refuses:
// the system's own (strerror) for a path that cannot be opened, created or
// written; the module's own (its reader's words) for a file it refuses.
#pragma once

#include <cstdint>
#include <string>

#include "pictrain/pictrain.h"

// Why strPath cannot be read as a file ("No such file or directory", "Is a
// directory", "Permission denied"), or empty when it opens.
std::string ReadPathReason(const std::string& strPath);

// The module's reason for the last failure on the object behind punk
// (IPictrainSequence::GetLastReason); empty when it gives none.
std::string ModuleReason(IUnknown* punk);

// Why a frame file the module could not read fails: the system's reason
// for a path that does not open as a file, else the module's own reason
// (strModule, from its reader), else the code and its meaning.
std::string FrameReadReason(const std::string& strPath, HRESULT hr, const std::string& strModule);

// Why a file of cb bytes cannot be written in strFolder ("No space left on
// device", "Read-only file system"), found by writing one there and
// removing it; empty when it can.
std::string WriteProbeReason(const std::string& strFolder, std::uint64_t cb);

// The system's text for an errno value.
std::string ErrnoText(int nErrno);
