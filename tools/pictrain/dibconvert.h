// Turning a frame that a writer cannot take into one it can, as a host with
// a decompressor does: run-length and bit-field frames decoded to
// uncompressed ones, depths a format does not hold changed to ones it does
// (24 and 32 bits reduced to 256 colours for GIF). Which frames a writer
// takes is the module's to say: it refuses one with AVIERR_BADFORMAT before
// anything is written, and the host keeps no copy of that rule.
#pragma once

#include <functional>
#include <string>

#include "options.h"
#include "sequence.h"

// Writes a frame through the module, returning its answer.
using FrameWrite = std::function<HRESULT(const FrameData& fd)>;

// Writes *pfd through write; while the module refuses the frame
// (AVIERR_BADFORMAT), changes it a step at a time (compression decoded,
// then below 8 bits to 8, 32 to 24, 24 to 8) and asks again. True with
// *phr the last answer (the frame written, or a failure other than a
// refusal); *pfd holds the frame last offered. False with *pstrWhy when the
// frame has no conversion the module takes (strFormat names the format in
// that text).
bool WriteConverted(const FrameWrite& write, const std::string& strFormat, Dither dither, FrameData* pfd,
                    HRESULT* phr, std::string* pstrWhy);
