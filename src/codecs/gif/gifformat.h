// The GIF file layout shared by the reader and the writer (GIF89a, which
// GIF87a files also follow). A 6-byte signature and version and the logical
// screen descriptor (13 bytes in all), an optional global colour table of
// red, green, blue entries, then blocks: extensions (0x21, a label, data
// sub-blocks), images (0x2C, a 9-byte descriptor, an optional local table,
// the LZW minimum code size and data sub-blocks), and the trailer 0x3B.
// Multi-byte fields are 16-bit little-endian.
#pragma once

#include "platform/platform.h"

// The signature, version and logical screen descriptor: offsets from the
// start of the file.
constexpr DWORD kGIFScreenDescriptorSize = 13;
constexpr DWORD kGIFScreenWidth = 6;
constexpr DWORD kGIFScreenHeight = 8;
constexpr DWORD kGIFScreenPacked = 10;  // table flag, colour resolution, sort flag, table size

// The image descriptor behind the image separator: offsets from the byte
// after the separator.
constexpr DWORD kGIFImageDescriptorSize = 9;
constexpr DWORD kGIFImageWidth = 4;
constexpr DWORD kGIFImageHeight = 6;
constexpr DWORD kGIFImagePacked = 8;  // table flag, interlace flag, sort flag, table size

// Bits of the packed fields.
constexpr BYTE kGIFColorTableFlag = 0x80;
constexpr BYTE kGIFColorResolution8 = 0x70;  // (bits per primary colour - 1) << 4, for 8 bits
constexpr BYTE kGIFInterlaceFlag = 0x40;
constexpr BYTE kGIFTableSizeMask = 0x07;  // the table holds 2^(n + 1) entries

// Block introducers and terminators.
constexpr BYTE kGIFExtensionIntroducer = 0x21;
constexpr BYTE kGIFImageSeparator = 0x2C;
constexpr BYTE kGIFBlockTerminator = 0x00;  // a sub-block of no bytes
constexpr BYTE kGIFTrailer = 0x3B;
