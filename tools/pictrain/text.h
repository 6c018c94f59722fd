// Messages: the "pictrain: " prefix, quiet mode, counted nouns.
#pragma once

#include <cstdint>
#include <string>

// Errors go to standard error always.
void PrintError(const std::string& strMessage);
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
