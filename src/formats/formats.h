// The dispatch above the codecs: a frame file's format told by its first
// bytes (reading) and by its name's extension (writing). It sees only a file
// handle and the frame buffers, never the object or its naming rule.
#pragma once

#include "frames/frame.h"

using FRAMEREADER = HRESULT (*)(HMMIO hmmio, CFrameBuffers* pfr);
using FRAMEWRITER = HRESULT (*)(HMMIO hmmio, LPVOID lpBits, LONG cbBits, CFrameBuffers* pfr);
using FRAMEFORMATCHECK = HRESULT (*)(const CFrameBuffers* pfr);

// A writer as a frame's name chooses it: the extension that chose it (in
// upper case), the file format it writes, the writer and its format check.
struct FRAMEWRITERDESC {
  char szExtension[5];
  DWORD fccFormat;  // PICTRAIN_FORMAT_*
  char szFormat[8];
  FRAMEWRITER pfnWrite;
  FRAMEFORMATCHECK pfnCheck;
};

// Tells the open frame file's format by its first bytes (the name plays no
// part) and leaves the file where its reader begins. On failure the file is
// closed and the frame buffers untouched: AVIERR_FILEREAD (fewer than 4
// bytes), AVIERR_BADFORMAT (no signature matches).
HRESULT ProbeFrameFile(HMMIO hmmio, FRAMEREADER* ppfnRead);
// Reads a probed file with its reader and widens a frame below 8 bits per
// pixel; closes the file. The reader's result; from the call on, the frame
// buffers hold whatever the reader left.
HRESULT ReadProbedFrameFile(HMMIO hmmio, FRAMEREADER pfnRead, CFrameBuffers* pfr);
// The two in turn.
HRESULT ReadFrameFile(HMMIO hmmio, CFrameBuffers* pfr);

// The writer for a frame name by its extension (its last three or four
// characters, any case), or null.
FRAMEWRITER ChooseWriter(LPCSTR szName);
// The same, described: AVIERR_OK with *ppwriter, or AVIERR_BADFORMAT with
// the reason naming every extension the writers take and the name's own.
HRESULT ChooseFrameWriter(LPCSTR szName, const FRAMEWRITERDESC** ppwriter);
// Whether the writer szName chooses takes frames of the format in *pfr, as
// a write would decide it before writing a byte (CheckFormatToWrite, then
// the writer's own check): AVIERR_OK, or AVIERR_BADFORMAT with the reason.
// Reads the format only; nothing is opened or allocated.
HRESULT CheckFrameWriter(LPCSTR szName, const CFrameBuffers* pfr);
