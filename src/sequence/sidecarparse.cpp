// The sidecar's text: parsed strictly from memory (no file here, so that a
// fuzzer drives it alone) and written back.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pictrain/sidecar.h"

namespace {

[[maybe_unused]] constexpr std::uint32_t kdwNumberMax = 999999999;  // nine digits, as frame numbers have
// Both parts of a reduced rate must fit a signed 32-bit integer.
constexpr std::uint64_t kuRateMax = 0x7FFFFFFF;

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// A run of decimal digits: the whole of [pch, pch + cch), at most
// kdwNumberMax.
bool ParseNumber(const char* pch, int cch, std::uint32_t* pdw) {
  // Nine digits reach at most 999999999, so the 32-bit sum below cannot overflow. Leading zeros
  // count towards the nine. Refusing an empty run is what makes "rate =", "24/" and ".5" fail in
  // the callers.
  if (cch <= 0 || cch > 9) return false;
  std::uint32_t dw = 0;
  for (int i = 0; i < cch; i++) {
    if (!IsDigit(pch[i])) return false;
    dw = dw * 10 + static_cast<std::uint32_t>(pch[i] - '0');
  }
  *pdw = dw;
  return true;
}

// Euclid's algorithm. With both arguments above zero the result is at least 1, so ReduceRate,
// which refuses zeros first, never divides by zero.
std::uint64_t Gcd(std::uint64_t a, std::uint64_t b) {
  while (b != 0) {
    const std::uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// The NTSC family: written as decimals (23.976, 29.97, 59.94), meant as
// N x 1000 / 1001.
constexpr std::uint32_t g_rgNtscBase[] = {24, 30, 48, 60, 120, 240};

// The range is checked after reducing, so a long decimal is judged by its lowest terms:
// 999999999.5 comes in as 9999999995/10, divides by 5 and passes as 1999999999/2.
bool ReduceRate(std::uint64_t uNum, std::uint64_t uDen, std::uint32_t* pdwRate, std::uint32_t* pdwScale) {
  if (uNum == 0 || uDen == 0) return false;
  const std::uint64_t g = Gcd(uNum, uDen);
  uNum /= g;
  uDen /= g;
  if (uNum > kuRateMax || uDen > kuRateMax) return false;
  *pdwRate = static_cast<std::uint32_t>(uNum);
  *pdwScale = static_cast<std::uint32_t>(uDen);
  return true;
}

// What is carried from line to line. The flags record that a key was seen, since the value alone
// cannot tell: "gaps = stop" stores the same 0 as no gaps line. For first and last, the flags in
// SIDECAR itself do this.
struct PARSER {
  SIDECAR* psc;
  char* szReason;
  int cchReason;
  int iLine;
  bool fRate, fGaps, fFrames;
  SIDECARCHECKSUM pfnChecksum;
  void* pvChecksum;

  // Returns false so that a caller can report and give up in one return statement.
  bool Fail(const char* szWhat) {
    std::snprintf(szReason, static_cast<std::size_t>(cchReason), "line %d: %s", iLine, szWhat);
    return false;
  }
};

// The text is not zero-terminated at the key's end, so length and bytes are both compared. Case
// matters.
bool KeyIs(const char* pchKey, int cchKey, const char* sz) {
  return static_cast<int>(std::strlen(sz)) == cchKey && std::memcmp(pchKey, sz, static_cast<std::size_t>(cchKey)) == 0;
}

// Takes the number, at least one blank, then exactly 64 hex digits to the end of the value;
// ParseLine has already cut trailing blanks and comments. A frame number that comes twice is not
// refused, and both lines count.
bool ParseChecksum(PARSER* pp, const char* pch, int cch) {
  int ich = 0;
  while (ich < cch && IsDigit(pch[ich])) ich++;
  std::uint32_t dwNumber;
  if (!ParseNumber(pch, ich, &dwNumber)) return pp->Fail("sha256 wants a frame number and 64 hex digits");
  int ichHex = ich;
  while (ichHex < cch && IsBlank(pch[ichHex])) ichHex++;
  if (ichHex == ich || cch - ichHex != 64) return pp->Fail("sha256 wants a frame number and 64 hex digits");
  for (int i = ichHex; i < cch; i++) {
    const char ch = pch[i];
    if (!IsDigit(ch) && !(ch >= 'a' && ch <= 'f') && !(ch >= 'A' && ch <= 'F'))
      return pp->Fail("sha256 wants a frame number and 64 hex digits");
  }
  pp->psc->cChecksums++;
  // The digits are passed as a pointer into the caller's text, 64 characters with no terminating
  // zero. The call comes while later lines are still unread, so a receiver must discard what it
  // gathered if ParseSidecar then returns false.
  if (pp->pfnChecksum != nullptr) pp->pfnChecksum(pp->pvChecksum, dwNumber, pch + ichHex);
  return true;
}

bool ParseEntry(PARSER* pp, const char* pchKey, int cchKey, const char* pch, int cch) {
  SIDECAR* psc = pp->psc;
  if (KeyIs(pchKey, cchKey, "rate")) {
    if (pp->fRate) return pp->Fail("rate is given twice");
    if (!ParseRate(pch, cch, &psc->dwRate, &psc->dwScale))
      return pp->Fail("rate is not a positive number of frames a second (24, 30000/1001, 23.976)");
    pp->fRate = true;
  } else if (KeyIs(pchKey, cchKey, "first") || KeyIs(pchKey, cchKey, "last")) {
    // Only "first" and "last" reach this branch, so one letter tells them apart.
    const bool fFirst = pchKey[0] == 'f';
    bool* pfGiven = fFirst ? &psc->fFirst : &psc->fLast;
    if (*pfGiven) return pp->Fail(fFirst ? "first is given twice" : "last is given twice");
    if (!ParseNumber(pch, cch, fFirst ? &psc->dwFirst : &psc->dwLast))
      return pp->Fail(fFirst ? "first is not a frame number (0 to 999999999)" : "last is not a frame number (0 to 999999999)");
    *pfGiven = true;
  } else if (KeyIs(pchKey, cchKey, "gaps")) {
    if (pp->fGaps) return pp->Fail("gaps is given twice");
    if (KeyIs(pch, cch, "stop"))
      psc->dwGaps = SIDECAR_GAPS_STOP;
    else if (KeyIs(pch, cch, "hold"))
      psc->dwGaps = SIDECAR_GAPS_HOLD;
    else if (KeyIs(pch, cch, "blank"))
      psc->dwGaps = SIDECAR_GAPS_BLANK;
    else
      return pp->Fail("gaps is not stop, hold or blank");
    pp->fGaps = true;
  } else if (KeyIs(pchKey, cchKey, "frames")) {
    if (pp->fFrames) return pp->Fail("frames is given twice");
    // One byte is kept for the terminating zero, so a name has at most 255 characters.
    if (cch <= 0 || cch >= static_cast<int>(sizeof(psc->szFrames))) return pp->Fail("frames is not a file name");
    std::memcpy(psc->szFrames, pch, static_cast<std::size_t>(cch));
    psc->szFrames[cch] = '\0';
    pp->fFrames = true;
  } else if (KeyIs(pchKey, cchKey, "sha256")) {
    return ParseChecksum(pp, pch, cch);
  }
  // Any other key is a later version's: passed over.
  return true;
}

bool ParseLine(PARSER* pp, const char* pch, int cch) {
  // A comment runs from a '#' at the start or after a blank to the end.
  for (int i = 0; i < cch; i++) {
    // A '#' inside a word stays: "shot#1.bmp" is whole, while "rate = 24 # film" is cut after the
    // 24.
    if (pch[i] == '#' && (i == 0 || IsBlank(pch[i - 1]))) {
      cch = i;
      break;
    }
  }
  while (cch > 0 && IsBlank(pch[cch - 1])) cch--;
  int ich = 0;
  while (ich < cch && IsBlank(pch[ich])) ich++;
  if (ich == cch) return true;

  // Keys are lower-case letters, digits and underscores, even unknown ones: "Rate = 24" yields an
  // empty key and fails the file instead of being passed over.
  const int ichKey = ich;
  while (ich < cch && ((pch[ich] >= 'a' && pch[ich] <= 'z') || IsDigit(pch[ich]) || pch[ich] == '_')) ich++;
  const int cchKey = ich - ichKey;
  while (ich < cch && IsBlank(pch[ich])) ich++;
  if (cchKey == 0 || ich == cch || pch[ich] != '=') return pp->Fail("is not \"key = value\"");
  ich++;
  while (ich < cch && IsBlank(pch[ich])) ich++;
  // The value may be empty here; each known key refuses that itself.
  return ParseEntry(pp, pch + ichKey, cchKey, pch + ich, cch - ich);
}

}  // namespace

// Reads a whole number, then decides by the next character: the end, '/' or '.'. No blanks are
// accepted inside, so "30000 / 1001" fails.
bool ParseRate(const char* pch, int cch, std::uint32_t* pdwRate, std::uint32_t* pdwScale) {
  int ich = 0;
  while (ich < cch && IsDigit(pch[ich])) ich++;
  std::uint32_t dwWhole;
  if (!ParseNumber(pch, ich, &dwWhole)) return false;
  if (ich == cch) return ReduceRate(dwWhole, 1, pdwRate, pdwScale);

  if (pch[ich] == '/') {
    std::uint32_t dwDen;
    if (!ParseNumber(pch + ich + 1, cch - ich - 1, &dwDen)) return false;
    return ReduceRate(dwWhole, dwDen, pdwRate, pdwScale);
  }
  if (pch[ich] != '.') return false;
  const int cchFraction = cch - ich - 1;
  std::uint32_t dwFraction;
  // With six decimals at most, the numerator stays below 10^15, which 64 bits hold and a double
  // represents exactly.
  if (cchFraction > 6 || !ParseNumber(pch + ich + 1, cchFraction, &dwFraction)) return false;
  std::uint64_t uDen = 1;
  for (int i = 0; i < cchFraction; i++) uDen *= 10;
  const std::uint64_t uNum = std::uint64_t{dwWhole} * uDen + dwFraction;
  const double dValue = static_cast<double>(uNum) / static_cast<double>(uDen);
  for (std::uint32_t dwBase : g_rgNtscBase) {
    const double dNtsc = dwBase * 1000.0 / 1001.0;
    // Rounded spellings count too: 23.98 is 0.004 from 24000/1001 and 0.02 from 24, so it becomes
    // 24000/1001. 24.00 is 0.024 from it, matches nothing and reduces to 24/1.
    if (std::fabs(dValue - dNtsc) < 0.005 && std::fabs(dValue - dwBase) > 0.01)
      return ReduceRate(std::uint64_t{dwBase} * 1000, 1001, pdwRate, pdwScale);
  }
  return ReduceRate(uNum, uDen, pdwRate, pdwScale);
}

// Works line by line and stops at the first failure, whose reason is the one reported.
bool ParseSidecar(const char* pch, std::uint32_t cb, SIDECAR* psc, char* szReason, int cchReason,
                     SIDECARCHECKSUM pfnChecksum, void* pvChecksum) {
  std::memset(psc, 0, sizeof(*psc));
  if (cchReason > 0) szReason[0] = '\0';
  // Filled by position, so the values must follow the order of PARSER's members.
  PARSER parser{psc, szReason, cchReason, 0, false, false, false, pfnChecksum, pvChecksum};
  bool fOk = true;
  if (cb > kcbSidecarMax) {
    std::snprintf(szReason, static_cast<std::size_t>(cchReason), "larger than %u bytes", kcbSidecarMax);
    fOk = false;
  }
  std::uint32_t ib = 0;
  while (fOk && ib < cb) {
    parser.iLine++;
    std::uint32_t ibEnd = ib;
    while (ibEnd < cb && pch[ibEnd] != '\n') ibEnd++;
    std::uint32_t ibLineEnd = ibEnd;
    // Accepts CRLF line ends. The first test keeps an empty line from looking at the byte before
    // it.
    if (ibLineEnd > ib && pch[ibLineEnd - 1] == '\r') ibLineEnd--;
    for (std::uint32_t i = ib; i < ibLineEnd; i++) {
      // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not taken for negative
      // control characters.
      const unsigned char b = static_cast<unsigned char>(pch[i]);
      if ((b < 0x20 && b != '\t') || b == 0x7F) {
        fOk = parser.Fail("holds a byte that is not text");
        break;
      }
    }
    if (fOk && ibLineEnd - ib > static_cast<std::uint32_t>(kcchSidecarLine))
      fOk = parser.Fail("is longer than 1024 characters");
    if (fOk) fOk = ParseLine(&parser, pch + ib, static_cast<int>(ibLineEnd - ib));
    ib = ibEnd + 1;
  }
  // Checked only after the last line, because the two keys may come in either order.
  if (fOk && psc->fFirst && psc->fLast && psc->dwFirst > psc->dwLast) {
    std::snprintf(szReason, static_cast<std::size_t>(cchReason), "first (%u) is after last (%u)", psc->dwFirst,
                  psc->dwLast);
    fOk = false;
  }
  if (!fOk) {
    char szKeep[kcchSidecarLine];
    std::snprintf(szKeep, sizeof(szKeep), "%s", szReason);
    // Earlier lines may already have filled fields; clearing them leaves the caller no partial
    // record.
    std::memset(psc, 0, sizeof(*psc));
    std::snprintf(szReason, static_cast<std::size_t>(cchReason), "%s", szKeep);
  }
  return fOk;
}

std::uint32_t FormatSidecar(const SIDECAR* psc, char* pch, std::uint32_t cb) {
  static constexpr const char* g_rgszGaps[] = {"stop", "hold", "blank"};
  const char* szGaps = psc->dwGaps < 3 ? g_rgszGaps[psc->dwGaps] : "stop";
  char szRate[24];
  // Both forms are ones ParseRate reads back. Two ten-digit numbers, the slash and the zero need
  // 22 of the 24 bytes.
  if (psc->dwScale == 1)
    std::snprintf(szRate, sizeof(szRate), "%u", psc->dwRate);
  else
    std::snprintf(szRate, sizeof(szRate), "%u/%u", psc->dwRate, psc->dwScale);
  const int cch = std::snprintf(pch, cb,
                                "# The time of the frame sequence %s, kept beside its frames.\n"
                                "# One \"key = value\" a line: rate in frames a second, the first and\n"
                                "# last frame numbers, and gaps: stop, hold or blank.\n"
                                "frames = %s\nrate = %s\nfirst = %u\nlast = %u\ngaps = %s\n",
                                psc->szFrames, psc->szFrames, szRate, psc->dwFirst, psc->dwLast, szGaps);
  // snprintf returns the length the full text needs, so a result of cb or more means it was cut.
  // The count leaves out the terminating zero, for which the buffer still needs room.
  return (cch > 0 && static_cast<std::uint32_t>(cch) < cb) ? static_cast<std::uint32_t>(cch) : 0;
}
