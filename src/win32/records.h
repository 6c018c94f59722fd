// The file and stream records between their 16-bit form, which the handler
// keeps, and the Unicode form of the 32-bit host.
#pragma once

#include "win32/win32.h"

// The same values; szFileType and szName from UTF-8 to UTF-16.
void FileInfoToW(const AVIFILEINFO& fi, AVIFILEINFOW* pfiw);
// The same values; rcFrame widened to 32 bits, where an edge equal to the
// frame's width or height cut to 16 bits is given whole (dwWidth, dwHeight:
// the sizes of the file record, which the handler keeps in 32 bits).
void StreamInfoToW(const AVISTREAMINFO& si, DWORD dwWidth, DWORD dwHeight, AVISTREAMINFOW* psiw);
// The 16-bit record of a host's stream record: rcFrame cut to 16 bits as
// SetRect does, szName to UTF-8.
void StreamInfoFromW(const AVISTREAMINFOW& siw, AVISTREAMINFO* psi);

// PICTRAIN's own records: the same values, the strings between UTF-8 and
// UTF-16. cbSize is left to the caller.
void FrameInfoToW(const PICTRAINFRAMEINFO& info, PICTRAINFRAMEINFOW* pinfow);
void SequenceInfoToW(const PICTRAINSEQUENCEINFO& info, PICTRAINSEQUENCEINFOW* pinfow);
void SequenceInfoFromW(const PICTRAINSEQUENCEINFOW& infow, PICTRAINSEQUENCEINFO* pinfo);
