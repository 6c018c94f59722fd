// The existence test of a count: whether the frame file at a stream
// position is there, asked of the system name by name (OpenFile with
// OF_EXIST) for the first names and, once a sequence proves long, answered
// from one listing of its folder.
#pragma once

#include "sequence/avifile.h"

// The state of one count. Positions are asked in increasing order.
struct FRAMEPROBE {
  const CAVIFile* pfile;
  DWORD cSpan;       // positions that may be asked: 0 to cSpan - 1
  DWORD* pdwListed;  // the listed positions, sorted: position × 4 + LISTED_* kind; null before or without a listing
  DWORD cListed;
  DWORD cAlloc;      // entries pdwListed holds room for
  DWORD iNext;       // the first listed entry not behind the last position asked
  BOOL fListingTried;
  BOOL fListed;      // the folder was listed whole
  BOOL fBeyond;      // the listing showed a name of the sequence's numbering past cSpan
  DWORD dwBeyond;    //   the lowest such number
};

// Starts a count over positions 0 to cSpan - 1 (at most lMaxNumber + 1).
void BeginFrameProbe(FRAMEPROBE* pprobe, const CAVIFile* pfile, DWORD cSpan);
// True when the frame file of stream position lPos is a regular file that
// the count takes: exactly what OpenFile with OF_EXIST says of the name,
// except that a regular file the listing shows is taken without asking who
// may read it (one that may not be read fails when it is read, with its
// reason). A name the listing does not show, a link and an entry of a kind
// the listing does not tell are asked of OpenFile, so that names found by a
// case-folding file system or through links count exactly as they would.
bool FrameExists(FRAMEPROBE* pprobe, DWORD lPos);
// After a count that stopped at position lEnd (the first it did not take):
// false when the count listed no folder; else true, with *pfFound telling
// whether the listing showed a name of the sequence's numbering (any kind
// of entry: the caller asks it) for a number after lEnd's, and *pdwNumber
// the lowest such file number.
bool ListedAfterEnd(const FRAMEPROBE* pprobe, DWORD lEnd, bool* pfFound, DWORD* pdwNumber);
// Frees what the count holds.
void EndFrameProbe(FRAMEPROBE* pprobe);
