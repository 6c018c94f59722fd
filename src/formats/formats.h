// The dispatch above the codecs: a frame file's format told by its first
// bytes (reading) and by its name's extension (writing). It sees only a file
// handle and the frame buffers, never the object or its naming rule.
#pragma once

#include "frames/frame.h"

// Reads the open frame file by its first bytes (the name plays no part) and
// widens a frame below 8 bits per pixel; closes the file. AVIERR_FILEREAD
// (fewer than 4 bytes), AVIERR_BADFORMAT (no signature matches) or the
// reader's result. lCurFrame is -1 from the moment a reader is called.
// With pfr->fHeaderOnly each reader stops once the format is set (the
// header probe: its own header rules and refusals, no pixel data), and the
// widening changes the header alone. A refusal leaves its reason
// (frames/reason.h) and pfr->desc as far as the reader got.
HRESULT ReadFrameFile(HMMIO hmmio, CFrameBuffers* pfr);

using FRAMEREADER = HRESULT (*)(HMMIO hmmio, CFrameBuffers* pfr);
using FRAMEWRITER = HRESULT (*)(HMMIO hmmio, LPVOID lpBits, LONG cbBits, CFrameBuffers* pfr);

// The writer for a frame name by its extension (its last three or four
// characters, any case), or null.
FRAMEWRITER ChooseWriter(LPCSTR szName);
