// Usage errors: the message in plain words, the usage line of the command
// it concerns, and where the full help is.
#pragma once

#include <string>

// The usage line of strCommand ("convert", "check", "info", "seq set"), or
// of pictrain itself for any other.
std::string UsageLine(const std::string& strCommand);

// Prints "pictrain: MESSAGE", the usage line and the pointer to --help on
// standard error; returns the usage exit status.
int UsageError(const std::string& strCommand, const std::string& strMessage);
