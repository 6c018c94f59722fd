// Messages and small text helpers.
#include "text.h"

#include <cstdio>

namespace {
// Formats messages for standard error and takes strings and paths apart for display. The quiet
// flag is shared by the whole process: SetQuiet changes it, and of the printers here PrintNote
// alone obeys it, so errors still appear under -q.
bool g_fQuiet = false;
}

std::string Shown(const std::string& str) {
  std::string strOut;
  strOut.reserve(str.size());
  for (const char ch : str) {
    // Where char is signed, UTF-8 bytes would be negative, fall below 32 and be escaped.
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 32 && b != 127) {
      strOut += ch;
      continue;
    }
    static constexpr char kszHex[] = "0123456789abcdef";
    switch (b) {
      case '\n': strOut += "\\n"; break;
      case '\r': strOut += "\\r"; break;
      case '\t': strOut += "\\t"; break;
      // Each half of the byte picks a digit: 0x1B gives 1 and 11, so \x1b.
      default: strOut += std::string("\\x") + kszHex[b >> 4] + kszHex[b & 15]; break;
    }
  }
  return strOut;
}

void PrintError(const std::string& strMessage) { std::fprintf(stderr, "pictrain: %s\n", Shown(strMessage).c_str()); }

void PrintErrorLines(const std::string& strMessage) { std::fprintf(stderr, "pictrain: %s\n", strMessage.c_str()); }

void PrintNote(const std::string& strMessage) {
  if (!g_fQuiet) std::fprintf(stderr, "pictrain: %s\n", Shown(strMessage).c_str());
}

void SetQuiet(bool fQuiet) { g_fQuiet = fQuiet; }
bool IsQuiet() { return g_fQuiet; }

std::string Frames(std::uint64_t c) { return std::to_string(c) + (c == 1 ? " frame" : " frames"); }

std::string CutUtf8(const std::string& str, std::size_t cbMax) {
  if (str.size() <= cbMax) return str;
  // str[cb] is the first byte dropped. With a two-byte character at 3 and 4 and cbMax 4, cb steps
  // back to 3 and the whole character goes.
  std::size_t cb = cbMax;
  // Step back over continuation bytes to the start of the cut character.
  while (cb > 0 && (static_cast<unsigned char>(str[cb]) & 0xC0) == 0x80) cb--;
  return str.substr(0, cb);
}

std::string FileTitle(const std::string& strPath) {
  const std::size_t ich = strPath.rfind('/');
  return ich == std::string::npos ? strPath : strPath.substr(ich + 1);
}

std::string FolderOf(const std::string& strPath) {
  const std::size_t ich = strPath.rfind('/');
  if (ich == std::string::npos) return ".";
  // For "/a" the substr below would give an empty string instead of the root.
  if (ich == 0) return "/";
  return strPath.substr(0, ich);
}
