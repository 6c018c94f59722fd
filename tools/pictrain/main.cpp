// pictrain: the command-line host. Loads libpictrain.so the way any host
// does and offers the everyday jobs on a sequence of frame files: show it,
// convert it to another format, check that it reads.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "pictrain/pixelcap.h"
#include "jobs.h"
#include "jsonout.h"
#include "liqpalette.h"
#include "naming.h"
#include "quantise.h"
#include "text.h"
#include "usage.h"

#ifndef PICTRAIN_VERSION
// Parses the command line into one Options value, checks it, loads the module and hands both to
// the routine of the chosen command, whose return value becomes the exit status. Whole numbers
// arrive as text in NumberOption values and are converted after parsing, so that their errors are
// worded here. CLI11's parse errors are reworded too, and get a hint when a name looks like an
// option. The order in main matters: the pixel cap goes into the environment before the module is
// loaded, and help and version are answered before a command is demanded.
#define PICTRAIN_VERSION "0.0.0"
#endif

namespace {

// CLI11's own help is switched off in main, so an option added there shows here only when its text
// is added too. The two path macros are joined in by literal concatenation and must therefore be
// string literals.
constexpr char kszHelp[] =
    "Usage: pictrain [--module PATH] [-q] COMMAND [OPTIONS] ARGS\n"
    "\n"
    "Works on a sequence of numbered frame files (shot0001.bmp, shot0002.bmp, ...)\n"
    "through the PICTRAIN module. A sequence is named by its first frame file; it\n"
    "runs from that number up to the first number whose file is missing. ffmpeg's\n"
    "patterns name the first frame too: shot_%04d.bmp, shot_%d.bmp.\n"
    "\n"
    "Commands:\n"
    "  info FRAME       first and last file, frame count, duration, and the sizes,\n"
    "                   depths and file formats that occur; where the sequence ends\n"
    "    --frames       also list every frame: file, format, the file's own bits,\n"
    "                   width, height, bits as read, colours, format bytes, bytes\n"
    "    --records      also show the module's file and stream records\n"
    "    --json         print the same as one JSON object (errors too)\n"
    "  convert SRC DST  read every frame of the sequence SRC starts and write it\n"
    "                   to the sequence DST names, in the format of DST's\n"
    "                   extension (bmp, dib, pcx, gif, tif); all frames or none:\n"
    "                   e.g. pictrain convert shot0001.bmp out0001.gif\n"
    "    -y, --overwrite  replace existing destination frames, and remove the old\n"
    "                   frames that would continue the new sequence\n"
    "    --keep-going   convert every frame that can be, list the rest, exit 1\n"
    "    --depth N      write every frame at N bits (1, 4, 8, 24, 32 as the format\n"
    "                   takes them); by default each at its file's own depth where\n"
    "                   the format takes it (a 1-bit BMP, PCX or TIFF to BMP: 1 bit)\n"
    "    --palette frame|sequence  frame: each frame reduced to 256 colours has its\n"
    "                   own palette; sequence: a first pass over every frame makes\n"
    "                   one palette, and every frame is written with it (8 bits),\n"
    "                   so that an animation does not flicker\n"
    "    --dither fs|none  how 24- and 32-bit frames are reduced to 256 colours\n"
    "                   (Floyd-Steinberg by default; exact at 256 colours or fewer)\n"
    "    --rate R       the destination's rate in its sidecar (24, 30000/1001,\n"
    "                   23.976); by default the source's; frames keep their numbers\n"
    "    --checksums    record every written frame's SHA-256 in the sidecar\n"
    "    --no-wait      fail at once when another convert is writing into the\n"
    "                   destination folder, rather than wait for it\n"
    "    --no-sync      do not make sure the frames are on the disk before the job\n"
    "                   ends (faster; for scratch work: a power cut may lose them)\n"
    "  check FRAME      read every frame; list those that fail, with the reason;\n"
    "                   with checksums in the sequence's sidecar, check them too\n"
    "  seq set FRAME    write or update the sequence's sidecar (shot0001.bmp:\n"
    "                   shot.bmp.seq), which keeps its time beside the frames;\n"
    "                   no frame is touched\n"
    "    --rate R       frames a second: 24, 30000/1001, 23.976\n"
    "    --gaps P       what a missing number shows: stop (the sequence ends\n"
    "                   there), hold (the frame before it), blank (black)\n"
    "    --checksums    record every frame file's SHA-256, for check\n"
    "  help             show this text\n"
    "\n"
    "Options of convert and check:\n"
    "  --across-gaps    go on after a missing number: each later run of numbers is\n"
    "                   handled too, and keeps its numbers (a gap stays a gap)\n"
    "  --first N        skip the first N frames\n"
    "  --count N        handle at most N frames\n"
    "  -j, --jobs N     threads (default: the number of cores); the output is the\n"
    "                   same for any N\n"
    "\n"
    "Options:\n"
    "  --module PATH    load the module from PATH; otherwise it is looked for at\n"
    "                   ../" PICTRAIN_INSTALL_LIBDIR "/libpictrain.so beside this program, in the build\n"
    "                   tree, at " PICTRAIN_INSTALLED_MODULE "\n"
    "                   and through the loader's search path\n"
    "  --max-pixels N   read and convert frames of up to N pixels (width x height;\n"
    "                   default 600000000, or PICTRAIN_MAX_PIXELS): a larger frame\n"
    "                   is refused before it is decoded, as a decompression bomb\n"
    "  -q, --quiet      print nothing but errors (and what was asked for)\n"
    "  -h, --help       show this text\n"
    "  --version        show the version and the module that would be loaded\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  a frame failed, a gap cut the sequence short, or the job failed\n"
    "  2  usage error: unknown command or option, missing argument\n"
    "  3  the module could not be loaded\n";

// The whole-number options, taken as text and read here so that a value
// that is no number, or out of range, is told in plain words.
struct NumberOption {
  // Opens the error message. The jobs option is called -j there even when --jobs was typed.
  const char* szName;
  std::string strValue;  // empty when not given
  // Both ends are allowed values. UINT64_MAX as the upper end means no limit, and the message then
  // says "or more" instead of naming a range.
  std::uint64_t qwMin, qwMax;
  const char* szWhat;  // what the number counts, for the message
};

// Reads str as a whole number in [qwMin, qwMax]; otherwise *pstrError says why.
bool ReadWholeNumber(const NumberOption& opt, std::uint64_t* pqw, std::string* pstrError) {
  const std::string& str = opt.strValue;
  std::string strRange = opt.qwMax == UINT64_MAX ? std::to_string(opt.qwMin) + " or more"
                                                  : "from " + std::to_string(opt.qwMin) + " to " + std::to_string(opt.qwMax);
  // Nineteen digits at most: the largest such number, 9999999999999999999, is below 2^64, so
  // std::stoull below cannot throw. A text of 20 digits is refused by its length alone.
  const bool fDigits = !str.empty() && str.size() <= 19 &&
                       std::all_of(str.begin(), str.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  if (!fDigits) {
    // Picks the reason: "-5" is a negative number, 20 digits or more are too large a number, and
    // "4x" is not a whole number.
    const bool fNegative = str.size() > 1 && str[0] == '-' &&
                           std::all_of(str.begin() + 1, str.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    *pstrError = std::string(opt.szName) + " " + str + ": " +
                 (fNegative ? "a negative number" : str.size() > 19 && str.find_first_not_of("0123456789") == std::string::npos
                                                        ? "too large a number"
                                                        : "not a whole number") +
                 "; " + opt.szWhat + " is a whole number " + strRange;
    return false;
  }
  *pqw = std::stoull(str);
  // Catches well-formed numbers outside the option's own range: "-j 0" has only digits but is
  // below the minimum of 1. *pqw is already written by then, so it means something only when the
  // result is true.
  if (*pqw < opt.qwMin || *pqw > opt.qwMax) {
    *pstrError = std::string(opt.szName) + " " + str + ": out of range; " + opt.szWhat + " is a whole number " + strRange;
    return false;
  }
  return true;
}

// The command whose usage line goes with an error: the deepest one named.
std::string CommandName(const CLI::App& app) {
  // Walks down from the program through the parsed subcommands and joins their names: "seq set" is
  // built as "seq", then " set". The result is empty when no command was recognised, which main
  // also uses to tell an unknown command from a surplus argument.
  std::string strName;
  for (const CLI::App* psub = &app; psub != nullptr;) {
    const CLI::App* pnext = nullptr;
    // The loop leaves the last subcommand parsed at this level, or null when there is none, which
    // ends the walk.
    for (const CLI::App* p : psub->get_subcommands()) pnext = p;
    if (pnext == nullptr) break;
    strName += (strName.empty() ? "" : " ") + pnext->get_name();
    psub = pnext;
  }
  return strName;
}

// A name that starts with a dash is taken for an option; the hint shows the
// two ways to give it as a name.
std::string DashHint(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    const std::string str = argv[i];
    // After "--" a leading dash no longer makes an option, so no name there needs the hint.
    if (str == "--") break;
    // A lone "-" and long options without a dot are passed over. A dot suggests a file name, so
    // "--shot.bmp" stays a candidate.
    if (str.size() < 2 || str[0] != '-' || (str.compare(0, 2, "--") == 0 && str.find('.') == std::string::npos)) continue;
    struct stat st;
    // Without a dot, a word such as "-y" counts as a name only if a file of that name exists;
    // "-shot1.bmp" needs no such test.
    if (str.find('.') == std::string::npos && stat(str.c_str(), &st) != 0) continue;
    return " (a name that starts with '-' is read as an option: write ./" + str + ", or put -- before the names)";
  }
  // The empty text lets the caller append the result to any parse error.
  return "";
}

// CLI11's own words made plainer: which option or name, and what it wanted.
std::string ParseErrorText(const CLI::ParseError& e, bool fCommand, int argc, char** argv) {
  // The rewording depends on CLI11's English messages and error names. A message that matches none
  // of the patterns below comes through unchanged at the end.
  std::string str = e.what();
  for (const char* sz : {"The following argument was not expected: ", "The following arguments were not expected: "}) {
    if (str.compare(0, std::strlen(sz), sz) != 0) continue;
    const std::string strExtra = str.substr(std::strlen(sz));
    // A single leftover word with a leading dash can only have been meant as an option; several
    // leftovers, or a lone "-", go on to the cases below.
    if (strExtra.find(' ') == std::string::npos && strExtra.size() > 1 && strExtra[0] == '-')
      return "unknown option " + strExtra;
    // With no command recognised, the leftovers hold the mistyped command and perhaps its
    // arguments. Both sides are padded with spaces so that whole words are compared: "in" does not
    // match inside "info".
    if (!fCommand) {
      // CLI11 lists what it did not expect in no set order: the command is
      // the first of them on the command line.
      for (int i = 1; i < argc; i++)
        if (argv[i][0] != '-' && (" " + strExtra + " ").find(" " + std::string(argv[i]) + " ") != std::string::npos)
          return "unknown command " + std::string(argv[i]);
      return "unknown command " + strExtra;
    }
    // A command was recognised, so its names are already filled: "info a.bmp b.bmp" leaves b.bmp
    // as one argument too many.
    return (strExtra.find(' ') == std::string::npos ? "one argument too many: " : "arguments too many: ") + strExtra;
  }
  if (e.get_name() == "RequiredError") {
    // "SRC is required" becomes "SRC is missing".
    const std::size_t ich = str.find(" is required");
    if (ich != std::string::npos) return str.substr(0, ich) + " is missing";
  }
  if (e.get_name() == "ArgumentMismatch") {
    // "--rate: 1 required TEXT missing": the option was given no value.
    const std::size_t ich = str.find(": ");
    // The text before the colon is the option's name, so the example becomes "--rate needs a
    // value".
    if (ich != std::string::npos && str.find("missing") != std::string::npos) return str.substr(0, ich) + " needs a value";
  }
  return str;
}

// Convert and check bind the same variables, so main reads one set whichever of them ran. CLI11
// keeps references to them and fills them in while parsing, so they must still exist when
// app.parse runs.
void AddRangeOptions(CLI::App* papp, Options* popt, NumberOption* pfirst, NumberOption* pcount, NumberOption* pjobs) {
  papp->add_flag("--across-gaps", popt->fAcrossGaps);
  papp->add_option("--first", pfirst->strValue);
  papp->add_option("--count", pcount->strValue);
  papp->add_option("-j,--jobs", pjobs->strValue);
}

}  // namespace

// Returns UsageError's value for bad arguments, kExitFailed for a frame pattern that cannot be
// expanded, kExitModule when the module does not load, and otherwise what the command returns.
int main(int argc, char** argv) {
  Options opt;
  bool fHelp = false, fVersion = false;
  std::string strDither = "fs";
  CLI::App app("pictrain", "pictrain");
  // Without arguments this removes CLI11's built-in help flag, leaving -h free to be an ordinary
  // flag that sets fHelp.
  app.set_help_flag();
  app.add_flag("-h,--help", fHelp);
  app.add_flag("--version", fVersion);
  // A check reports failure by returning a non-empty text. Because an empty path is refused, an
  // empty strModule later means that no --module was given.
  app.add_option("--module", opt.strModule)->check([](const std::string& str) {
    return str.empty() ? std::string("option '--module' needs a path") : std::string();
  });
  app.add_flag("-q,--quiet", opt.fQuiet);
  // An option not given keeps an empty text and a converted value of 0. The minimum of 1 here
  // keeps that 0 distinct from any value a user can give.
  NumberOption maxpixels{"--max-pixels", "", 1, UINT64_MAX, "the pixel cap"};
  // Zero is allowed, since skipping no frames is the same as leaving the option out.
  NumberOption first{"--first", "", 0, UINT64_MAX, "the number of frames skipped"};
  NumberOption count{"--count", "", 1, UINT64_MAX, "the number of frames handled"};
  NumberOption jobs{"-j", "", 1, 4096, "the number of threads"};
  // Only the range is checked here, not whether a format takes the depth.
  NumberOption depth{"--depth", "", 1, 32, "the depth in bits a pixel"};
  app.add_option("--max-pixels", maxpixels.strValue);
  app.fallthrough();

  CLI::App* pinfo = app.add_subcommand("info");
  // The positional's name is also what the user reads in an error, as in "FRAME is missing".
  pinfo->add_option("FRAME", opt.strSource)->required();
  pinfo->add_flag("--frames", opt.fFrames);
  pinfo->add_flag("--records", opt.fRecords);
  pinfo->add_flag("--json", opt.fJson);
  // Info takes threads but no range, so it does not go through AddRangeOptions.
  pinfo->add_option("-j,--jobs", jobs.strValue);

  CLI::App* pconvert = app.add_subcommand("convert");
  pconvert->add_option("SRC", opt.strSource)->required();
  pconvert->add_option("DST", opt.strTarget)->required();
  pconvert->add_flag("-y,--overwrite", opt.fOverwrite);
  pconvert->add_flag("--keep-going", opt.fKeepGoing);
  // Kept as text because a rate may be a fraction such as 30000/1001.
  pconvert->add_option("--rate", opt.strRate);
  pconvert->add_flag("--checksums", opt.fChecksums);
  pconvert->add_option("--depth", depth.strValue);
  std::string strPalette = "frame";
  // Other words already fail in parsing, so the later comparison with "sequence" may take the rest
  // as "frame".
  pconvert->add_option("--palette", strPalette)->check(CLI::IsMember({"frame", "sequence"}));
  pconvert->add_flag("--no-wait", opt.fNoWait);
  pconvert->add_flag("--no-sync", opt.fNoSync);
  // "fs" and "floyd-steinberg" mean the same; only "none" is tested for later.
  pconvert->add_option("--dither", strDither)->check(CLI::IsMember({"fs", "floyd-steinberg", "none"}));
  AddRangeOptions(pconvert, &opt, &first, &count, &jobs);

  CLI::App* pcheck = app.add_subcommand("check");
  pcheck->add_option("FRAME", opt.strSource)->required();
  AddRangeOptions(pcheck, &opt, &first, &count, &jobs);

  CLI::App* pseq = app.add_subcommand("seq");
  CLI::App* pseqset = pseq->add_subcommand("set");
  // A bare "seq" fails in parsing, so it does not reach the choice of command below, which knows
  // only "seq set".
  pseq->require_subcommand(1);
  pseqset->add_option("FRAME", opt.strSource)->required();
  pseqset->add_option("--rate", opt.strRate);
  pseqset->add_option("--gaps", opt.strGaps)->check(CLI::IsMember({"stop", "hold", "blank"}));
  pseqset->add_flag("--checksums", opt.fChecksums);

  CLI::App* phelp = app.add_subcommand("help");
  // Every level shares one fHelp, so -h works before or after the command's name.
  for (CLI::App* psub : {pinfo, pconvert, pcheck, pseq, pseqset, phelp}) {
    psub->set_help_flag();
    psub->add_flag("-h,--help", fHelp);
    // Options a subcommand does not know are offered to its parent, so -q or --module may follow
    // the command: "info shot0001.bmp -q".
    psub->fallthrough();
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // "convert -h" lacks SRC and DST and so ends as a parse error, yet it asks for help and must
    // succeed.
    if (fHelp) {
      std::fputs(kszHelp, stdout);
      return kExitOk;
    }
    return UsageError(CommandName(app), ParseErrorText(e, !CommandName(app).empty(), argc, argv) + DashHint(argc, argv));
  }
  std::uint64_t cMaxPixels = 0, qwFirst = 0, qwCount = 0, qwJobs = 0, qwDepth = 0;
  // Goes through the options in a fixed order and stops at the first bad one, so one error is
  // shown at a time. Texts left empty are skipped and keep their 0.
  for (auto [pnum, pqw] : {std::pair{&maxpixels, &cMaxPixels}, std::pair{&first, &qwFirst}, std::pair{&count, &qwCount},
                           std::pair{&jobs, &qwJobs}, std::pair{&depth, &qwDepth}}) {
    std::string strError;
    if (!pnum->strValue.empty() && !ReadWholeNumber(*pnum, pqw, &strError)) return UsageError(CommandName(app), strError);
  }
  opt.cFirst = qwFirst;
  // Without --count the default in Options stands. The clamp is needed because 19 digits reach
  // 9999999999999999999, while a signed 64-bit value ends at 9223372036854775807.
  if (!count.strValue.empty()) opt.cCount = static_cast<long long>(qwCount > INT64_MAX ? INT64_MAX : qwCount);
  // The range check capped this at 4096, so the narrowing loses nothing.
  opt.cJobs = static_cast<unsigned>(qwJobs);
  opt.cDepth = static_cast<int>(qwDepth);
  opt.fSequencePalette = strPalette == "sequence";
  // A depth of 0 means none was asked for. "--palette sequence" goes with that or with "--depth
  // 8"; "--depth 24" is a usage error.
  if (opt.fSequencePalette && opt.cDepth != 0 && opt.cDepth != 8)
    return UsageError("convert", "--palette sequence writes 8-bit frames; --depth " + std::to_string(opt.cDepth) + " cannot go with it");
  // Reached when the line parsed without error, for "pictrain -h" and the help command alike.
  if (fHelp || phelp->parsed()) {
    std::fputs(kszHelp, stdout);
    return kExitOk;
  }
  SetQuiet(opt.fQuiet);
  // The quantiser gets its palette routine through this pointer, which has to be set before a
  // command starts reducing frames.
  SetPaletteMaker(LiqFramePalette);
  // ffmpeg's patterns ("shot_%04d.bmp") name the first frame.
  for (auto [pstr, fSource] : {std::pair{&opt.strSource, true}, std::pair{&opt.strTarget, false}}) {
    std::string strExpanded, strError;
    // The target is empty for commands other than convert, and the source is empty when no command
    // was given.
    if (pstr->empty()) continue;
    if (!ExpandFramePattern(*pstr, fSource, &strExpanded, &strError)) {
      PrintError(strError);
      return kExitFailed;
    }
    *pstr = strExpanded;
  }
  // The cap is the module's rule as much as the host's: both read it from
  // the environment, set here before the module is loaded or any thread
  // starts.
  if (cMaxPixels != 0) setenv(kszMaxPixelsVariable, std::to_string(cMaxPixels).c_str(), 1);
  opt.dither = strDither == "none" ? Dither::kNone : Dither::kFloydSteinberg;
  // Zero stands for no -j, and is replaced here so that commands receive a thread count already
  // chosen.
  if (opt.cJobs == 0) opt.cJobs = CoreCount();

  // Lives until main returns, so the command can use the pointer it is given for its whole run.
  Module module;
  std::string strError;
  // Needs no command. A module that does not load is reported in the output, but the exit status
  // is still success.
  if (fVersion) {
    std::printf("pictrain %s\n", PICTRAIN_VERSION);
    if (module.Load(opt.strModule, &strError, Shown))
      std::printf("module %s\n", module.Path().c_str());
    else
      std::printf("module not found\n");
    return kExitOk;
  }
  // Each command has the same signature, so the choice is a single pointer; null means that none
  // of these was parsed.
  int (*pfnCommand)(Module*, const Options&) = pinfo->parsed()      ? CommandInfo
                                               : pconvert->parsed() ? CommandConvert
                                               : pcheck->parsed()   ? CommandCheck
                                               : pseqset->parsed()  ? CommandSeq
                                                                    : nullptr;
  // The parser does not demand a command, so "pictrain -q" alone gets this far.
  if (pfnCommand == nullptr)
    return UsageError("", app.get_subcommands().empty() ? "no command given" : "unknown command");
  // Loading comes after the arguments are checked, so a usage error is reported whether or not the
  // module can be found.
  if (!module.Load(opt.strModule, &strError, Shown)) {
    // Only info sets fJson. AVIERR_OK is no failure code, so the object carries the reason without
    // a "code", and its "file" is empty when no --module was given.
    if (opt.fJson)
      PrintJson(JsonError(opt.strModule, strError, AVIERR_OK));
    else
      PrintErrorLines(strError);  // a line per path tried
    return kExitModule;
  }
  return pfnCommand(&module, opt);
}
