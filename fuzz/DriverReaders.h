#pragma once

// How the driver manager and each SQL Server driver read an ODBC connection
// string back into keys and values. These are models of what the drivers
// were seen to do (see sqlstandin/README.md and odbc/ConnectionString.cpp),
// kept apart from our own translation so that the fuzz target can hold one
// against the other.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzmodel {

struct OdbcPair {
    std::string key; // as the reader delimits it, case kept
    std::string value;
};

// The pairs in the order read; nullopt when the reader would reject the
// text, so the connection could not even be tried.
using Reading = std::optional<std::vector<OdbcPair>>;

// unixODBC 2.3's driver manager, which looks for DSN, DRIVER and its own DM*
// keys before the driver sees the text: a braced value runs to a "}" that
// is not doubled, and "}}" inside it stands for "}".
Reading readAsUnixOdbc(std::string_view text);

// Microsoft's ODBC Driver 17/18: braces as above; after the closing brace
// only blanks may come before the ";".
Reading readAsMicrosoft(std::string_view text);

// FreeTDS 1.3: a braced value runs to the first "}" followed by ";" or the
// end of the text, and doubled braces are kept as they stand.
Reading readAsFreeTds(std::string_view text);

} // namespace fuzzmodel
