// What the end-to-end suites share: frame files written byte by byte, the
// built pictrain run as a user runs it, JSON read by a strict parser.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace e2e {

namespace fs = std::filesystem;

// A bottom-up BMP: 14-byte file header, 40-byte info header, then the
// extra bytes (masks, colour table) and the bits as given.
inline Bytes BmpFile(int cx, int cy, int cBits, std::uint32_t dwCompression, const Bytes& rgbExtra,
                     std::uint32_t cColours, const Bytes& rgbBits) {
  const std::uint32_t cbOff = 14 + 40 + static_cast<std::uint32_t>(rgbExtra.size());
  Bytes rgb = {'B', 'M'};
  AppendLe32(&rgb, cbOff + static_cast<std::uint32_t>(rgbBits.size()));
  AppendLe32(&rgb, 0);
  AppendLe32(&rgb, cbOff);
  AppendLe32(&rgb, 40);
  AppendLe32(&rgb, static_cast<std::uint32_t>(cx));
  AppendLe32(&rgb, static_cast<std::uint32_t>(cy));
  AppendLe16(&rgb, 1);
  AppendLe16(&rgb, static_cast<unsigned>(cBits));
  AppendLe32(&rgb, dwCompression);
  AppendLe32(&rgb, static_cast<std::uint32_t>(rgbBits.size()));
  AppendLe32(&rgb, 2835);
  AppendLe32(&rgb, 2835);
  AppendLe32(&rgb, cColours);
  AppendLe32(&rgb, 0);
  rgb.insert(rgb.end(), rgbExtra.begin(), rgbExtra.end());
  rgb.insert(rgb.end(), rgbBits.begin(), rgbBits.end());
  return rgb;
}

// An uncompressed frame: a full palette for 8 bits, pixels of a pattern
// from seed, rows padded to 4 bytes with zeros (as frames are handed out).
inline Bytes MakeBmp(int cx, int cy, int cBits, int seed) {
  const std::uint32_t cColours = cBits <= 8 ? (1u << cBits) : 0;
  const std::uint32_t cbStride = ((static_cast<std::uint32_t>(cx) * cBits + 31) / 32) * 4;
  const std::uint32_t cbUsed = (static_cast<std::uint32_t>(cx) * cBits + 7) / 8;
  Bytes rgbTable, rgbBits;
  for (std::uint32_t i = 0; i < cColours; i++)
    rgbTable.insert(rgbTable.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                     static_cast<std::uint8_t>(seed), 0});
  for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(cy); y++)
    for (std::uint32_t x = 0; x < cbStride; x++)
      rgbBits.push_back(x < cbUsed ? static_cast<std::uint8_t>(x * 7 + y * 3 + seed) : 0);
  return BmpFile(cx, cy, cBits, 0, rgbTable, cColours, rgbBits);
}

inline void WriteFile(const fs::path& path, const Bytes& rgb) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}
inline void WriteFile(const fs::path& path, const std::string& str) { WriteFile(path, Bytes(str.begin(), str.end())); }
inline Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Quote(const std::string& str) {
  std::string strOut = "'";
  for (char ch : str) strOut += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return strOut + "'";
}

inline bool Contains(const std::string& str, const std::string& strPart) { return str.find(strPart) != std::string::npos; }

struct Outcome {
  int status = -1;
  std::string strOut;
  std::string strErr;
};

// Runs a shell command; standard error is collected through a file.
inline Outcome Shell(const std::string& strCommand, const fs::path& pathErr) {
  Outcome run;
  FILE* pf = popen((strCommand + " 2>" + Quote(pathErr.string())).c_str(), "r");
  if (pf == nullptr) return run;
  char rgch[4096];
  std::size_t cb;
  while ((cb = std::fread(rgch, 1, sizeof(rgch), pf)) > 0) run.strOut.append(rgch, cb);
  const int status = pclose(pf);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  const Bytes rgbErr = ReadFile(pathErr);
  run.strErr.assign(rgbErr.begin(), rgbErr.end());
  fs::remove(pathErr);
  return run;
}

class PictrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char szTemplate[] = "/tmp/pictrain-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    m_dir = szTemplate;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_dir, ec);
  }

  std::string Path(const std::string& strName) const { return (m_dir / strName).string(); }

  // pictrain with these arguments; the module is found the way a user's
  // run finds it, unless an argument names one.
  Outcome Pictrain(const std::vector<std::string>& rgstrArgs) const {
    std::string strCommand = Quote(PICTRAIN_EXE);
    for (const std::string& str : rgstrArgs) strCommand += " " + Quote(str);
    return Shell(strCommand, m_dir / "stderr.txt");
  }

  // shot0001.bmp to shot0003.bmp: 8, 24 and 8 bits, 5 x 3.
  void WriteThreeFrames(const std::string& strPrefix = "shot") const {
    WriteFile(Path(strPrefix + "0001.bmp"), MakeBmp(5, 3, 8, 1));
    WriteFile(Path(strPrefix + "0002.bmp"), MakeBmp(5, 3, 24, 2));
    WriteFile(Path(strPrefix + "0003.bmp"), MakeBmp(5, 3, 8, 3));
  }

  // Every file in the folder, by name, with its bytes.
  std::map<std::string, Bytes> Snapshot(const std::string& strFolder = "") const {
    std::map<std::string, Bytes> map;
    for (const auto& entry : fs::directory_iterator(strFolder.empty() ? m_dir : fs::path(strFolder)))
      map[entry.path().filename().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : Bytes{'/'};
    return map;
  }

  // Strict: any text that is not one JSON value in valid UTF-8 fails.
  static nlohmann::json ParseJson(const std::string& str) {
    try {
      return nlohmann::json::parse(str);
    } catch (const nlohmann::json::exception& e) {
      ADD_FAILURE() << "not one JSON value (" << e.what() << "): " << str;
      return {};
    }
  }

  fs::path m_dir;
};

}  // namespace e2e
