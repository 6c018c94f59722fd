// pictrain end to end: the built executable, the built module, frame files
// written here byte by byte.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace fs = std::filesystem;

namespace {

constexpr char kszMeaningFileRead[] = "a read came up short, or the first frame of a sequence is missing";
constexpr char kszMeaningBadFormat[] = "content or format that cannot be read or written";

// ---- BMP files by hand ----------------------------------------------------------

// A bottom-up BI_RGB file: 14-byte file header, 40-byte info header, a full
// palette for 8 bits, rows padded to 4 bytes with a pattern from seed.
std::vector<std::uint8_t> MakeBmp(int cx, int cy, int cBits, int seed) {
  const std::uint32_t cColours = cBits <= 8 ? (1u << cBits) : 0;
  const std::uint32_t cbStride = ((static_cast<std::uint32_t>(cx) * cBits + 31) / 32) * 4;
  const std::uint32_t cbBits = cbStride * static_cast<std::uint32_t>(cy);
  const std::uint32_t cbOff = 14 + 40 + 4 * cColours;
  std::vector<std::uint8_t> rgb;
  rgb.push_back('B');  // bfType
  rgb.push_back('M');
  AppendLe32(&rgb, cbOff + cbBits);  // bfSize
  AppendLe16(&rgb, 0);               // bfReserved1
  AppendLe16(&rgb, 0);               // bfReserved2
  AppendLe32(&rgb, cbOff);           // bfOffBits
  AppendLe32(&rgb, 40);              // biSize
  AppendLe32(&rgb, static_cast<std::uint32_t>(cx));
  AppendLe32(&rgb, static_cast<std::uint32_t>(cy));
  AppendLe16(&rgb, 1);  // biPlanes
  AppendLe16(&rgb, static_cast<unsigned>(cBits));
  AppendLe32(&rgb, 0);  // BI_RGB
  AppendLe32(&rgb, cbBits);
  AppendLe32(&rgb, 2835);  // 72 dpi
  AppendLe32(&rgb, 2835);
  AppendLe32(&rgb, cColours);  // biClrUsed
  AppendLe32(&rgb, 0);         // biClrImportant
  for (std::uint32_t i = 0; i < cColours; i++) {
    rgb.push_back(static_cast<std::uint8_t>(i));        // blue
    rgb.push_back(static_cast<std::uint8_t>(255 - i));  // green
    rgb.push_back(static_cast<std::uint8_t>(seed));     // red
    rgb.push_back(0);
  }
  for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(cy); y++)
    for (std::uint32_t x = 0; x < cbStride; x++) rgb.push_back(static_cast<std::uint8_t>(x * 7 + y * 3 + seed));
  return rgb;
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& rgb) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

