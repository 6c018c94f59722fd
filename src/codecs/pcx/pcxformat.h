// The PCX file layout shared by the reader and the writer. A 128-byte
// header, multi-byte fields 16-bit little-endian; the scan lines, each byte
// below 0xC0 standing for itself and a byte 0xC0 | n followed by a value
// standing for n copies of it; in 256-colour files a palette block of 0x0C
// and 256 red, green, blue entries.
#pragma once

#include "platform/platform.h"

// Header offsets.
constexpr DWORD kPCXManufacturer = 0;  // 0x0A
constexpr DWORD kPCXVersion = 1;
constexpr DWORD kPCXEncoding = 2;  // 1: run-length
constexpr DWORD kPCXBitsPerPixel = 3;  // per plane
constexpr DWORD kPCXXmin = 4;
constexpr DWORD kPCXYmin = 6;
constexpr DWORD kPCXXmax = 8;
constexpr DWORD kPCXYmax = 10;
constexpr DWORD kPCXPalette = 16;  // 16 red, green, blue entries
constexpr DWORD kPCXPlanes = 65;
constexpr DWORD kPCXBytesPerLine = 66;  // per plane
constexpr DWORD kPCXPaletteInfo = 68;

constexpr DWORD kPCXHeaderSize = 128;
constexpr UINT kPCXHeaderPaletteColors = 16;
constexpr BYTE kPCXPaletteMarker = 0x0C;
constexpr DWORD kPCXPaletteBlockSize = 1 + 3 * 256;

