// The run-length encoding of one PCX plane line, as the writer has it: the
// line taken as its runs of equal bytes, each in pieces of 63 from its
// start, a piece of one byte below 0xC0 as itself and any other as a count
// byte (0xC0 | length) and the value. The encoders give the same bytes: a
// portable one, one with SSSE3 byte shuffles where the processor has them
// (every x86-64 made since 2006), and one with AVX-512's byte compress
// (VBMI2: Ice Lake, Zen 4 and later); the tests hold them to each other.
#pragma once

#include "platform/platform.h"

// Where SSSE3 code can be built (chosen at run time, by PCXHaveSSSE3).
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define PICTRAIN_PCX_SSSE3 1
#include <tmmintrin.h>
#endif

// Where AVX-512 code can be built (chosen at run time, by PCXHaveAVX512):
// 64-bit x86 only (its masks are 64-bit words), and not for Windows, where
// GCC does not align the stack for the spills of 64-byte registers.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define PICTRAIN_PCX_AVX512 1
#include <immintrin.h>
#endif

// Encodes the cbCount bytes at lpLine into lpOut, which has room for
// 2 x cbCount + kPCXLineSlack bytes; the number of bytes encoded.
using PCXLINEENCODER = DWORD (*)(const BYTE* lpLine, UINT cbCount, LPBYTE lpOut);

// Room past the encoding the encoders may store into (whole vectors of up
// to 64 bytes).
constexpr DWORD kPCXLineSlack = 64;

// Portable; kMostlySingles: the line is expected to be mostly runs of one
// byte (the planes of a 24-bit photograph), which takes groups of eight
// such bytes at once.
DWORD EncodePCXLinePortable(const BYTE* lpLine, UINT cbCount, LPBYTE lpOut);
DWORD EncodePCXLineMostlySingles(const BYTE* lpLine, UINT cbCount, LPBYTE lpOut);

// Whether this processor runs the SSSE3 code (false where none is built).
bool PCXHaveSSSE3();

// With SSSE3: null without PCXHaveSSSE3.
PCXLINEENCODER PCXLineEncoderSSSE3();

// Whether this processor runs the AVX-512 code (AVX-512 BW, VBMI and
// VBMI2, with BMI2; false where none is built).
bool PCXHaveAVX512();

// With AVX-512: null without PCXHaveAVX512.
PCXLINEENCODER PCXLineEncoderAVX512();

// The fastest encoder for this processor; fMostlySingles as above.
PCXLINEENCODER PickPCXLineEncoder(bool fMostlySingles);
