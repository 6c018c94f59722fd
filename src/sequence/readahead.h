// Reading ahead for a host that reads frames in order, as a player does:
// after a Read of position n that came right after a Read of n - 1, one
// worker thread reads frame n + 1 into a block of its own while the host
// works on frame n, and ReadFrame takes that frame for position n + 1 by
// swapping the blocks (no copy). The worker touches nothing but its own
// job (the name it was given, its block, its result), never the host's
// buffer, the object's other fields or the calling thread's reason; every
// call that needs its block or changes what it read (a read of a frame not
// cached, a write, an Open, a change of the sequence's time, the last
// Release) waits for it first. Whatever goes wrong ahead (no thread, no
// memory, a file that fails to read, a file changed, deleted or replaced
// since the worker read it) is not reported: the frame is read in the
// call that asks for it, as without the worker, so that every result and
// every reason are exactly those of a read without it. Memory: one frame
// more than the cache.
#pragma once

#include "sequence/avifile.h"

// Only a host that works on each frame before it asks for the next (one
// millisecond or more) has frames read ahead: one that asks at once would
// only wait for the worker. PICTRAIN_READAHEAD in the environment, asked
// each time a worker would start, changes that: 0 turns reading ahead off,
// 1 reads ahead whatever the host's pace (to compare, or for a test).
constexpr char kszReadAheadVariable[] = "PICTRAIN_READAHEAD";

// A new object: no worker, an empty block.
void InitReadAhead(CAVIFile* pfile);
// The object's end: waits for a worker and frees its block.
void FreeReadAhead(CAVIFile* pfile);
// Waits for a worker and forgets what it read: the files or the names are
// about to change (a write, a new sequence, a new time of the sequence).
void DropReadAhead(CAVIFile* pfile);

// ReadFrame's first step for a position that is not cached: waits for a
// worker, then, when its block holds lFrame, read without a failure from
// the file that lFrame's name leads to now, unchanged since, swaps it in
// as the cached frame (lCurFrame is the caller's to set). True when taken.
bool TakeReadAhead(CAVIFile* pfile, LONG lFrame);

// After a Read (or a top-down read) handed out position lPos: when it
// follows a Read of lPos - 1 (and the host's pace asks for it), starts a
// worker on lPos + 1, if that is a frame file of the stream and not
// already read ahead. Never fails: when
// no worker can start there is simply none.
void ReadAheadAfterRead(CAVIFile* pfile, LONG lPos);
