// What the command line asked for, once parsed, and the exit statuses.
#pragma once

#include <string>

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a frame failed, a gap was met, or the job failed
constexpr int kExitUsage = 2;   // unknown command or option, missing argument
constexpr int kExitModule = 3;  // the module could not be loaded

enum class Dither { kFloydSteinberg, kNone };

struct Options {
  std::string strModule;
  std::string strSource;  // info, check: the sequence; convert: the source
  std::string strTarget;  // convert: the destination's first frame
  bool fFrames = false;    // info --frames
  bool fRecords = false;   // info --records
  bool fJson = false;      // info --json
  bool fOverwrite = false;   // convert -y
  bool fAcrossGaps = false;  // convert, check --across-gaps
  bool fKeepGoing = false;   // convert --keep-going
  bool fNoWait = false;      // convert --no-wait
  bool fNoSync = false;      // convert --no-sync
  bool fQuiet = false;       // -q
  unsigned cJobs = 0;        // -j; 0 until resolved to the number of cores
  unsigned long long cFirst = 0;  // --first: frames skipped at the start
  long long cCount = -1;          // --count: -1 for every frame
  Dither dither = Dither::kFloydSteinberg;
  bool fSequencePalette = false;  // convert --palette sequence: one palette for every frame
  int cDepth = 0;           // convert --depth: every frame written at it; 0 for each file's own depth
  std::string strRate;      // convert, seq set --rate: the sequence's rate
  std::string strGaps;      // seq set --gaps: stop, hold or blank
  bool fChecksums = false;  // convert, seq set --checksums
};
