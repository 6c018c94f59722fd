// TIFF frame files: the reader and writer ReadFrame and WriteFrame pick.
#pragma once

#include "frames/frame.h"

// Reads the TIFF file open at the start of the image into the frame buffers;
// closes the file on every path.
HRESULT ReadTIFF(HMMIO hmmio, CFrameBuffers* pfr);

// Whether WriteTIFF takes frames of the format in *pfr (already through
// CheckFormatToWrite): AVIERR_OK, or AVIERR_BADFORMAT with the reason.
// Reads the format only; the writer asks it before it writes a byte, and a
// host asks it through the module's own interface without writing.
HRESULT CheckTIFFFormat(const CFrameBuffers* pfr);

// Writes the frame's format and the bits at lpBits as a TIFF file. AVIERR_OK
// leaves the file open; a failure closes it.
HRESULT WriteTIFF(HMMIO hmmio, LPVOID lpBits, LONG cbBits, CFrameBuffers* pfr);
