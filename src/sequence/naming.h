// Turning a frame file's name into a sequence's naming rule, and a file
// number back into a name.
#pragma once

#include "sequence/avifile.h"

// The parts of a frame name of cch characters: the prefix's length, the
// digit run (at most the last 9 digits) and its value, where the extension's
// dot is (-1 for none), and the largest number the run's width holds.
struct FRAMENAMEPARTS {
  int cchPrefix;
  int cDigits;
  int ichExtension;
  DWORD dwNumber;
  DWORD dwMaxNumber;
};
void SplitFrameName(LPCSTR sz, int cch, FRAMENAMEPARTS* pparts);

// Splits szFile into prefix, digit run (at most the last 9 digits) and
// extension, and fills szTemplate, cchPrefix, cDigits, ichExtension and
// lMaxNumber (10 to the power of the digit count, minus 1). The number read
// goes to *plFirstNumber. AVIERR_FILEOPEN for a name longer than the file
// system takes.
HRESULT ParseFrameName(CAVIFile* pfile, LPCSTR szFile, LONG* plFirstNumber);

// The part of szFile after its last forward slash, backslash or colon.
LPCSTR FindFileTitle(LPCSTR szFile);

// Builds the name of file number n: the prefix, n in decimal padded with
// zeros to cDigits, then the dot and the extension when the opened name had
// one. Built by hand, never through a format string: the prefix and the
// extension are literal. AVIERR_FILEOPEN when it would not fit cchName.
HRESULT MakeFrameName(const CAVIFile* pfile, DWORD n, LPSTR szName, int cchName);

// Room for any frame name: the template and up to 10 digits more.
constexpr int kcchFrameName = MAX_PATH_NAME + 16;
