// Frame names of a sequence: how a frame file's name splits into prefix,
// number and extension, and the name of any other number. The module names
// its frames with exactly this code; a host links the same library
// (pictrain_naming, libpictrain_naming.a) to name them as the module does.
#pragma once

#include "platform/types.h"

// The parts of an opened frame name: prefix, digit run, suffix, extension.
struct FRAMENAMEPARTS {
  int cchPrefix;     // characters before the digit run
  int cDigits;       // characters of the digit run, 0 to 9
  int cchSuffix;     // characters between the digit run and the extension (0 when the digits end the stem)
  int ichExtension;  // where the extension starts (its dot); -1 when there is none
  DWORD dwNumber;     // the run's number
  DWORD dwMaxNumber;  // 10 to the power cDigits, minus 1: the highest number the run holds
};

// Splits the cch characters at sz: the extension starts at the last
// dot after the last '/', '\\', ':' or '!'; the digit run is at most the
// last 9 digits before it (the number and 10 to the power of the digit
// count fit 32 bits). When no digit ends the stem (shot001_final.bmp), the
// last digit run of the file title is the number and the text after it,
// up to the extension, is the suffix every name keeps (shot002_final.bmp).
// Always succeeds.
void SplitFrameName(LPCSTR sz, int cch, FRAMENAMEPARTS* pparts);

// Builds the name of number n from szTemplate (the name that was split):
// the prefix, n in decimal padded with zeros to cDigits (wider numbers are
// written in full), then the suffix and the extension. Without a digit run every number
// names szTemplate itself. Built by hand, never through a format string:
// the prefix and the extension are literal. Returns the characters written
// (a terminator follows), or -1 when the name and its terminator would not
// fit cchName.
int BuildFrameName(LPCSTR szTemplate, const FRAMENAMEPARTS* pparts, DWORD n, LPSTR szName, int cchName);
