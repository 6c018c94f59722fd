// Loading libpictrain.so and talking to it: the helper every host shares
// (pictrain/host.h), and what the result codes mean in this program's words.
#pragma once

#include <string>

#include "pictrain/host.h"

using pictrain::ComRef;
using pictrain::Module;
using pictrain::ResultName;

// What the code means in this system ("content or format that cannot be read or written").
std::string ResultMeaning(HRESULT hr);
// "AVIERR_BADFORMAT: content or format that cannot be read or written".
std::string DescribeResult(HRESULT hr);
