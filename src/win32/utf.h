// Names and record strings between the host's UTF-16 and the UTF-8 of our
// platform stand-in (whose Windows file services turn UTF-8 back into UTF-16
// for the file system, so a name makes the round trip unchanged).
#pragma once

#include "win32/win32.h"

// A whole name, exactly: false when wsz holds an unpaired surrogate or its
// UTF-8 form and terminator do not fit cbOut bytes.
bool NameToUTF8(LPCOLESTR wsz, char* szOut, int cbOut);

// Record strings, cut to fit their field at a character boundary (a
// terminator always written): an unpaired surrogate or a malformed UTF-8
// sequence becomes U+FFFD, and a sequence cut off at the end of its field is
// dropped.
void RecordStringToUTF16(const char* sz, int cbIn, WCHAR* wszOut, int cchOut);
void RecordStringToUTF8(const WCHAR* wsz, int cchIn, char* szOut, int cbOut);

// The length of wsz in UTF-16 units, without the terminator.
int WideLength(const WCHAR* wsz);
