// Turning a frame that a writer cannot take into one it can, as a host with
// a decompressor does: run-length and bit-field frames decoded to
// uncompressed ones, depths a format does not hold changed to ones it does
// (24 and 32 bits reduced to 256 colours for GIF).
#pragma once

#include <string>

#include "options.h"
#include "framedata.h"

// The write formats by extension: "bmp", "dib", "pcx", "gif", "tif" (also
// for ".tiff"); empty when the extension names none.
std::string WriteFormatOf(const std::string& strExtension);

// Changes *pfd, in place, into a frame strFormat's writer takes. False with
// *pstrWhy when no conversion exists, or when the frame's output would pass
// the pixel cap (pictrain/pixelcap.h), which is checked before anything the
// size decides is allocated.
bool ConvertForFormat(const std::string& strFormat, Dither dither, FrameData* pfd, std::string* pstrWhy);
