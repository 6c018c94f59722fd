/*
 * Asks the module for a sequence's timing, words it for display, and checks frame files against
 * the SHA-256 digests of the sidecar. DescribeSequenceTime fills one PICTRAINSEQUENCEINFO, from
 * which RateLine makes its text and LoadSequenceSidecar takes the sidecar's name. The checksums
 * come by a second path: LoadSequenceSidecar reads the sidecar itself, and VerifyChecksums works
 * on a SidecarFile such as it fills.
 */
#include "seqtime.h"

#include <cstdio>
#include <cstring>

// The record is zeroed before the query, so a caller sees zeros beside cbSize when the interface
// is not there.
bool DescribeSequenceTime(const Sequence& seq, PICTRAINSEQUENCEINFO* pinfo) {
  ComRef<IPictrainSequence> pictrain;
  std::memset(pinfo, 0, sizeof(*pinfo));
  pinfo->cbSize = sizeof(*pinfo);
  if (FAILED(seq.file->QueryInterface(IID_IPictrainSequence, pictrain.PutVoid()))) return false;
  return SUCCEEDED(pictrain->DescribeSequence(pinfo));
}

bool ParseRateOption(const std::string& str, std::uint32_t* pdwRate, std::uint32_t* pdwScale, std::string* pstrError) {
  if (ParseRate(str.data(), static_cast<int>(str.size()), pdwRate, pdwScale)) return true;
  *pstrError = "--rate " + str + ": not a positive number of frames a second (24, 30000/1001, 23.976)";
  return false;
}

const char* GapsName(DWORD dwGaps) {
  return dwGaps == PICTRAIN_GAPS_HOLD ? "hold" : dwGaps == PICTRAIN_GAPS_BLANK ? "blank" : "stop";
}

std::vector<ChecksumMismatch> VerifyChecksums(const SidecarFile& sf, const FrameNaming& naming) {
  std::vector<ChecksumMismatch> rgbad;
  for (const auto& [dwNumber, strHex] : sf.checksums) {
    // A number above dwMax is skipped without being told as a mismatch.
    if (dwNumber > naming.dwMax) continue;
    const std::string strFile = MakeFrameName(naming, dwNumber);
    std::string strActual, strError;
    if (!FileSha256(strFile, &strActual, &strError))
      rgbad.push_back({strFile, "has a checksum in the sidecar but cannot be read: " + strError});
    else if (strActual != strHex)
      rgbad.push_back({strFile, "differs from its checksum in the sidecar (changed or replaced since)"});
  }
  return rgbad;
}

std::string RateLine(const PICTRAINSEQUENCEINFO& info) {
  char szFps[32];
  // A zero scale prints as 0 fps instead of dividing by it. 30000/1001 gives "29.97 fps", and the
  // exact fraction follows because the scale is not 1.
  std::snprintf(szFps, sizeof(szFps), "%g fps", info.dwScale != 0 ? static_cast<double>(info.dwRate) / info.dwScale : 0.0);
  std::string str = szFps;
  if (info.dwScale != 1) str += " (" + RateText(info.dwRate, info.dwScale) + ")";
  const std::string strSidecar = info.szSidecar;
  if (info.dwRateSource == PICTRAIN_RATE_SIDECAR) return str + ", from " + strSidecar;
  // The order matters: a sidecar in use that gives no rate must be told apart from one ignored for
  // a reason, and both from none at all.
  if (info.fSidecar) return str + ", the default (" + strSidecar + " gives no rate)";
  if (info.szSidecarReason[0] != '\0')
    return str + ", the default (" + strSidecar + " is ignored: " + info.szSidecarReason + ")";
  return str + ", the default (no " + strSidecar + ")";
}

bool LoadSequenceSidecar(const Sequence& seq, std::string* pstrName, SidecarFile* psf) {
  PICTRAINSEQUENCEINFO info;
  pstrName->clear();
  if (!DescribeSequenceTime(seq, &info) || !info.fSidecar) return false;
  *pstrName = info.szSidecar;
  std::string strError;
  return ReadSidecarFile(*pstrName, psf, &strError);
}
