// BMP and DIB frame files: the in-memory frame is itself a packed DIB, so
// reading completes a few header fields and writing prefixes a file header.
#pragma once

#include "frames/frame.h"

// Reads the bitmap file open at offset 0 into the frame buffers; closes the
// file on every path. AVIERR_OK, AVIERR_FILEREAD, AVIERR_BADFORMAT or
// AVIERR_MEMORY.
HRESULT ReadBMP(HMMIO hmmio, CFrameBuffers* pfr);

// Reads a packed DIB (a BITMAPINFOHEADER, its masks and colours, then the
// bits, with no file header: what clipboard dumps hold) open at offset 0.
HRESULT ReadPackedDIB(HMMIO hmmio, CFrameBuffers* pfr);

// Whether WriteBMP takes frames of the format in *pfr (already through
// CheckFormatToWrite): AVIERR_OK, or AVIERR_BADFORMAT with the reason.
// Reads the format only; the writer asks it before it writes a byte, and a
// host asks it through the module's own interface without writing.
HRESULT CheckBMPFormat(const CFrameBuffers* pfr);

// Writes the frame's format and cbBits bytes at lpBits as a bitmap file.
// AVIERR_OK leaves the file open; a failure closes it.
HRESULT WriteBMP(HMMIO hmmio, LPVOID lpBits, LONG cbBits, CFrameBuffers* pfr);
