// Record conversions, field by field.
#include "win32/records.h"

#include <cstring>

#include "win32/utf.h"

namespace {
// An edge of the 16-bit rectangle, widened: the whole size when the edge is
// that size cut to 16 bits (frames wider than 32,767 pixels are served).
LONG WidenEdge(std::int16_t v, DWORD dwSize) {
  // For a frame 40,000 wide, the size cut to 16 bits is -25,536. An edge of -25,536 therefore
  // comes back as 40,000, while an edge of 100 does not match and stays 100.
  return static_cast<std::int16_t>(dwSize) == v ? static_cast<LONG>(dwSize) : LONG{v};
}
}  // namespace

void FileInfoToW(const AVIFILEINFO& fi, AVIFILEINFOW* pfiw) {
  // RecordStringToUTF16 writes no further than its terminator, so it is this clearing that makes
  // the rest of szFileType zero.
  std::memset(pfiw, 0, sizeof(*pfiw));
  pfiw->dwMaxBytesPerSec = fi.dwMaxBytesPerSec;
  pfiw->dwFlags = fi.dwFlags;
  pfiw->dwCaps = fi.dwCaps;
  pfiw->dwStreams = fi.dwStreams;
  pfiw->dwSuggestedBufferSize = fi.dwSuggestedBufferSize;
  pfiw->dwWidth = fi.dwWidth;
  pfiw->dwHeight = fi.dwHeight;
  pfiw->dwScale = fi.dwScale;
  pfiw->dwRate = fi.dwRate;
  pfiw->dwLength = fi.dwLength;
  pfiw->dwEditCount = fi.dwEditCount;
  // The input limit counts bytes and the output limit counts UTF-16 units, terminator included.
  // Conversion ends at whichever runs out first.
  RecordStringToUTF16(fi.szFileType, sizeof(fi.szFileType), pfiw->szFileType, 64);
}

void StreamInfoToW(const AVISTREAMINFO& si, DWORD dwWidth, DWORD dwHeight, AVISTREAMINFOW* psiw) {
  // CS::Info passes an uninitialised local and then hands it to CopyRecordOut as raw bytes.
  // Without this, the tail of szName would carry whatever was on the stack.
  std::memset(psiw, 0, sizeof(*psiw));
  psiw->fccType = si.fccType;
  psiw->fccHandler = si.fccHandler;
  psiw->dwFlags = si.dwFlags;
  psiw->dwCaps = si.dwCaps;
  psiw->wPriority = si.wPriority;
  psiw->wLanguage = si.wLanguage;
  psiw->dwScale = si.dwScale;
  psiw->dwRate = si.dwRate;
  psiw->dwStart = si.dwStart;
  psiw->dwLength = si.dwLength;
  psiw->dwInitialFrames = si.dwInitialFrames;
  psiw->dwSuggestedBufferSize = si.dwSuggestedBufferSize;
  psiw->dwQuality = si.dwQuality;
  psiw->dwSampleSize = si.dwSampleSize;
  // Left and top are only sign-extended. The whole-size rule is for right and bottom, the edges
  // that can equal the frame's width or height.
  psiw->rcFrame.left = si.rcFrame.left;
  psiw->rcFrame.top = si.rcFrame.top;
  psiw->rcFrame.right = WidenEdge(si.rcFrame.right, dwWidth);
  psiw->rcFrame.bottom = WidenEdge(si.rcFrame.bottom, dwHeight);
  psiw->dwEditCount = si.dwEditCount;
  psiw->dwFormatChangeCount = si.dwFormatChangeCount;
  RecordStringToUTF16(si.szName, sizeof(si.szName), psiw->szName, 64);
}

