// pictrain: the command-line host. Loads libpictrain.so the way any host
// does and offers the everyday jobs on a sequence of frame files: show it,
// convert it to another format, check that it reads.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "pictrain/pixelcap.h"
#include "jobs.h"
#include "jsonout.h"
#include "text.h"

#ifndef PICTRAIN_VERSION
#define PICTRAIN_VERSION "0.0.0"
#endif

namespace {

constexpr char kszHelp[] =
    "Usage: pictrain [--module PATH] [-q] COMMAND [OPTIONS] ARGS\n"
    "\n"
    "Works on a sequence of numbered frame files (shot0001.bmp, shot0002.bmp, ...)\n"
    "through the PICTRAIN module. A sequence is named by its first frame file; it\n"
    "runs from that number up to the first number whose file is missing.\n"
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

int UsageError(const std::string& strMessage) {
  std::fprintf(stderr, "pictrain: %s\nTry 'pictrain --help' for more information.\n", Shown(strMessage).c_str());
  return kExitUsage;
}

void AddRangeOptions(CLI::App* papp, Options* popt) {
  papp->add_flag("--across-gaps", popt->fAcrossGaps);
  papp->add_option("--first", popt->cFirst);
  papp->add_option("--count", popt->cCount)->check(CLI::NonNegativeNumber);
  papp->add_option("-j,--jobs", popt->cJobs)->check(CLI::Range(1u, 4096u));
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  bool fHelp = false, fVersion = false;
  std::string strDither = "fs";
  CLI::App app("pictrain", "pictrain");
  app.set_help_flag();
  app.add_flag("-h,--help", fHelp);
  app.add_flag("--version", fVersion);
  app.add_option("--module", opt.strModule)->check([](const std::string& str) {
    return str.empty() ? std::string("option '--module' needs a path") : std::string();
  });
  app.add_flag("-q,--quiet", opt.fQuiet);
  std::uint64_t cMaxPixels = 0;
  app.add_option("--max-pixels", cMaxPixels)->check(CLI::PositiveNumber);
  app.fallthrough();

  CLI::App* pinfo = app.add_subcommand("info");
  pinfo->add_option("FRAME", opt.strSource)->required();
  pinfo->add_flag("--frames", opt.fFrames);
  pinfo->add_flag("--records", opt.fRecords);
  pinfo->add_flag("--json", opt.fJson);
  pinfo->add_option("-j,--jobs", opt.cJobs)->check(CLI::Range(1u, 4096u));

  CLI::App* pconvert = app.add_subcommand("convert");
  pconvert->add_option("SRC", opt.strSource)->required();
  pconvert->add_option("DST", opt.strTarget)->required();
  pconvert->add_flag("-y,--overwrite", opt.fOverwrite);
  pconvert->add_flag("--keep-going", opt.fKeepGoing);
  pconvert->add_option("--rate", opt.strRate);
  pconvert->add_flag("--checksums", opt.fChecksums);
  pconvert->add_flag("--no-wait", opt.fNoWait);
  pconvert->add_flag("--no-sync", opt.fNoSync);
  pconvert->add_option("--dither", strDither)->check(CLI::IsMember({"fs", "floyd-steinberg", "none"}));
  AddRangeOptions(pconvert, &opt);

  CLI::App* pcheck = app.add_subcommand("check");
  pcheck->add_option("FRAME", opt.strSource)->required();
  AddRangeOptions(pcheck, &opt);

  CLI::App* pseq = app.add_subcommand("seq");
  CLI::App* pseqset = pseq->add_subcommand("set");
  pseq->require_subcommand(1);
  pseqset->add_option("FRAME", opt.strSource)->required();
  pseqset->add_option("--rate", opt.strRate);
  pseqset->add_option("--gaps", opt.strGaps)->check(CLI::IsMember({"stop", "hold", "blank"}));
  pseqset->add_flag("--checksums", opt.fChecksums);

  CLI::App* phelp = app.add_subcommand("help");
  for (CLI::App* psub : {pinfo, pconvert, pcheck, pseq, pseqset, phelp}) {
    psub->set_help_flag();
    psub->add_flag("-h,--help", fHelp);
    psub->fallthrough();
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (fHelp) {
      std::fputs(kszHelp, stdout);
      return kExitOk;
    }
    return UsageError(e.what());
  }
  if (fHelp || phelp->parsed()) {
    std::fputs(kszHelp, stdout);
    return kExitOk;
  }
  SetQuiet(opt.fQuiet);
  // The cap is the module's rule as much as the host's: both read it from
  // the environment, set here before the module is loaded or any thread
  // starts.
  if (cMaxPixels != 0) setenv(kszMaxPixelsVariable, std::to_string(cMaxPixels).c_str(), 1);
  opt.dither = strDither == "none" ? Dither::kNone : Dither::kFloydSteinberg;
  if (opt.cJobs == 0) opt.cJobs = CoreCount();

  Module module;
  std::string strError;
  if (fVersion) {
    std::printf("pictrain %s\n", PICTRAIN_VERSION);
    if (module.Load(opt.strModule, &strError, Shown))
      std::printf("module %s\n", module.Path().c_str());
    else
      std::printf("module not found\n");
    return kExitOk;
  }
  int (*pfnCommand)(Module*, const Options&) = pinfo->parsed()      ? CommandInfo
                                               : pconvert->parsed() ? CommandConvert
                                               : pcheck->parsed()   ? CommandCheck
                                               : pseqset->parsed()  ? CommandSeq
                                                                    : nullptr;
  if (pfnCommand == nullptr) return UsageError(app.get_subcommands().empty() ? "no command given" : "unknown command");
  if (!module.Load(opt.strModule, &strError, Shown)) {
    if (opt.fJson)
      PrintJson(JsonError(opt.strModule, strError, AVIERR_OK));
    else
      PrintErrorLines(strError);  // a line per path tried
    return kExitModule;
  }
  return pfnCommand(&module, opt);
}
