// A sequence's sidecar: one small text file beside the frames that keeps
// what a folder of frames cannot, its rate, what a missing number means and
// (written by hosts) per-frame checksums. Named from the frames' prefix and
// extension: shot0001.bmp keeps its time in shot.bmp.seq, 0001.bmp (no
// prefix) in sequence.bmp.seq. One "key = value" a line, '#' starts a
// comment, unknown keys are passed over:
//
//   frames = shot0001.bmp      the first frame's file name (the sequence it belongs to)
//   rate = 30000/1001          24, 30000/1001, or a decimal (23.976 is 24000/1001)
//   first = 1                  the first and last frame numbers as written
//   last = 300
//   gaps = hold                stop (the default), hold or blank
//   sha256 = 1 9f86d0...       a frame's number and its file's SHA-256
//
// It is read strictly: a line that does not parse, a number out of range
// or a key given twice makes the whole file ignored, with a reason that
// names the line; nothing of it is half-used.
#pragma once

#include "platform/platform.h"

// Bytes a sidecar may hold: room for the checksums of about 300,000 frames.
constexpr DWORD kcbSidecarMax = 32u << 20;
// Characters a line may hold.
constexpr int kcchSidecarLine = 1024;
// Stream positions a sequence may span across missing numbers: each is
// looked up when the sequence is opened.
constexpr DWORD kcSidecarSpanMax = 1000000;

// What a missing number inside the sequence means.
enum : DWORD { SIDECAR_GAPS_STOP = 0, SIDECAR_GAPS_HOLD = 1, SIDECAR_GAPS_BLANK = 2 };

struct SIDECAR {
  DWORD dwRate;       // rate = dwRate / dwScale; both 0 when the file has no rate
  DWORD dwScale;
  DWORD dwGaps;       // SIDECAR_GAPS_*
  BOOL fFirst;        // first and last given
  BOOL fLast;
  DWORD dwFirst;
  DWORD dwLast;
  DWORD cChecksums;   // sha256 lines
  char szFrames[256]; // the frames key, empty when absent
};

// Parses the cb bytes at pch. AVIERR_OK with *psc filled, or
// AVIERR_BADFORMAT with szReason saying which line and why (psc then
// describes nothing: every field as for an empty file).
HRESULT ParseSidecar(const char* pch, DWORD cb, SIDECAR* psc, LPSTR szReason, int cchReason);

// A rate as the sidecar writes it: "24", "30000/1001", "23.976" (the
// decimals of the NTSC rates are their exact fractions, others as written,
// reduced). AVIERR_BADFORMAT when it is not a positive rate whose numerator
// and denominator fit 31 bits. Also used by hosts for a rate option.
HRESULT ParseRate(const char* pch, int cch, DWORD* pdwRate, DWORD* pdwScale);

// Writes the sidecar's text for *psc into pch (cb bytes); the bytes used,
// or 0 when it does not fit. Checksum lines are not written here.
DWORD FormatSidecar(const SIDECAR* psc, char* pch, DWORD cb);
