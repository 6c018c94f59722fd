// Reading a sequence's frame into the object's one-frame cache and writing
// a frame to its own file: the name from the template, the cache, and the
// temporary name and move that keep a failed write from destroying a frame.
#pragma once

#include "sequence/avifile.h"

// Makes stream position lFrame the current frame. AVIERR_OK at once when it
// already is; else AVIERR_FILEOPEN or ReadFrameFile's result. A failure
// before a reader touched the buffers (no file, a format not known) keeps
// the frame cached before; once a reader ran and failed, none is cached.
HRESULT ReadFrame(CAVIFile* pfile, LONG lFrame);

// The read-ahead's worker's read (sequence/readahead.cpp): the frame file
// szName into *pfr, the file's stamp as it was opened into *pstamp; when
// pfnUsable refuses the stamp, AVIERR_FILEREAD before any pixel is read.
// Touches nothing but its arguments and its own thread's reason.
HRESULT ReadFrameAhead(LPCSTR szName, CFrameBuffers* pfr, FILESTAMP* pstamp, bool (*pfnUsable)(const FILESTAMP&));

// Reads the header of stream position lFrame's file into *pfr (buffers of
// the caller's, fHeaderOnly set here): its format and the size of its bits,
// none of the bits themselves. The object's cache is not touched; a failure
// is recorded as ReadFrame's are.
HRESULT ProbeFrame(CAVIFile* pfile, LONG lFrame, CFrameBuffers* pfr);

// Records a failure of stream position lPos (-1 for none) as the object's
// last: its code and the reason this thread's reader left, or else the
// code's meaning. Does nothing for a success.
void NoteFailure(CAVIFile* pfile, LONG lPos, HRESULT hr);

// No frame is cached: the next ReadFrame reads its file (a new object, a
// new sequence, a format replaced).
void ForgetCachedFrame(CAVIFile* pfile);

// Stores the bits at lpBits, in the object's current format, as the file of
// stream position lFrame. The writer is chosen from the name before any file
// is touched; the frame is written to a new file beside the target and moved
// over the target only after the writer, the flush and the close succeeded,
// so a failure leaves an existing frame as it was and nothing else behind.
// The flush puts the new file on the disk only when it replaces a file.
HRESULT WriteFrame(CAVIFile* pfile, LONG lFrame, LPVOID lpBits, LONG cbBits);

// Stores the cb bytes at lpv as the whole of the file szName the way a frame
// is stored: a new file beside it, flushed, then moved over the name.
HRESULT StoreWholeFile(LPCSTR szName, LPCVOID lpv, LONG cb);
