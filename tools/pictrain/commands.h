// The commands, one file each.
#pragma once

#include "module.h"
#include "options.h"

// The commands share one signature: module and options in, exit code out.
int CommandInfo(Module* pmodule, const Options& opt);
int CommandConvert(Module* pmodule, const Options& opt);
int CommandCheck(Module* pmodule, const Options& opt);
int CommandSeq(Module* pmodule, const Options& opt);
