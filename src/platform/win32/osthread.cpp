// The system's threads on Windows: none are offered yet. The one user of a
// worker thread (the read-ahead of frames a host reads in order) would also
// need file stamps (osfile.cpp gives none here), so on this system it never
// starts and every frame is read in the call that asks for it.
#include "platform/osthread.h"

bool OsStartThread(OSTHREADSTART*, OSTHREAD*) { return false; }
void OsJoinThread(OSTHREAD) {}
