#pragma once

#include <string>
#include <string_view>

namespace odbc::detail {

// The ODBC conversation written to a file, one line per call and one per
// diagnostic record, for finding out what a driver did. Switched on by the
// environment variable LOGCOMPRESS_ODBC_TRACE naming the file (appended to).
// Connection strings are written with the password replaced, never as sent.
bool tracing() noexcept;
void traceLine(std::string_view line);

// Sends the trace to `path` from now on ("" stops it); the environment
// variable is then no longer read.
void traceTo(const std::string& path);

} // namespace odbc::detail
