// The run-length encoding of one PCX plane line, as the writer has it: the
// line taken as its runs of equal bytes, each in pieces of 63 from its
// start, a piece of one byte below 0xC0 as itself and any other as a count
// byte (0xC0 | length) and the value. Two encoders give the same bytes: a
// portable one, and one with SSSE3 byte shuffles where the processor has
// them (every x86-64 made since 2006); the tests hold them to each other.
#pragma once

#include "platform/platform.h"

// Where SSSE3 code can be built (chosen at run time, by PCXHaveSSSE3).
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define PICTRAIN_PCX_SSSE3 1
#include <tmmintrin.h>
#endif

// Encodes the cbCount bytes at lpLine into lpOut, which has room for
// 2 x cbCount + kPCXLineSlack bytes; the number of bytes encoded.
using PCXLINEENCODER = DWORD (*)(const BYTE* lpLine, UINT cbCount, LPBYTE lpOut);

// Room past the encoding the encoders may store into (whole 8-byte words).
constexpr DWORD kPCXLineSlack = 16;

// Portable; kMostlySingles: the line is expected to be mostly runs of one
// byte (the planes of a 24-bit photograph), which takes groups of eight
// such bytes at once.
DWORD EncodePCXLinePortable(const BYTE* lpLine, UINT cbCount, LPBYTE lpOut);
DWORD EncodePCXLineMostlySingles(const BYTE* lpLine, UINT cbCount, LPBYTE lpOut);

// Whether this processor runs the SSSE3 code (false where none is built).
bool PCXHaveSSSE3();

// With SSSE3: null without PCXHaveSSSE3.
PCXLINEENCODER PCXLineEncoderSSSE3();

// The fastest encoder for this processor; fMostlySingles as above.
PCXLINEENCODER PickPCXLineEncoder(bool fMostlySingles);
