// Messages: the "pictrain: " prefix, quiet mode, counted nouns.
#pragma once

#include <cstdint>
#include <string>

// str with every control character (bytes below 32, and 127) written as an
// escape (\n, \r, \t, \xHH), so that a name in a message cannot end the
// line and forge another one, nor move the cursor. Other bytes (UTF-8
// among them) are kept. Every line of text output shows names through it;
// JSON output escapes by its own rules.
std::string Shown(const std::string& str);

// Errors go to standard error always (shown through Shown).
void PrintError(const std::string& strMessage);
// An error of several lines, each of our own making, whose names were put
// in through Shown already: printed as it is.
void PrintErrorLines(const std::string& strMessage);
// Notes and summaries go to standard error unless -q.
void PrintNote(const std::string& strMessage);
void SetQuiet(bool fQuiet);
bool IsQuiet();

// "1 frame", "3 frames".
std::string Frames(std::uint64_t c);
// str cut to at most cbMax bytes, never inside a UTF-8 character.
std::string CutUtf8(const std::string& str, std::size_t cbMax);
// The part of a path after its last '/'.
std::string FileTitle(const std::string& strPath);
// The folder of a path, "." when it has none.
std::string FolderOf(const std::string& strPath);
