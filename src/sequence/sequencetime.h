// The sequence's time on the handler object: its sidecar read at Open (the
// rate, and what a missing number means), frames shown across missing
// numbers, and the sidecar written when a written sequence's object goes.
#pragma once

#include "sequence/avifile.h"

// Frames a second of a sequence without a sidecar.
constexpr DWORD kdwDefaultRate = 15;
// True for that rate in any scale, and for a rate of 0 (none given).
bool IsDefaultRate(DWORD dwRate, DWORD dwScale);

// Looks for the sequence's sidecar and takes what it says: the rate into
// both records, the gap policy, the checksum count. A sidecar that cannot
// be read or does not parse is ignored whole, its reason kept in
// szSidecarReason; the sequence then opens as if there were none.
void LoadSidecar(CAVIFile* pfile);

// The stream's length from position 0: with the gap policy stop, up to the
// first missing number (at most lMaxNumber + 1 files); with hold or blank,
// up to the sidecar's last number, marking which positions have a file.
// AVIERR_MEMORY when the marks cannot be held.
HRESULT CountSequence(CAVIFile* pfile, DWORD* pcFrames);

// True when position lFrame is inside the stream but has no file, and the
// policy shows something there.
bool IsMissingPosition(const CAVIFile* pfile, LONG lFrame);
// A frame was written at lFrame: it exists from now on.
void MarkPositionPresent(CAVIFile* pfile, LONG lFrame);
// Makes such a position the current frame: the frame before it (hold), or a
// black frame of that frame's size and depth (blank).
HRESULT ReadMissingPosition(CAVIFile* pfile, LONG lFrame);

// Writes the sidecar of a sequence written through this object, when it
// has something to say: a rate other than the default, a gap policy set by
// the host, or an older sidecar to replace. Temporary file, flush, move, as
// a frame. Quiet on failure: the object is going (the reason is kept).
void SaveSidecar(CAVIFile* pfile);
// Releases what LoadSidecar and CountSequence hold.
void FreeSidecarState(CAVIFile* pfile);
