// PCX frame files: the reader and writer ReadFrame and WriteFrame pick.
#pragma once

#include "frames/frame.h"

// Reads the PCX file open at the start of the image into the frame buffers;
// closes the file on every path.
HRESULT ReadPCX(HMMIO hmmio, CFrameBuffers* pfr);

// Reads the first page of the DCX file open at its start (a PCX file at the
// offset its page table gives); closes the file on every path.
HRESULT ReadDCX(HMMIO hmmio, CFrameBuffers* pfr);

// Whether WritePCX takes frames of the format in *pfr (already through
// CheckFormatToWrite): AVIERR_OK, or AVIERR_BADFORMAT with the reason.
// Reads the format only; the writer asks it before it writes a byte, and a
// host asks it through the module's own interface without writing.
HRESULT CheckPCXFormat(const CFrameBuffers* pfr);

// Writes the frame's format and the bits at lpBits as a PCX file. AVIERR_OK
// leaves the file open; a failure closes it.
HRESULT WritePCX(HMMIO hmmio, LPVOID lpBits, LONG cbBits, CFrameBuffers* pfr);
