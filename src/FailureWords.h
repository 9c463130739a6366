#pragma once

#include <string>

namespace odbc {
class Error;
}

// Said first when the link to the server broke, so the user knows what to do.
extern const char* const connectionLostMessage;

// What the user is shown of a database failure: the server's (or driver's)
// own words, in the order they came, one a line, preceded by
// connectionLostMessage when the connection was lost.
std::string failureWords(const odbc::Error& error);
