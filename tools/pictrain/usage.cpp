// Usage lines, one per command, kept beside the one routine that prints them.
#include "usage.h"

#include <cstdio>

#include "options.h"
#include "text.h"

// Picks the usage text for a command and reports command line errors with it. Commands are matched
// by their exact string, so an unknown or empty one falls through to the general line. UsageError
// prints and hands back the exit status, leaving the exit to its caller.
std::string UsageLine(const std::string& strCommand) {
  if (strCommand == "info") return "pictrain info [--frames] [--records] [--json] [-j N] FRAME";
  if (strCommand == "convert")
    return "pictrain convert [-y] [--keep-going] [--no-wait] [--no-sync] [--dither fs|none] [--depth N]\n"
           "                        [--palette frame|sequence] [--rate R] [--checksums] [--across-gaps] [--first N]\n"
           "                        [--count N] [-j N] SRC DST";
  if (strCommand == "check") return "pictrain check [--across-gaps] [--first N] [--count N] [-j N] FRAME";
  if (strCommand == "seq set") return "pictrain seq set [--rate R] [--gaps stop|hold|blank] [--checksums] FRAME";
  return "pictrain [--module PATH] [--max-pixels N] [-q] info|convert|check|seq set|help [OPTIONS] ARGS";
}

int UsageError(const std::string& strCommand, const std::string& strMessage) {
  // Shown escapes the message only: convert's usage line holds real line breaks that must stay.
  std::fprintf(stderr, "pictrain: %s\nUsage: %s\nTry 'pictrain --help' for more information.\n",
               Shown(strMessage).c_str(), UsageLine(strCommand).c_str());
  return kExitUsage;
}