void StreamInfoFromW(const AVISTREAMINFOW& siw, AVISTREAMINFO* psi) {
  std::memset(psi, 0, sizeof(*psi));
  psi->fccType = siw.fccType;
  psi->fccHandler = siw.fccHandler;
  psi->dwFlags = siw.dwFlags;
  psi->dwCaps = siw.dwCaps;
  psi->wPriority = siw.wPriority;
  psi->wLanguage = siw.wLanguage;
  psi->dwScale = siw.dwScale;
  psi->dwRate = siw.dwRate;
  psi->dwStart = siw.dwStart;
  psi->dwLength = siw.dwLength;
  psi->dwInitialFrames = siw.dwInitialFrames;
  psi->dwSuggestedBufferSize = siw.dwSuggestedBufferSize;
  psi->dwQuality = siw.dwQuality;
  psi->dwSampleSize = siw.dwSampleSize;
  // The casts keep the low 16 bits, so a right edge of 40,000 is stored as -25,536. StreamInfoToW
  // turns it back into 40,000 only when it is given that same width.
  psi->rcFrame.left = static_cast<std::int16_t>(siw.rcFrame.left);
  psi->rcFrame.top = static_cast<std::int16_t>(siw.rcFrame.top);
  psi->rcFrame.right = static_cast<std::int16_t>(siw.rcFrame.right);
  psi->rcFrame.bottom = static_cast<std::int16_t>(siw.rcFrame.bottom);
  psi->dwEditCount = siw.dwEditCount;
  psi->dwFormatChangeCount = siw.dwFormatChangeCount;
  // The name is cut before the first character that would leave no room for the terminator, so no
  // UTF-8 sequence is split. An unpaired surrogate becomes U+FFFD, which takes three bytes.
  RecordStringToUTF8(siw.szName, 64, psi->szName, sizeof(psi->szName));
}

// Nothing is cleared here and cbSize is not written. CQ::DescribeFrame relies on its zeroed block
// for the unused bytes and sets cbSize itself afterwards.
void FrameInfoToW(const PICTRAINFRAMEINFO& info, PICTRAINFRAMEINFOW* pinfow) {
  pinfow->lNumber = info.lNumber;
  pinfow->fccFormat = info.fccFormat;
  pinfow->dwCompression = info.dwCompression;
  pinfow->wFileBitCount = info.wFileBitCount;
  pinfow->wBitCount = info.wBitCount;
  pinfow->lWidth = info.lWidth;
  pinfow->lHeight = info.lHeight;
  // The stored result goes through the same translation as a method's return value, so the host
  // can compare the two.
  pinfow->hrLast = ResultW32(info.hrLast);
  RecordStringToUTF16(info.szFormat, sizeof(info.szFormat), pinfow->szFormat, 32);
  // If the source was cut inside a UTF-8 character, DecodeUTF8 reports the missing tail and the
  // partial character is dropped.
  RecordStringToUTF16(info.szFile, sizeof(info.szFile), pinfow->szFile, PICTRAIN_CCH_NAME);
  RecordStringToUTF16(info.szReason, sizeof(info.szReason), pinfow->szReason, PICTRAIN_CCH_REASON);
}

// CQ::DescribeSequence passes the host's own record as the target. Bytes after each string's
// terminator therefore keep what the host had there.
void SequenceInfoToW(const PICTRAINSEQUENCEINFO& info, PICTRAINSEQUENCEINFOW* pinfow) {
  pinfow->dwRate = info.dwRate;
  pinfow->dwScale = info.dwScale;
  pinfow->dwRateSource = info.dwRateSource;
  pinfow->dwGaps = info.dwGaps;
  pinfow->lFirstNumber = info.lFirstNumber;
  pinfow->lLastNumber = info.lLastNumber;
  pinfow->fSidecar = info.fSidecar;
  pinfow->fChecksums = info.fChecksums;
  RecordStringToUTF16(info.szSidecar, sizeof(info.szSidecar), pinfow->szSidecar, PICTRAIN_CCH_NAME);
  RecordStringToUTF16(info.szSidecarReason, sizeof(info.szSidecarReason), pinfow->szSidecarReason,
                      PICTRAIN_CCH_REASON);
}

void SequenceInfoFromW(const PICTRAINSEQUENCEINFOW& infow, PICTRAINSEQUENCEINFO* pinfo) {
  pinfo->dwRate = infow.dwRate;
  pinfo->dwScale = infow.dwScale;
  pinfo->dwRateSource = infow.dwRateSource;
  pinfo->dwGaps = infow.dwGaps;
  pinfo->lFirstNumber = infow.lFirstNumber;
  pinfo->lLastNumber = infow.lLastNumber;
  pinfo->fSidecar = infow.fSidecar;
  pinfo->fChecksums = infow.fChecksums;
  // The unit count bounds the read, so a host string that fills its field without a terminator is
  // still read only to the field's end.
  RecordStringToUTF8(infow.szSidecar, PICTRAIN_CCH_NAME, pinfo->szSidecar, sizeof(pinfo->szSidecar));
  RecordStringToUTF8(infow.szSidecarReason, PICTRAIN_CCH_REASON, pinfo->szSidecarReason,
                     sizeof(pinfo->szSidecarReason));
}
