// GIF frame files: the reader and writer ReadFrame and WriteFrame pick.
#pragma once

#include "frames/frame.h"

// Reads the GIF file open at the start of the image into the frame buffers;
// closes the file on every path.
HRESULT ReadGIF(HMMIO hmmio, CFrameBuffers* pfr);

// Writes the frame's format and the bits at lpBits as a GIF file. AVIERR_OK
// leaves the file open; a failure closes it.
HRESULT WriteGIF(HMMIO hmmio, LPVOID lpBits, LONG cbBits, CFrameBuffers* pfr);
