// The Win32 file API behind plain types, for the platform's Windows build:
// osfile.cpp (which sees our platform's headers) forwards to it, and
// winfile_os.cpp (which sees only <windows.h>) implements it; the two sets
// of names never meet in one file. Names are UTF-8, turned into UTF-16 here.
#pragma once

#include <cstdint>

namespace winfile {

using HANDLEVALUE = std::intptr_t;
constexpr HANDLEVALUE kNone = -1;  // INVALID_HANDLE_VALUE

enum ACCESS { kRead, kWrite, kReadWrite };
enum CREATION { kOpenExisting, kCreateAlways, kCreateNew };

// A regular file on a disk (not a folder, not a device); kNone on failure.
HANDLEVALUE Open(const char* szName, ACCESS access, CREATION creation);
// One ReadFile: the bytes read, or -1.
std::int32_t Read(HANDLEVALUE h, void* pv, std::int32_t cb);
// WriteFile until all cb bytes are stored or a call stores none: the bytes
// stored, or -1 when none were.
std::int32_t Write(HANDLEVALUE h, const void* pv, std::int32_t cb);
// The position lOffset from the start: lOffset, or -1.
std::int32_t Seek(HANDLEVALUE h, std::int32_t lOffset);
// The length, 0x7FFFFFFF for a longer file; -1 on an error.
std::int32_t Size(HANDLEVALUE h);
bool Flush(HANDLEVALUE h);
bool Close(HANDLEVALUE h);
// MoveFileExW replacing the target, through to the disk.
bool Rename(const char* szOld, const char* szNew);
bool Delete(const char* szName);

enum KIND { kNoName, kFile, kDirectory, kLink, kOther };
// What the name is (a final link not followed); false when the system
// cannot tell.
bool NameKind(const char* szName, KIND* pkind, bool* pfReadOnly);
// A regular file (links followed) that this process can open to read.
bool CanRead(const char* szName);

// cb bytes from the system's preferred random source.
bool RandomBytes(void* pv, std::uint32_t cb);

}  // namespace winfile
