// pictrain end to end: info, the basics of convert and check, usage and the
// module's loading, through the built executable and the built module.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "e2e_support.h"

namespace e2e {
namespace {

// ---- info -----------------------------------------------------------------------

TEST_F(PictrainTest, InfoLeadsWithWhatAUserAsks) {
  // The depths run 8, 24, 8 bits, so the sequence changes format twice and the summary has to
  // report more than its first frame.
  WriteThreeFrames();
  const Outcome run = Pictrain({"info", Path("shot0001.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  // The whole text is compared, so a line added, dropped or moved fails here. Three frames at 15
  // fps last 3 / 15 = 0.20 s. A depth is listed once, with the frame that first had it, counted
  // from 1: the third frame is 8 bits again and adds nothing.
  EXPECT_EQ(run.strOut, "first file   " + Path("shot0001.bmp") + "\n" +
                            "last file    " + Path("shot0003.bmp") + "\n" +
                            "frames       3\n"
                            "duration     0.20 s at 15 fps\n"
                            "sizes        5 x 3 (from frame 1)\n"
                            "depths       8 bits (from frame 1), 24 bits (from frame 2)\n"
                            "formats      BMP (from frame 1)\n"
                            "ends         after 3 frames: " + Path("shot0004.bmp") + " is missing; no later number exists\n");
  EXPECT_EQ(run.strErr, "");
}

// Without --records these lines must stay away, which the exact text in the test above already
// holds.
TEST_F(PictrainTest, InfoRecordsFollowOnRequest) {
  WriteThreeFrames();
  const Outcome run = Pictrain({"info", Path("shot0001.bmp"), "--records"});
  ASSERT_EQ(run.status, 0) << run.strErr;
  // The buffer size is that of the first frame: 5 pixels at 8 bits pad to a row of 8 bytes, times
  // 3 rows is 24. The 24-bit frame needs 16 x 3 = 48, so the record is no maximum over the
  // sequence.
  for (const char* sz : {"file type    DIB Sequence\n", "buffer size  24 bytes\n", "file rate    15 fps (15/1)\n",
                         "stream       DIB frames starting with shot0001.bmp\n", "stream type  vids\n",
                         "stream flags 0x00010000 (format changes)\n", "frame rect   0,0,5,3\n"})
    EXPECT_TRUE(Contains(run.strOut, sz)) << sz << run.strOut;
}

TEST_F(PictrainTest, InfoJsonHoldsSummaryAndRecords) {
  WriteThreeFrames();
  const Outcome run = Pictrain({"info", "--json", Path("shot0001.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  const nlohmann::json json = ParseJson(run.strOut);
  EXPECT_EQ(json["sequence"], Path("shot0001.bmp"));
  EXPECT_EQ(json["last_file"], Path("shot0003.bmp"));
  EXPECT_EQ(json["frame_count"], 3);
  // Compared within a few units in the last place, since 3 / 15 need not give the same double as
  // the literal 0.2.
  EXPECT_DOUBLE_EQ(json["duration_seconds"].get<double>(), 0.2);
  // JSON counts frames from 0, where the text output counts from 1: the 24-bit depth that the text
  // places at frame 2 has first_frame 1 here.
  EXPECT_EQ(json["depths"], nlohmann::json::parse(R"([{"depth":"8 bits","first_frame":0},{"depth":"24 bits","first_frame":1}])"));
  EXPECT_EQ(json["formats"][0]["format"], "BMP");
  EXPECT_EQ(json["file"]["frames"], 3);
  EXPECT_EQ(json["file"]["file_type"], "DIB Sequence");
  EXPECT_EQ(json["file"]["suggested_buffer_size"], 24);
  EXPECT_EQ(json["stream"]["name"], "DIB frames starting with shot0001.bmp");
  // The flags are a plain number in the JSON; the padded hexadecimal and the words after it belong
  // to the text form only.
  EXPECT_EQ(json["stream"]["flags"], 0x10000);
  EXPECT_EQ(json["stream"]["frame"], nlohmann::json::parse("[0,0,5,3]"));
  EXPECT_EQ(json["end"]["first_missing"], Path("shot0004.bmp"));
  EXPECT_EQ(json["end"]["later_exists"], false);
  EXPECT_FALSE(json.contains("frames"));  // only with --frames
}

TEST_F(PictrainTest, InfoFramesListsFormatAndTheFilesOwnDepth) {
  WriteThreeFrames();
  // Replaces the 8-bit third frame. At 4 bits the file holds 16 palette entries and rows of 4
  // bytes, so the file's own depth and the depth handed out differ for this frame alone.
  WriteFile(Path("shot0003.bmp"), MakeBmp(5, 3, 4, 3));  // widened to 8 bits when read
  const Outcome run = Pictrain({"info", Path("shot0001.bmp"), "--frames"});
  ASSERT_EQ(run.status, 0) << run.strErr;
  // The first depth is the file's, the second that of the frame as read. Then come the colours,
  // the format's bytes and the pixels' bytes: 40 + 256 x 4 = 1064 for the header with its palette,
  // and 8 x 3 = 24 for the padded rows.
  EXPECT_TRUE(Contains(run.strOut, "shot0001.bmp  BMP             8       5       3     8      256    1064        24\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "shot0002.bmp  BMP            24       5       3    24        0      40        48\n")) << run.strOut;
  // Widening changes the pixels but not the palette: still 16 colours, so the format takes 40 + 16
  // x 4 = 104 bytes, while the rows grow from 4 to 8 bytes and give 24 in all.
  EXPECT_TRUE(Contains(run.strOut, "shot0003.bmp  BMP             4       5       3     8       16     104        24\n")) << run.strOut;

  const Outcome runJson = Pictrain({"info", Path("shot0001.bmp"), "--frames", "--json"});
  ASSERT_EQ(runJson.status, 0) << runJson.strErr;
  const nlohmann::json json = ParseJson(runJson.strOut);
  // Has to stop the test when the count is wrong, because indexing a const nlohmann array past its
  // end is undefined.
  ASSERT_EQ(json["frames"].size(), 3u);
  // Here index counts from 0 and number from 1. The path is pasted into the JSON text unescaped,
  // which works because the test folder's name holds no quote or backslash.
  EXPECT_EQ(json["frames"][2], nlohmann::json::parse(R"({"index":2,"number":3,"file":")" + Path("shot0003.bmp") +
                                                     R"(","format":"BMP","file_bits":4,"width":5,"height":3,
                                                        "bit_count":8,"colours":16,"format_bytes":104,"bytes":24})"));
}

TEST_F(PictrainTest, InfoTellsThatAGapCutTheSequenceShort) {
  WriteThreeFrames();
  // Leaves 0004 missing with 0005 behind it. The sequence still ends after three frames; only the
  // explanation of its end changes.
  WriteFile(Path("shot0005.bmp"), MakeBmp(5, 3, 8, 5));
  const Outcome run = Pictrain({"info", Path("shot0001.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_TRUE(Contains(run.strOut, Path("shot0004.bmp") + " is missing; " + Path("shot0005.bmp") + " exists after the gap"))
      << run.strOut;
  // The same end in its JSON form, where the reason, the later file's existence and its name are
  // separate fields. If this run printed no JSON, ParseJson records the failure.
  const nlohmann::json json = ParseJson(Pictrain({"info", "--json", Path("shot0001.bmp")}).strOut);
  EXPECT_EQ(json["end"]["reason"], "missing file");
  EXPECT_EQ(json["end"]["later_exists"], true);
  EXPECT_EQ(json["end"]["next_existing"], Path("shot0005.bmp"));
}

// A long sequence's end as its count's listing saw it: the same as a look
// through the folder, a name that is no frame file (a FIFO) passed over.
TEST_F(PictrainTest, InfoTellsTheEndOfALongSequenceAsALookThroughTheFolderWould) {
  // One real file serves for all 80 frames: the rest are hard links to it, which give a long
  // listing without writing the pixels again.
  WriteFile(Path("long0001.bmp"), MakeBmp(5, 3, 8, 1));
  // Adding 10000 and dropping the first character pads to four digits: 2 becomes 10002, then 0002.
  for (int n = 2; n <= 80; n++)
    ASSERT_EQ(link(Path("long0001.bmp").c_str(), Path("long" + std::to_string(10000 + n).substr(1) + ".bmp").c_str()), 0);
  // The cases build on one another and must keep their order, as the folder is not reset between
  // them. It holds no later name, then 0095, then a FIFO at 0090 as well, then the FIFO alone once
  // 0095 is removed. A FIFO has a matching name but is no regular file, and opening one for
  // reading normally blocks until a writer comes.
  const struct {
    const char* szCase;
    std::function<void()> make;
    const char* szEnd;
  } rgCases[] = {
      {"nothing after", [] {}, "no later number exists"},
      {"a frame after", [&] { ASSERT_EQ(link(Path("long0001.bmp").c_str(), Path("long0095.bmp").c_str()), 0); },
       "long0095.bmp exists after the gap"},
      {"a FIFO before it", [&] { ASSERT_EQ(mkfifo(Path("long0090.bmp").c_str(), 0644), 0); },
       "long0095.bmp exists after the gap"},
      {"a FIFO alone", [&] { std::remove(Path("long0095.bmp").c_str()); }, "no later number exists"},
  };
  for (const auto& c : rgCases) {
    c.make();
    const Outcome run = Pictrain({"info", Path("long0001.bmp")});
    ASSERT_EQ(run.status, 0) << run.strErr;
    // An expected end that starts with 'l' is a file name and gets the test folder put before it;
    // the other expected text starts with 'n' and is used as it stands.
    EXPECT_TRUE(Contains(run.strOut, "ends         after 80 frames: " + Path("long0081.bmp") + " is missing; " +
                                         (c.szEnd[0] == 'l' ? Path(c.szEnd) : std::string(c.szEnd))))
        << c.szCase << ": " << run.strOut;
  }
}

// Digits before a suffix number the sequence; info says how the name split,
// and a gap after them is found with the suffix kept.
TEST_F(PictrainTest, InfoSaysWhichDigitsNumberANameWithASuffix) {
  // 004 is left out, so the gap can be bridged to 005 only by a search that keeps _final after the
  // digits.
  for (const char* sz : {"x001_final.bmp", "x002_final.bmp", "x003_final.bmp", "x005_final.bmp"})
    WriteFile(Path(sz), MakeBmp(5, 3, 8, 1));
  const Outcome run = Pictrain({"info", Path("x001_final.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  // Both lines are matched as one piece, which also fixes their order. Plain names such as
  // shot0001.bmp get no "numbered" line, as the exact output in the first test shows.
  EXPECT_TRUE(Contains(run.strOut, "numbered     by the digits 001 of x001_final.bmp, with _final kept after them\n"
                                   "frames       3\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, Path("x004_final.bmp") + " is missing; " + Path("x005_final.bmp") + " exists after the gap"))
      << run.strOut;
  const nlohmann::json json = ParseJson(Pictrain({"info", "--json", Path("x001_final.bmp")}).strOut);
  // The prefix carries the folder too, so the four parts joined in order give back the full path
  // of the first frame.
  EXPECT_EQ(json["numbering"], nlohmann::json::parse(R"({"prefix":")" + Path("x") +
                                                     R"(","digits":"001","suffix":"_final","extension":".bmp"})"));
}

// With no number to count up from, the file is a sequence of one, and the reason given for its end
// is the name, not a missing file.
TEST_F(PictrainTest, InfoOnANameWithoutDigitsIsOneFrame) {
  WriteFile(Path("picture.bmp"), MakeBmp(2, 2, 24, 9));
  const Outcome run = Pictrain({"info", Path("picture.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_TRUE(Contains(run.strOut, "frames       1\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "the name has no digits")) << run.strOut;
}

TEST_F(PictrainTest, InfoJsonEscapesNames) {
  // Quote, backslash and tab all need an escape inside a JSON string. Quote() keeps the shell from
  // touching them, so the program receives the name exactly as created.
  fs::create_directory(m_dir / "a \"quoted\" \\dir\t");
  const std::string strName = (m_dir / "a \"quoted\" \\dir\t" / "f01.bmp").string();
  WriteFile(strName, MakeBmp(2, 2, 8, 1));
  const Outcome run = Pictrain({"info", "--json", strName});
  ASSERT_EQ(run.status, 0) << run.strErr;
  // Parsing undoes the escapes, so equality with the original name shows that they were both valid
  // and complete.
  EXPECT_EQ(ParseJson(run.strOut)["sequence"], strName);
}

// "DIB frames starting with " and 37 bytes fill 62 of the 63: the module
// cuts the name before the two-byte character. A byte that is no UTF-8
// becomes U+FFFD in the JSON.
TEST_F(PictrainTest, InfoJsonIsValidUtf8WhateverTheNames) {
  // The two bytes of the accented letter would be the 63rd and 64th. Only the first would fit, and
  // half a character would make the JSON invalid, which the strict parser rejects.
  const std::string strTitle = std::string(37, 'n') + "\xC3\xA9" + "01.bmp";
  WriteFile(Path(strTitle), MakeBmp(2, 2, 8, 1));
  const Outcome run = Pictrain({"info", "--json", Path(strTitle)});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(ParseJson(run.strOut)["stream"]["name"], "DIB frames starting with " + std::string(37, 'n'));

  // The literal is split after \xFF because a hex escape takes in every hex digit that follows;
  // unsplit, the 0 and 1 of the number would become part of it.
  WriteFile(Path("bad\xFF" "01.bmp"), MakeBmp(2, 2, 8, 1));
  const Outcome runBad = Pictrain({"info", "--json", Path("bad\xFF" "01.bmp")});
  ASSERT_EQ(runBad.status, 0) << runBad.strErr;
  // EF BF BD is U+FFFD in UTF-8: one bad byte in the name becomes three in the output, and the
  // characters around it stay.
  EXPECT_EQ(ParseJson(runBad.strOut)["sequence"], Path("bad\xEF\xBF\xBD" "01.bmp"));
}

// In text mode the reason goes to standard error and standard output stays empty. With --json the
// error is an object on standard output, so a caller still gets one JSON value to parse. The
// status is 1 either way.
TEST_F(PictrainTest, InfoOnAMissingFileNamesItAndTheReason) {
  const Outcome run = Pictrain({"info", Path("none0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.strErr, "pictrain: " + Path("none0001.bmp") + ": No such file or directory\n");
  EXPECT_EQ(run.strOut, "");
  const Outcome runJson = Pictrain({"info", "--json", Path("none0001.bmp")});
  EXPECT_EQ(runJson.status, 1);
  EXPECT_EQ(ParseJson(runJson.strOut), nlohmann::json::parse(R"({"error":{"file":")" + Path("none0001.bmp") +
                                                             R"(","reason":"No such file or directory","code":"AVIERR_FILEREAD"}})"));
}

// ---- convert and check ----------------------------------------------------------

TEST_F(PictrainTest, ConvertBmpToDibKeepsEveryByte) {
  // Equality of whole files covers the header fields as well as the pixels, so the resolution,
  // colour count and zero row padding that BmpFile and MakeBmp put in must come out unchanged.
  WriteThreeFrames();
  const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("out0001.dib")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(run.strOut, "converted 3 frames from " + Path("shot0001.bmp") + " to " + Path("out0001.dib") + "\n");
  EXPECT_EQ(run.strErr, "");  // no progress: standard error is no terminal here
  for (const char* sz : {"0001", "0002", "0003"})
    EXPECT_EQ(ReadFile(Path(std::string("shot") + sz + ".bmp")), ReadFile(Path(std::string("out") + sz + ".dib"))) << sz;
  // Three sources and three results. The stderr.txt that Pictrain() uses lies in the same folder,
  // but Shell() removes it before returning, so it does not count.
  EXPECT_EQ(Snapshot().size(), 6u);  // no staging folder, no temporary file
}

TEST_F(PictrainTest, ConvertToAnUnknownExtensionSaysSoFirst) {
  WriteThreeFrames();
  const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("out0001.xyz")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.strErr, "pictrain: " + Path("out0001.xyz") +
                            ": frames are written as .bmp, .dib, .pcx, .gif, .tif or .tiff files, not .xyz\n");
  // Still only the three sources: the refusal comes before any output or staging file is left
  // behind.
  EXPECT_EQ(Snapshot().size(), 3u);
}

// The writer is the one the module chooses for the name (its last three
// or four characters): .atif ends in "tif", and the frames are TIFFs that
// read back as the sources.
TEST_F(PictrainTest, ConvertWritesWhatTheModuleChoosesForTheName) {
  WriteThreeFrames();
  const Outcome run = Pictrain({"convert", "-q", Path("shot0001.bmp"), Path("out0001.atif")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  for (const char* sz : {"0001", "0002", "0003"}) {
    const auto file = ReadFile(Path(std::string("out") + sz + ".atif"));
    // Guards the begin() + 4 below, which would run past the end of a shorter file.
    ASSERT_GE(file.size(), 4u) << sz;
    // The signature of a little-endian TIFF. Its fourth byte is zero, so the length is given;
    // without it the string would end after three characters.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), std::string("II*\0", 4)) << sz;
  }
  const Outcome check = Pictrain({"check", Path("out0001.atif")});
  EXPECT_EQ(check.status, 0) << check.strErr;
  // The outputs exist by now, so -y is given to leave the depth as the one thing to refuse. The
  // name is judged as tif here too, and a depth its writer lacks is a usage error, status 2, not a
  // failed conversion.
  const Outcome depth = Pictrain({"convert", "-y", "--depth", "4", Path("shot0001.bmp"), Path("out0001.atif")});
  EXPECT_EQ(depth.status, 2);
  EXPECT_NE(depth.strErr.find("--depth 4: tif files are written at 8 or 24 bits"), std::string::npos) << depth.strErr;
}

// Each source frame's pixels are read once: what the job needs before the
// first write (each frame's size, for the room it takes) comes from the
// headers. Counted from the reads of the source files' descriptors, on
// frames large enough (192 KB) that a header read cannot hold them.
TEST_F(PictrainTest, ConvertReadsEachFramesPixelsOnce) {
  // Tries a real trace instead of looking for the program, since strace may be installed and still
  // be denied tracing, as in some containers.
  if (Shell("strace -o /dev/null true >/dev/null", m_dir / "probe.txt").status != 0) GTEST_SKIP() << "strace cannot trace here";
  std::uint64_t cbSources = 0;
  // Each file is 256 x 256 x 3 = 196608 bytes of pixels plus 54 of headers, so the three come to
  // 589986 bytes.
  for (int i = 1; i <= 3; i++) {
    const Bytes rgb = MakeBmp(256, 256, 24, i);
    cbSources += rgb.size();
    WriteFile(Path("big000" + std::to_string(i) + ".bmp"), rgb);
  }
  const std::string strLog = Path("trace.txt");
  // LeakSanitizer cannot run under a tracer; the asan preset's host would fail.
  // The module's read-ahead is off: this is about what the host asks for,
  // and a worker's calls, made while the main thread's are, come out of
  // strace split over "unfinished" and "resumed" lines this count skips
  // (where the host is slow enough to start one, as under a sanitizer).
  const Outcome run = Shell("PICTRAIN_READAHEAD=0 ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq -o " + Quote(strLog) +
                                " -e trace=openat,read,pread64,close " + Quote(PICTRAIN_EXE) + " -q convert -j 1 " +
                                Quote(Path("big0001.bmp")) + " " + Quote(Path("out0001.tif")),
                            m_dir / "stderr.txt");
  ASSERT_EQ(run.status, 0) << run.strErr;
  // Which descriptors are source frames, and what is read through them.
  std::map<long, bool> mapSource;
  std::uint64_t cbRead = 0;
  std::ifstream in(strLog);
  // A line looks like "1234 read(5, ..., 4096) = 4096": the process id, the call, then its result.
  // Lines without a result are skipped.
  for (std::string strLine; std::getline(in, strLine);) {
    // Searched from the end, because strace prints part of the data read and that text could hold
    // " = " itself.
    const std::size_t ichEquals = strLine.rfind(" = ");
    if (ichEquals == std::string::npos) continue;
    // strtol stops at the first character that is no digit, so a failed call's "-1 ENOENT ..."
    // gives -1 and is dropped by the tests of nResult below.
    const long nResult = std::strtol(strLine.c_str() + ichEquals + 3, nullptr, 10);
    const std::size_t ichCall = strLine.find_first_not_of("0123456789 ");  // after the process id
    if (ichCall == std::string::npos) continue;
    const std::string strCall = strLine.substr(ichCall);
    // Reads the number after the opening bracket. It is used only for read, pread64 and close,
    // whose first argument is the descriptor; openat's descriptor is its result.
    auto fdArgument = [&] { return std::strtol(strCall.c_str() + strCall.find('(') + 1, nullptr, 10); };
    // Descriptor numbers are reused, so the map follows their lifetime: a successful open sets the
    // entry and a close erases it. Otherwise reads of an output file that got a source's old
    // number would be counted. A descriptor not seen being opened defaults to false.
    if (strCall.rfind("openat(", 0) == 0 && nResult >= 0)
      mapSource[nResult] = Contains(strCall, "/big000");
    else if ((strCall.rfind("read(", 0) == 0 || strCall.rfind("pread64(", 0) == 0) && nResult > 0 && mapSource[fdArgument()])
      cbRead += static_cast<std::uint64_t>(nResult);
    else if (strCall.rfind("close(", 0) == 0)
      mapSource.erase(fdArgument());
  }
  // The lower bound shows that the count works: were the sources read by a call that is not
  // traced, the total would fall short and the upper bound would prove nothing.
  EXPECT_GE(cbRead, cbSources);
  // Allows 32768 extra bytes a frame for headers, 98304 in all. Reading one frame's pixels a
  // second time adds 196608 and breaks the limit.
  EXPECT_LE(cbRead, cbSources + 3 * 32768) << "some frame's pixels were read more than once";
}

TEST_F(PictrainTest, ConvertShowsProgressOnlyOnATerminalAndNotWhenQuiet) {
  WriteThreeFrames();
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script missing";
  // script runs the command on a pseudo-terminal, so standard output and standard error arrive
  // mixed in strOut. The command is quoted twice because two shells read it: the one popen starts
  // and the one script starts.
  auto underTerminal = [&](const std::string& strArgs) {
    const std::string strCommand = Quote(PICTRAIN_EXE) + " " + strArgs;
    return Shell("script -qec " + Quote(strCommand) + " /dev/null", m_dir / "stderr.txt").strOut;
  };
  const std::string strOut = underTerminal("convert " + Quote(Path("shot0001.bmp")) + " " + Quote(Path("tty0001.dib")));
  // A carriage return before the bar redraws it on the same line. Only fragments are checked from
  // here on, since times and rates vary and a terminal turns line ends into \r\n.
  EXPECT_TRUE(Contains(strOut, "\r[")) << strOut;
  EXPECT_TRUE(Contains(strOut, "] 3/3 frames  ")) << strOut;
  EXPECT_TRUE(Contains(strOut, " fps  ")) << strOut;
  EXPECT_TRUE(Contains(strOut, " elapsed  ETA ")) << strOut;
  EXPECT_TRUE(Contains(strOut, "converted 3 frames")) << strOut;
  const std::string strQuiet =
      underTerminal("-q convert " + Quote(Path("shot0001.bmp")) + " " + Quote(Path("quiet0001.dib")));
  // Quiet drops the closing "converted" line as well as the progress, even on a terminal.
  EXPECT_EQ(strQuiet, "");
}

TEST_F(PictrainTest, ConvertRefusesTooFewDigits) {
  WriteThreeFrames();
  WriteFile(Path("shot0004.bmp"), MakeBmp(5, 3, 8, 4));
  // Four frames from 7 would need the number 10, which one digit cannot hold.
  const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("out7.bmp")});  // 7, 8, 9, then 10
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strErr, Path("out7.bmp") + ": its 1 digits name numbers up to 9")) << run.strErr;
  // The name out7.bmp itself would have fitted, so its absence shows that the whole range is
  // checked before the first write.
  EXPECT_FALSE(fs::exists(Path("out7.bmp")));
}

TEST_F(PictrainTest, FirstAndCountPickARange) {
  WriteThreeFrames();
  WriteFile(Path("shot0004.bmp"), MakeBmp(5, 3, 8, 4));
  // --first counts from 0, so 1 starts at shot0002.bmp. The results are numbered from the
  // destination's own name, not from the source's number.
  const Outcome run = Pictrain({"convert", "--first", "1", "--count", "2", Path("shot0001.bmp"), Path("out0001.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(ReadFile(Path("out0001.bmp")), ReadFile(Path("shot0002.bmp")));
  EXPECT_EQ(ReadFile(Path("out0002.bmp")), ReadFile(Path("shot0003.bmp")));
  EXPECT_FALSE(fs::exists(Path("out0003.bmp")));
  // Skipping three of four frames leaves one, and the message then says "frame" in the singular.
  // It still names the file given, not the frame where the check began.
  EXPECT_EQ(Pictrain({"check", "--first", "3", Path("shot0001.bmp")}).strOut,
            "checked 1 frame of " + Path("shot0001.bmp") + ": all read\n");
}

TEST_F(PictrainTest, CheckPassesWhenEveryFrameReads) {
  WriteThreeFrames();
  const Outcome run = Pictrain({"check", Path("shot0001.bmp")});
  EXPECT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(run.strOut, "checked 3 frames of " + Path("shot0001.bmp") + ": all read\n");
}

TEST_F(PictrainTest, CheckListsBrokenFramesWithTheirReasons) {
  WriteThreeFrames();
  // Even the file that names the sequence may be broken: it counts as a failed frame and the check
  // goes on to the others.
  WriteFile(Path("shot0001.bmp"), std::string("this is no image at all"));
  // Has the BMP signature but only 5 bytes of the 14-byte file header, so it is recognised and
  // then fails with another reason than the first file.
  WriteFile(Path("shot0003.bmp"), std::string("BMxxx"));  // cut short inside its file header
  WriteFile(Path("shot0004.bmp"), MakeBmp(5, 3, 24, 4));
  const Outcome run = Pictrain({"check", Path("shot0001.bmp")});
  EXPECT_EQ(run.status, 1);
  // The failures are results of the check, so they are on standard output, in frame order and
  // before the total. The good frames 2 and 4 are counted but not listed.
  EXPECT_EQ(run.strOut, Path("shot0001.bmp") + ": not a BMP, PCX, GIF or TIFF file\n" + Path("shot0003.bmp") +
                            ": BMP file is cut short inside its headers\n"
                            "checked 4 frames of " + Path("shot0001.bmp") + ": 2 failed\n");
}

// ---- usage and the module -------------------------------------------------------

TEST_F(PictrainTest, HelpDocumentsCommandsOptionsAndExitStatuses) {
  for (const char* sz : {"--help", "-h", "help"}) {
    const Outcome run = Pictrain({sz});
    EXPECT_EQ(run.status, 0) << sz;
    for (const char* szPart : {"info FRAME", "--frames", "--records", "--json", "convert SRC DST", "-y, --overwrite",
                               "--keep-going", "--dither", "check FRAME", "--across-gaps", "--first N", "--count N",
                               "-j, --jobs N", "--module PATH", "-q, --quiet", "Exit status:", "  2  usage error",
                               "  3  the module could not be loaded"})
      EXPECT_TRUE(Contains(run.strOut, szPart)) << sz << " lacks " << szPart;
  }
  const Outcome run = Pictrain({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.strOut.rfind("pictrain ", 0), 0u) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "\nmodule ")) << run.strOut;
}

TEST_F(PictrainTest, UsageErrorsExitTwoWithAHint) {
  WriteThreeFrames();
  // Among the cases are no command at all, an unknown option before and after the command, an
  // option of another command (--json with check), --module without its value, and numbers out of
  // range. The source frame exists, so a status of 2 comes from the arguments and not from a file
  // that cannot be read.
  const std::vector<std::vector<std::string>> rgrgstrCases = {
      {},
      {"frobnicate"},
      {"info"},
      {"convert", Path("shot0001.bmp")},
      {"check", Path("shot0001.bmp"), "extra"},
      {"--bogus", "info", Path("shot0001.bmp")},
      {"info", Path("shot0001.bmp"), "-x"},
      {"check", "--json", Path("shot0001.bmp")},
      {"info", Path("shot0001.bmp"), "--module"},
      {"convert", "-j", "0", Path("shot0001.bmp"), Path("o1.bmp")},
      {"convert", "--dither", "maybe", Path("shot0001.bmp"), Path("o1.bmp")},
      {"check", "--count", "-1", Path("shot0001.bmp")},
  };
  for (const std::vector<std::string>& rgstrArgs : rgrgstrCases) {
    const Outcome run = Pictrain(rgstrArgs);
    std::string strArgs;
    for (const std::string& str : rgstrArgs) strArgs += " " + str;
    EXPECT_EQ(run.status, 2) << strArgs;
    EXPECT_TRUE(Contains(run.strErr, "Try 'pictrain --help' for more information.\n")) << strArgs << run.strErr;
    EXPECT_EQ(run.strOut, "") << strArgs;
  }
}

TEST_F(PictrainTest, ABadModuleExitsThreeNamingEachPathOnce) {
  WriteThreeFrames();
  WriteFile(Path("notamodule.so"), std::string("not a shared object"));
  // One path does not exist and the other is a file that cannot be loaded. Both end in status 3,
  // so a module named by the user is not replaced by one found elsewhere.
  for (const std::string& strModule : {Path("nothing.so"), Path("notamodule.so")}) {
    const Outcome run = Pictrain({"--module", strModule, "info", Path("shot0001.bmp")});
    EXPECT_EQ(run.status, 3) << strModule;
    EXPECT_TRUE(Contains(run.strErr, "cannot load the module; tried:\n  " + strModule + ": ")) << run.strErr;
    // The first and last places agree only if the path occurs once, so the reason printed after it
    // must not repeat it.
    EXPECT_EQ(run.strErr.find(strModule), run.strErr.rfind(strModule)) << run.strErr;
  }
  const Outcome runJson = Pictrain({"--module", Path("nothing.so"), "info", "--json", Path("shot0001.bmp")});
  EXPECT_EQ(runJson.status, 3);
  EXPECT_TRUE(Contains(ParseJson(runJson.strOut)["error"]["reason"].get<std::string>(), "cannot load the module"));
}

// A copy of the program far from any module: every place it looks is
// listed, each once, the installed layout beside it first.
TEST_F(PictrainTest, WithoutAModuleEachTriedPathIsListedOnce) {
  // The bin folder matters: the first place tried is lib/libpictrain.so beside it, under the same
  // prefix.
  fs::create_directories(m_dir / "prefix" / "bin");
  fs::copy_file(PICTRAIN_EXE, m_dir / "prefix" / "bin" / "pictrain");
  const Outcome run = Shell(Quote(Path("prefix/bin/pictrain")) + " info " + Quote(Path("x0001.bmp")), m_dir / "err.txt");
  if (run.status == 0) GTEST_SKIP() << "a module is installed where every program finds it";
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(Contains(run.strErr, "cannot load the module; tried:\n  " + Path("prefix/lib/libpictrain.so") + ": ")) << run.strErr;
  std::vector<std::string> rgstrTried;
  // Each tried path stands on its own line after two spaces and ends at the first colon. The 3
  // skips the line end and the spaces, so "\n  /a/b.so: reason" gives /a/b.so.
  for (std::size_t ich = run.strErr.find("\n  "); ich != std::string::npos; ich = run.strErr.find("\n  ", ich + 1))
    rgstrTried.push_back(run.strErr.substr(ich + 3, run.strErr.find(':', ich) - ich - 3));
  EXPECT_GE(rgstrTried.size(), 4u) << run.strErr;
  for (const std::string& str : rgstrTried) {
    // Searching with the line start and the colon included compares whole entries, so a path that
    // is merely part of a longer one is not taken for a repeat.
    EXPECT_EQ(run.strErr.find("\n  " + str + ":"), run.strErr.rfind("\n  " + str + ":")) << str << " twice in " << run.strErr;
    // The reason after the colon must not open with the same path again.
    EXPECT_EQ(run.strErr.find(str + ": " + str), std::string::npos) << run.strErr;
  }
}

TEST_F(PictrainTest, AnExplicitModuleIsUsed) {
  WriteThreeFrames();
  const Outcome run = Pictrain({"--module", PICTRAIN_MODULE, "check", Path("shot0001.bmp")});
  EXPECT_EQ(run.status, 0) << run.strErr;
}

}  // namespace
}  // namespace e2e
