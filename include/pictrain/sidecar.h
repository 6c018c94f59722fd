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
// names the line; nothing of it is half-used. Plain types only: the host
// links these rules too.
#pragma once

#include <cstdint>

// Bytes a sidecar may hold: room for the checksums of about 300,000 frames.
constexpr std::uint32_t kcbSidecarMax = 32u << 20;
// Characters a line may hold.
constexpr int kcchSidecarLine = 1024;
// Stream positions a sequence may span across missing numbers: each is
// looked up when the sequence is opened.
constexpr std::uint32_t kcSidecarSpanMax = 1000000;

// What a missing number inside the sequence means.
enum : std::uint32_t { SIDECAR_GAPS_STOP = 0, SIDECAR_GAPS_HOLD = 1, SIDECAR_GAPS_BLANK = 2 };

struct SIDECAR {
  std::uint32_t dwRate;       // rate = dwRate / dwScale; both 0 when the file has no rate
  std::uint32_t dwScale;
  std::uint32_t dwGaps;       // SIDECAR_GAPS_*
  bool fFirst;        // first and last given
  bool fLast;
  std::uint32_t dwFirst;
  std::uint32_t dwLast;
  std::uint32_t cChecksums;   // sha256 lines
  char szFrames[256]; // the frames key, empty when absent
};

// Hears of each checksum line as it is parsed: the frame number and its 64
// hex digits (not terminated). Lines heard before a later line fails are
// to be thrown away with the file.
using SIDECARCHECKSUM = void (*)(void* pv, std::uint32_t dwNumber, const char* pchHex);

// Parses the cb bytes at pch. True with *psc filled, or false with szReason saying which line and why (psc then
// describes nothing: every field as for an empty file). pfnChecksum, when
// given, hears of every checksum line.
bool ParseSidecar(const char* pch, std::uint32_t cb, SIDECAR* psc, char* szReason, int cchReason,
                  SIDECARCHECKSUM pfnChecksum = nullptr, void* pvChecksum = nullptr);

// A rate as the sidecar writes it: "24", "30000/1001", "23.976" (the
// decimals of the NTSC rates are their exact fractions, others as written,
// reduced). False when it is not a positive rate whose numerator
// and denominator fit 31 bits. Also used by hosts for a rate option.
bool ParseRate(const char* pch, int cch, std::uint32_t* pdwRate, std::uint32_t* pdwScale);

// Writes the sidecar's text for *psc into pch (cb bytes); the bytes used,
// or 0 when it does not fit. Checksum lines are not written here.
std::uint32_t FormatSidecar(const SIDECAR* psc, char* pch, std::uint32_t cb);
