// The reason of a refusal, in plain words, made where the refusal is
// decided: the codec or check that refuses a file says which field held
// which value ("TIFF compression 34712 (JPEG 2000) is not read"). One per
// thread, so that objects on separate threads keep their own. The sequence
// layer clears it before reading or writing a frame and takes what is left
// into the object's record of its last failure.
#pragma once

#include "platform/platform.h"

constexpr int kcchFailReason = 256;

// Records the reason (printf-style, cut to fit) and returns hr, so that a
// refusal reads `return FailWith(AVIERR_BADFORMAT, "...", ...);`. The first
// reason recorded since the last clear stays: the deepest refusal is the
// one that names the cause.
HRESULT FailWith(HRESULT hr, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
// Forgets the reason recorded on this thread.
void ClearFailReason();
// The reason recorded on this thread since the last clear; "" when none.
const char* FailReason();