void WriteFile(const fs::path& path, const std::string& str) {
  WriteFile(path, std::vector<std::uint8_t>(str.begin(), str.end()));
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Running the host -----------------------------------------------------------

struct Outcome {
  int status = -1;
  std::string strOut;
  std::string strErr;
};

std::string Quote(const std::string& str) {
  std::string strOut = "'";
  for (char ch : str) {
    if (ch == '\'')
      strOut += "'\\''";
    else
      strOut += ch;
  }
  return strOut + "'";
}

// ---- A small JSON reader, enough for the host's output -----------------------

struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool f = false;
  double dbl = 0;
  std::string str;
  std::vector<Json> rg;
  std::map<std::string, Json> map;

  const Json& operator[](const std::string& strKey) const {
    static const Json jsonNull;
    const auto it = map.find(strKey);
    return it == map.end() ? jsonNull : it->second;
  }
  const Json& operator[](std::size_t i) const {
    static const Json jsonNull;
    return i < rg.size() ? rg[i] : jsonNull;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& str) : m_str(str) {}

  // False on any text that is not one JSON value.
  bool ReadDocument(Json* pjson) {
    if (!ReadValue(pjson)) return false;
    SkipSpace();
    return m_ich == m_str.size();
  }

 private:
  void SkipSpace() {
    while (m_ich < m_str.size() && (m_str[m_ich] == ' ' || m_str[m_ich] == '\n' || m_str[m_ich] == '\t' ||
                                    m_str[m_ich] == '\r'))
      m_ich++;
  }
  bool Literal(const char* sz) {
    const std::string strLit = sz;
    if (m_str.compare(m_ich, strLit.size(), strLit) != 0) return false;
    m_ich += strLit.size();
    return true;
  }
  bool ReadString(std::string* pstr) {
    if (m_ich >= m_str.size() || m_str[m_ich] != '"') return false;
    m_ich++;
    while (m_ich < m_str.size()) {
      const char ch = m_str[m_ich++];
      if (ch == '"') return true;
      if (static_cast<unsigned char>(ch) < 0x20) return false;
      if (ch != '\\') {
        *pstr += ch;
        continue;
      }
      if (m_ich >= m_str.size()) return false;
      const char chEsc = m_str[m_ich++];
      switch (chEsc) {
        case '"': *pstr += '"'; break;
        case '\\': *pstr += '\\'; break;
        case '/': *pstr += '/'; break;
        case 'n': *pstr += '\n'; break;
        case 'r': *pstr += '\r'; break;
        case 't': *pstr += '\t'; break;
        case 'b': *pstr += '\b'; break;
        case 'f': *pstr += '\f'; break;
        case 'u': {
          if (m_ich + 4 > m_str.size()) return false;
          const unsigned long v = std::stoul(m_str.substr(m_ich, 4), nullptr, 16);
          m_ich += 4;
          if (v >= 0x80) return false;  // the host escapes only control characters
          *pstr += static_cast<char>(v);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool ReadValue(Json* pjson) {
    SkipSpace();
    if (m_ich >= m_str.size()) return false;
    const char ch = m_str[m_ich];
    if (ch == '{') {
      pjson->kind = Json::kObject;
      m_ich++;
      SkipSpace();
      if (m_ich < m_str.size() && m_str[m_ich] == '}') return m_ich++, true;
      for (;;) {
        SkipSpace();
        std::string strKey;
        if (!ReadString(&strKey)) return false;
        SkipSpace();
        if (!Literal(":")) return false;
        if (!ReadValue(&pjson->map[strKey])) return false;
        SkipSpace();
        if (Literal("}")) return true;
        if (!Literal(",")) return false;
      }
    }
    if (ch == '[') {
      pjson->kind = Json::kArray;
      m_ich++;
      SkipSpace();
      if (m_ich < m_str.size() && m_str[m_ich] == ']') return m_ich++, true;
      for (;;) {
        pjson->rg.emplace_back();
        if (!ReadValue(&pjson->rg.back())) return false;
        SkipSpace();
        if (Literal("]")) return true;
        if (!Literal(",")) return false;
      }
    }
    if (ch == '"') {
      pjson->kind = Json::kString;
      return ReadString(&pjson->str);
    }
    if (Literal("true")) return pjson->kind = Json::kBool, pjson->f = true, true;
    if (Literal("false")) return pjson->kind = Json::kBool, pjson->f = false, true;
    if (Literal("null")) return pjson->kind = Json::kNull, true;
    const std::size_t ichStart = m_ich;
    while (m_ich < m_str.size() && (std::isdigit(static_cast<unsigned char>(m_str[m_ich])) || m_str[m_ich] == '-' ||
                                    m_str[m_ich] == '+' || m_str[m_ich] == '.' || m_str[m_ich] == 'e' ||
                                    m_str[m_ich] == 'E'))
      m_ich++;
    if (m_ich == ichStart) return false;
    pjson->kind = Json::kNumber;
    pjson->dbl = std::stod(m_str.substr(ichStart, m_ich - ichStart));
    return true;
  }

  const std::string& m_str;
  std::size_t m_ich = 0;
};

// ---- The fixture ----------------------------------------------------------------

class PictrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char szTemplate[] = "/tmp/pictrain-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    m_dir = szTemplate;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  std::string Path(const std::string& strName) const { return (m_dir / strName).string(); }

  // Runs pictrain with the given arguments; the module is found the way a
  // user's run finds it, unless an argument names one.
  Outcome Pictrain(const std::vector<std::string>& rgstrArgs) const {
    std::string strCommand = Quote(PICTRAIN_EXE);
    for (const std::string& str : rgstrArgs) strCommand += " " + Quote(str);
    const fs::path pathErr = m_dir / "stderr.txt";
    strCommand += " 2>" + Quote(pathErr.string());
    Outcome run;
    FILE* pf = popen(strCommand.c_str(), "r");
    if (pf == nullptr) return run;
    char rgch[4096];
    std::size_t cb;
    while ((cb = std::fread(rgch, 1, sizeof(rgch), pf)) > 0) run.strOut.append(rgch, cb);
    const int status = pclose(pf);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<std::uint8_t> rgbErr = ReadFile(pathErr);
    run.strErr.assign(rgbErr.begin(), rgbErr.end());
    fs::remove(pathErr);
    return run;
  }

  // shot0001.bmp to shot0003.bmp: 8, 24 and 8 bits, 5 x 3.
  void WriteThreeFrames(const std::string& strPrefix = "shot") const {
    WriteFile(Path(strPrefix + "0001.bmp"), MakeBmp(5, 3, 8, 1));
    WriteFile(Path(strPrefix + "0002.bmp"), MakeBmp(5, 3, 24, 2));
    WriteFile(Path(strPrefix + "0003.bmp"), MakeBmp(5, 3, 8, 3));
  }

  static Json ParseJson(const std::string& str) {
    Json json;
    EXPECT_TRUE(JsonReader(str).ReadDocument(&json)) << "not one JSON value: " << str;
    return json;
  }

  fs::path m_dir;
};

bool Contains(const std::string& str, const std::string& strPart) { return str.find(strPart) != std::string::npos; }

// ---- info -----------------------------------------------------------------------

TEST_F(PictrainTest, InfoPrintsFileAndStreamRecords) {
  WriteThreeFrames();
  const Outcome run = Pictrain({"info", Path("shot0001.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_TRUE(Contains(run.strOut, "frames       3\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "size         5 x 3\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "rate         15 fps (15/1)\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "file type    DIB Sequence\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "buffer size  24 bytes\n")) << run.strOut;  // 8 bytes a row, 3 rows
  EXPECT_TRUE(Contains(run.strOut, "stream       DIB frames starting with shot0001.bmp\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "stream type  vids\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "frame rect   0,0,5,3\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "shot0004.bmp is missing; no later number exists")) << run.strOut;
  EXPECT_EQ(run.strErr, "");
}

TEST_F(PictrainTest, InfoJsonHoldsTheSameRecords) {
  WriteThreeFrames();
  const Outcome run = Pictrain({"info", "--json", Path("shot0001.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  const Json json = ParseJson(run.strOut);
  EXPECT_EQ(json["sequence"].str, Path("shot0001.bmp"));
  EXPECT_EQ(json["file"]["frames"].dbl, 3);
  EXPECT_EQ(json["file"]["width"].dbl, 5);
  EXPECT_EQ(json["file"]["height"].dbl, 3);
  EXPECT_EQ(json["file"]["rate"].dbl, 15);
  EXPECT_EQ(json["file"]["file_type"].str, "DIB Sequence");
  EXPECT_EQ(json["file"]["suggested_buffer_size"].dbl, 24);
  EXPECT_EQ(json["stream"]["name"].str, "DIB frames starting with shot0001.bmp");
  EXPECT_EQ(json["stream"]["type"].str, "vids");
  EXPECT_EQ(json["stream"]["flags"].dbl, 0x10000);
  EXPECT_EQ(json["stream"]["frame"][2].dbl, 5);
  EXPECT_EQ(json["stream"]["frame"][3].dbl, 3);
  EXPECT_EQ(json["end"]["first_missing"].str, Path("shot0004.bmp"));
  EXPECT_EQ(json["end"]["later_exists"].kind, Json::kBool);
  EXPECT_FALSE(json["end"]["later_exists"].f);
  EXPECT_EQ(json["frames"].kind, Json::kNull);  // only with --frames
}

TEST_F(PictrainTest, InfoFramesListsEveryFrame) {
  WriteThreeFrames();
  const Outcome run = Pictrain({"info", Path("shot0001.bmp"), "--frames"});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_TRUE(Contains(run.strOut, "shot0001.bmp       5       3     8       256    1064        24\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "shot0002.bmp       5       3    24         0      40        48\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "shot0003.bmp       5       3     8       256    1064        24\n")) << run.strOut;

  const Outcome runJson = Pictrain({"info", Path("shot0001.bmp"), "--frames", "--json"});
  ASSERT_EQ(runJson.status, 0) << runJson.strErr;
  const Json json = ParseJson(runJson.strOut);
  ASSERT_EQ(json["frames"].rg.size(), 3u);
  const Json& frame1 = json["frames"][1];
  EXPECT_EQ(frame1["index"].dbl, 1);
  EXPECT_EQ(frame1["file"].str, Path("shot0002.bmp"));
  EXPECT_EQ(frame1["width"].dbl, 5);
  EXPECT_EQ(frame1["height"].dbl, 3);
  EXPECT_EQ(frame1["bit_count"].dbl, 24);
  EXPECT_EQ(frame1["format_bytes"].dbl, 40);
  EXPECT_EQ(frame1["bytes"].dbl, 48);
  EXPECT_EQ(json["frames"][0]["colours"].dbl, 256);
  EXPECT_EQ(json["frames"][2]["bytes"].dbl, 24);
}

TEST_F(PictrainTest, InfoTellsThatAGapCutTheSequenceShort) {
  WriteThreeFrames();
  WriteFile(Path("shot0005.bmp"), MakeBmp(5, 3, 8, 5));
  const Outcome run = Pictrain({"info", Path("shot0001.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_TRUE(Contains(run.strOut, "frames       3\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, Path("shot0004.bmp") + " is missing; " + Path("shot0005.bmp") +
                                       " exists after the gap"))
      << run.strOut;

  const Json json = ParseJson(Pictrain({"info", "--json", Path("shot0001.bmp")}).strOut);
  EXPECT_EQ(json["file"]["frames"].dbl, 3);
  EXPECT_EQ(json["end"]["reason"].str, "missing file");
  EXPECT_EQ(json["end"]["first_missing"].str, Path("shot0004.bmp"));
  EXPECT_TRUE(json["end"]["later_exists"].f);
  EXPECT_EQ(json["end"]["next_existing"].str, Path("shot0005.bmp"));
}

TEST_F(PictrainTest, InfoOnANameWithoutDigitsIsOneFrame) {
  WriteFile(Path("picture.bmp"), MakeBmp(2, 2, 24, 9));
  const Outcome run = Pictrain({"info", Path("picture.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_TRUE(Contains(run.strOut, "frames       1\n")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "the name has no digits")) << run.strOut;
}

TEST_F(PictrainTest, InfoJsonEscapesNames) {
  fs::create_directory(m_dir / "a \"quoted\" \\dir\t");
  const std::string strName = (m_dir / "a \"quoted\" \\dir\t" / "f01.bmp").string();
  WriteFile(strName, MakeBmp(2, 2, 8, 1));
  const Outcome run = Pictrain({"info", "--json", strName});
  ASSERT_EQ(run.status, 0) << run.strErr;
  const Json json = ParseJson(run.strOut);
  EXPECT_EQ(json["sequence"].str, strName);
}

TEST_F(PictrainTest, InfoOnAMissingFileNamesIt) {
  const Outcome run = Pictrain({"info", Path("none0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strErr, Path("none0001.bmp") + ": no such frame file")) << run.strErr;
  EXPECT_TRUE(Contains(run.strErr, std::string("AVIERR_FILEREAD: ") + kszMeaningFileRead)) << run.strErr;
  EXPECT_EQ(run.strOut, "");
}

// ---- convert --------------------------------------------------------------------

TEST_F(PictrainTest, ConvertBmpToDibKeepsEveryByte) {
  WriteThreeFrames();
  const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("out0001.dib")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(run.strOut, "converted 3 frames from " + Path("shot0001.bmp") + " to " + Path("out0001.dib") + "\n");
  EXPECT_EQ(run.strErr, "");  // no progress bar: standard error is no terminal here
  for (const char* sz : {"0001", "0002", "0003"}) {
    const std::vector<std::uint8_t> rgbIn = ReadFile(Path(std::string("shot") + sz + ".bmp"));
    const std::vector<std::uint8_t> rgbOut = ReadFile(Path(std::string("out") + sz + ".dib"));
    EXPECT_EQ(rgbIn, rgbOut) << sz;
  }
  EXPECT_FALSE(fs::exists(Path("out0004.dib")));

  // And back, through the DIB files just written.
  const Outcome runBack = Pictrain({"convert", Path("out0001.dib"), Path("back01.bmp")});
  ASSERT_EQ(runBack.status, 0) << runBack.strErr;
  EXPECT_EQ(ReadFile(Path("back02.bmp")), ReadFile(Path("shot0002.bmp")));
}

TEST_F(PictrainTest, ConvertToAnUnknownExtensionNamesTheFile) {
  WriteThreeFrames();
  const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("out0001.xyz")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strErr, Path("out0001.xyz") + ": frame 0 cannot be written: AVIERR_BADFORMAT: " +
                                       kszMeaningBadFormat))
      << run.strErr;
  EXPECT_FALSE(fs::exists(Path("out0001.xyz")));
  EXPECT_EQ(run.strOut, "");
}

TEST_F(PictrainTest, ConvertShowsProgressOnlyOnATerminal) {
  WriteThreeFrames();
  const Outcome plain = Pictrain({"convert", Path("shot0001.bmp"), Path("out0001.dib")});
  ASSERT_EQ(plain.status, 0) << plain.strErr;
  EXPECT_EQ(plain.strErr, "");
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script missing";
  // Under a terminal (script gives the program one) the bar counts frames.
  std::string strCommand = Quote(PICTRAIN_EXE) + " convert " + Quote(Path("shot0001.bmp")) + " " +
                           Quote(Path("tty0001.dib"));
  std::string strOut;
  FILE* pf = popen(("script -qec " + Quote(strCommand) + " /dev/null").c_str(), "r");
  ASSERT_NE(pf, nullptr);
  char rgch[4096];
  std::size_t cb;
  while ((cb = std::fread(rgch, 1, sizeof(rgch), pf)) > 0) strOut.append(rgch, cb);
  ASSERT_EQ(pclose(pf), 0) << strOut;
  EXPECT_TRUE(Contains(strOut, "\r[")) << strOut;
  EXPECT_TRUE(Contains(strOut, "] 3/3 frames")) << strOut;
  EXPECT_TRUE(Contains(strOut, "converted 3 frames")) << strOut;
}

TEST_F(PictrainTest, ConvertSaysWhichDepthsAFormatTakes) {
  WriteThreeFrames();  // frame 1 has 24 bits: GIF files hold 8
  const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("out0001.gif")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strErr, Path("out0002.gif") + ": frame 1 cannot be written: AVIERR_BADFORMAT: " +
                                       kszMeaningBadFormat +
                                       " (the frame has 24 bits per pixel; gif files are written at 8 bits)"))
      << run.strErr;
  EXPECT_TRUE(fs::exists(Path("out0001.gif")));
  EXPECT_FALSE(fs::exists(Path("out0002.gif")));
}

TEST_F(PictrainTest, ConvertOverItselfLosesNothing) {
  WriteThreeFrames();
  const std::vector<std::uint8_t> rgb8 = ReadFile(Path("shot0001.bmp"));
  const std::vector<std::uint8_t> rgb24 = ReadFile(Path("shot0002.bmp"));
  const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("shot0001.bmp")});
  ASSERT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(ReadFile(Path("shot0001.bmp")), rgb8);
  EXPECT_EQ(ReadFile(Path("shot0002.bmp")), rgb24);
}

TEST_F(PictrainTest, ConvertRefusesToOverwriteAFrameNotYetRead) {
  WriteThreeFrames();
  const std::vector<std::uint8_t> rgb24 = ReadFile(Path("shot0002.bmp"));
  const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("shot0002.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strErr, Path("shot0002.bmp") + ": writing frame 0 here would replace source frame 1"))
      << run.strErr;
  EXPECT_EQ(ReadFile(Path("shot0002.bmp")), rgb24);
}

TEST_F(PictrainTest, ConvertRefusesTooFewDigits) {
  WriteThreeFrames();
  WriteFile(Path("shot0004.bmp"), MakeBmp(5, 3, 8, 4));
  const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("out7.bmp")});  // 7, 8, 9, then 10
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strErr, Path("out7.bmp") + ": its 1 digits name numbers up to 9")) << run.strErr;
  EXPECT_FALSE(fs::exists(Path("out7.bmp")));
}

TEST_F(PictrainTest, ConvertNamesAFrameThatCannotBeRead) {
  WriteThreeFrames();
  WriteFile(Path("shot0002.bmp"), std::string("BMxxx"));
  const Outcome run = Pictrain({"convert", Path("shot0001.bmp"), Path("out0001.dib")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strErr, Path("shot0002.bmp") + ": frame 1 cannot be read: AVIERR_FILEREAD: " +
                                       kszMeaningFileRead))
      << run.strErr;
  EXPECT_TRUE(Contains(run.strErr, "stopped after writing 1 frame of " + Path("out0001.dib"))) << run.strErr;
}

// ---- check ----------------------------------------------------------------------

TEST_F(PictrainTest, CheckPassesWhenEveryFrameReads) {
  WriteThreeFrames();
  const Outcome run = Pictrain({"check", Path("shot0001.bmp")});
  EXPECT_EQ(run.status, 0) << run.strErr;
  EXPECT_EQ(run.strOut, "checked 3 frames of " + Path("shot0001.bmp") + ": all read\n");
}

TEST_F(PictrainTest, CheckListsABrokenFrame) {
  WriteThreeFrames();
  WriteFile(Path("shot0003.bmp"), std::string("BMxxx"));  // a BMP cut short inside its file header
  WriteFile(Path("shot0004.bmp"), MakeBmp(5, 3, 24, 4));
  const Outcome run = Pictrain({"check", Path("shot0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strOut, Path("shot0003.bmp") + ": AVIERR_FILEREAD: " + kszMeaningFileRead + "\n"))
      << run.strOut;
  EXPECT_FALSE(Contains(run.strOut, "shot0001.bmp: AVIERR")) << run.strOut;
  EXPECT_FALSE(Contains(run.strOut, "shot0004.bmp: AVIERR")) << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "checked 4 frames of " + Path("shot0001.bmp") + ": 1 failed\n")) << run.strOut;
}

TEST_F(PictrainTest, CheckListsAnUnknownFormatAndABrokenFirstFrame) {
  WriteThreeFrames();
  WriteFile(Path("shot0001.bmp"), std::string("this is no image at all"));
  const Outcome run = Pictrain({"check", Path("shot0001.bmp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.strOut, Path("shot0001.bmp") + ": AVIERR_BADFORMAT: " + kszMeaningBadFormat + "\n"))
      << run.strOut;
  EXPECT_TRUE(Contains(run.strOut, "checked 3 frames of " + Path("shot0001.bmp") + ": 1 failed\n")) << run.strOut;
}

// ---- usage and the module -------------------------------------------------------

TEST_F(PictrainTest, HelpDocumentsCommandsAndExitStatuses) {
  for (const char* sz : {"--help", "-h", "help"}) {
    const Outcome run = Pictrain({sz});
    EXPECT_EQ(run.status, 0) << sz;
    for (const char* szPart : {"info FRAME", "--frames", "--json", "convert SRC DST", "check FRAME", "--module PATH",
                               "Exit status:", "  2  usage error", "  3  the module could not be loaded"})
      EXPECT_TRUE(Contains(run.strOut, szPart)) << sz << " lacks " << szPart;
  }
  const Outcome run = Pictrain({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.strOut.rfind("pictrain ", 0), 0u) << run.strOut;
}

TEST_F(PictrainTest, UsageErrorsExitTwoWithAHint) {
  WriteThreeFrames();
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

TEST_F(PictrainTest, ABadModuleExitsThree) {
  WriteThreeFrames();
  WriteFile(Path("notamodule.so"), std::string("not a shared object"));
  for (const std::string& strModule : {Path("nothing.so"), Path("notamodule.so")}) {
    const Outcome run = Pictrain({"--module", strModule, "info", Path("shot0001.bmp")});
    EXPECT_EQ(run.status, 3) << strModule;
    EXPECT_TRUE(Contains(run.strErr, "cannot load the module")) << run.strErr;
    EXPECT_TRUE(Contains(run.strErr, strModule)) << run.strErr;
  }
}

TEST_F(PictrainTest, AnExplicitModuleIsUsed) {
  WriteThreeFrames();
  const Outcome run = Pictrain({"--module", PICTRAIN_MODULE, "check", Path("shot0001.bmp")});
  EXPECT_EQ(run.status, 0) << run.strErr;
}

}  // namespace
