// Turning a frame that a writer cannot take into one it can, as a host with
// a decompressor does: run-length and bit-field frames decoded to
// uncompressed ones, depths a format does not hold changed to ones it does
// (24 and 32 bits reduced to 256 colours for GIF).
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "framedata.h"
#include "writerrules.h"

// Changes *pfd, in place, into a frame the writer of rules takes (the
// module's answers, writerrules.h). False with *pstrWhy when no conversion
// exists, or when the frame's output would pass the pixel cap (pictrain/pixelcap.h), which is checked before anything the
// size decides is allocated.
bool ConvertForFormat(const WriterRules& rules, Dither dither, FrameData* pfd, std::string* pstrWhy);

// Changes the uncompressed frame *pfd (as ConvertForFormat leaves it) to
// cBitsWanted bits: an 8-bit palette frame packed into 1 or 4 bits when it
// uses no more colours than they hold (each pixel keeps its colour),
// palette frames widened, true colour reduced. With fForced (--depth) a
// depth the writer does not take, or colours that do not fit, fail with
// *pstrWhy; otherwise (the file's own depth) the frame is kept as it is.
bool ChangeDepth(const WriterRules& rules, int cBitsWanted, bool fForced, Dither dither, FrameData* pfd,
                 std::string* pstrWhy);
// Changes *pfd into an uncompressed 24-bit frame of the same pixels.
bool ToTrueColour(FrameData* pfd, std::string* pstrWhy);
// Changes *pfd into an 8-bit frame of the palette rgrgb (at most 256
// colours), each pixel its nearest colour (dithered or not): the frames
// of a sequence given one palette all carry the same table.
bool MapToPalette(const std::vector<RGBQUAD>& rgrgb, Dither dither, FrameData* pfd, std::string* pstrWhy);
