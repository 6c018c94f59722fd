// The sequence's sidecar as the host handles it: read whole with its
// checksums, written anew (temporary file, flush, move), and the SHA-256 of
// a frame file. The text's rules are the module's own (pictrain/sidecar.h),
// linked in, not copied.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "pictrain/sidecar.h"

struct SidecarFile {
  SIDECAR sc{};
  std::map<std::uint32_t, std::string> checksums;  // frame number -> 64 lowercase hex digits
};

// Reads and parses strName. False with *pstrError saying why: it cannot be
// read, it is no regular file, or which line does not parse. A missing file
// is false with *pstrError empty.
bool ReadSidecarFile(const std::string& strName, SidecarFile* psf, std::string* pstrError);

// Writes sf as the whole of strName: a new file beside it, flushed, moved
// over the name, the folder flushed. False with *pstrError.
bool WriteSidecarFile(const std::string& strName, const SidecarFile& sf, std::string* pstrError);

// The SHA-256 of a file's bytes as 64 lowercase hex digits; false with
// *pstrError (the system's words) when it cannot be read.
bool FileSha256(const std::string& strName, std::string* pstrHex, std::string* pstrError);

// "30000/1001" or "24".
std::string RateText(std::uint32_t dwRate, std::uint32_t dwScale);
