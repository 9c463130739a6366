#pragma once

#include <optional>
#include <string>

// Small files of the user's own, by UTF-8 path, read and replaced whole.
// Plain system calls rather than the standard library's file system and
// streams, which would more than double the size of the static Windows
// program.

// The user's local application data folder: %LOCALAPPDATA% on Windows,
// $XDG_DATA_HOME (or ~/.local/share) elsewhere; the temporary folder when
// neither is known.
std::string localApplicationData();

// Joins a folder and a name with the system's separator.
std::string joinPath(const std::string& folder, const std::string& name);

// The whole file; nullopt when it does not exist. Throws std::runtime_error
// with the system's words when it exists but cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// Writes `content` to a file beside `path`, flushes it to the disk and
// renames it over `path`, making the folders on the way; so the file is
// never half written. Throws std::runtime_error with the system's words.
void replaceWholeFile(const std::string& path, const std::string& content);
