// The object's own face: frame descriptions, the last failure's reason and
// the sequence's time. Not built yet: every method answers E_NOTIMPL.
#include "sequence/avifile.h"

HRESULT CAVIFile::CP::DescribeFrame(LONG, DWORD, PICTRAINFRAMEINFO*, LPVOID, LONG*) { return E_NOTIMPL; }
HRESULT CAVIFile::CP::GetLastReason(HRESULT*, LONG*, LPSTR, LONG) { return E_NOTIMPL; }
HRESULT CAVIFile::CP::DescribeSequence(PICTRAINSEQUENCEINFO*) { return E_NOTIMPL; }
HRESULT CAVIFile::CP::SetSequence(const PICTRAINSEQUENCEINFO*) { return E_NOTIMPL; }
