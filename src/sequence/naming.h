// The object's naming (sequence/template.cpp): a frame file's name kept as
// the sequence's template and split by the one naming rule
// (pictrain/naming.h, sequence/naming.cpp), and a file number back into a
// name.
#pragma once

#include "pictrain/naming.h"
#include "sequence/avifile.h"

// Splits szFile into prefix, digit run (at most the last 9 digits), suffix
// and extension, and fills szTemplate, cchPrefix, cDigits, cchSuffix, ichExtension and
// lMaxNumber (10 to the power of the digit count, minus 1). The number read
// goes to *plFirstNumber. AVIERR_FILEOPEN for a name longer than the file
// system takes.
HRESULT ParseFrameName(CAVIFile* pfile, LPCSTR szFile, LONG* plFirstNumber);

// The part of szFile after its last forward slash, backslash or colon.
LPCSTR FindFileTitle(LPCSTR szFile);

// Builds the name of file number n: the prefix, n in decimal padded with
// zeros to cDigits, then the suffix, and the dot and the extension when the
// opened name had one. Built by hand, never through a format string: the prefix and the
// extension are literal. AVIERR_FILEOPEN when it would not fit cchName.
HRESULT MakeFrameName(const CAVIFile* pfile, DWORD n, LPSTR szName, int cchName);

// Room for any frame name: the template and up to 10 digits more.
constexpr int kcchFrameName = MAX_PATH_NAME + 16;
