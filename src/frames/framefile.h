// Reading a sequence's frame into the object's one-frame cache, with the
// format told by the file's first bytes, and writing a frame to its own
// file, with the format chosen by the name's extension.
#pragma once

#include "server/avifile.h"

// Makes stream position lFrame the current frame. AVIERR_OK at once when it
// already is; else AVIERR_FILEOPEN, AVIERR_FILEREAD (fewer than 4 bytes),
// AVIERR_BADFORMAT (no signature matches) or the reader's result. After any
// failure no frame is cached.
HRESULT ReadFrame(CAVIFile* pfile, LONG lFrame);

// Reads the open frame file by its first bytes (the name plays no part) and
// widens a frame below 8 bits per pixel; closes the file. lCurFrame is -1
// from the moment a reader is called.
HRESULT ReadFrameFile(HMMIO hmmio, CFrameBuffers* pfr);

// Stores the bits at lpBits, in the object's current format, as the file of
// stream position lFrame. The writer is chosen from the name before any file
// is touched; the frame is written to a new file beside the target and moved
// over the target only after the writer, the flush and the close succeeded,
// so a failure leaves an existing frame as it was and nothing else behind.
HRESULT WriteFrame(CAVIFile* pfile, LONG lFrame, LPVOID lpBits, LONG cbBits);

using FRAMEREADER = HRESULT (*)(HMMIO hmmio, CFrameBuffers* pfr);
using FRAMEWRITER = HRESULT (*)(HMMIO hmmio, LPVOID lpBits, LONG cbBits, CFrameBuffers* pfr);

// The reader for a file whose first four bytes are rgbHead, or null; sets
// *pfGIFAt128 when the file must be probed for "GIF" at offset 128.
FRAMEREADER ChooseReader(const BYTE rgbHead[4], bool* pfGIFAt128);
// The writer for a frame name by its last three characters, or null.
FRAMEWRITER ChooseWriter(LPCSTR szName);
