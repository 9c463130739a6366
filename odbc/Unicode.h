#pragma once

#include <string>
#include <string_view>

namespace odbc {

// The layer speaks UTF-8 to its callers and UTF-16 to the driver, so that
// Chinese names and messages cross the ODBC boundary unharmed. Broken input
// becomes U+FFFD as the shared text library decodes it, never an error.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);
// Into `out`, reusing its storage: a row's value from the driver.
void assignUtf8(std::string& out, std::u16string_view utf16);

} // namespace odbc
