// The sequence's time as the module tells it (IPictrainSequence), and the
// checksums of its sidecar checked against the frames.
#pragma once

#include <string>
#include <vector>

#include "sequence.h"
#include "sidecarfile.h"

// What the module says of the opened sequence's time; false when the
// module does not answer (an older module).
bool DescribeSequenceTime(const Sequence& seq, PICTRAINSEQUENCEINFO* pinfo);

// Reads a --rate option's text into *pdwRate / *pdwScale; false with
// *pstrError saying what is wrong with it.
bool ParseRateOption(const std::string& str, std::uint32_t* pdwRate, std::uint32_t* pdwScale, std::string* pstrError);

// "stop", "hold", "blank".
const char* GapsName(DWORD dwGaps);

// One frame whose file does not match its checksum.
struct ChecksumMismatch {
  std::string strFile;
  std::string strReason;  // "differs from the sidecar's checksum", or why the file cannot be read
};

// Checks every checksum of sf against the frame files named by naming:
// the mismatches, in number order.
std::vector<ChecksumMismatch> VerifyChecksums(const SidecarFile& sf, const FrameNaming& naming);

// The sequence's time for info: "23.976 fps (24000/1001), from shot.bmp.seq",
// "15 fps, the default (no shot.bmp.seq)", or the default with why the
// sidecar found was ignored.
std::string RateLine(const PICTRAINSEQUENCEINFO& info);

// The sidecar of the sequence seq and its checksums; false when it has none
// or cannot be used (*pstrName names it either way).
bool LoadSequenceSidecar(const Sequence& seq, std::string* pstrName, SidecarFile* psf);
