#pragma once

#include <string>
#include <string_view>

// Case rules for names a case-insensitive collation compares and for
// keywords: only A-Z fold. Other bytes, UTF-8 included, stay as they are, and
// no locale is consulted, so the result is the same on every machine.
namespace text {

constexpr char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);

// Equal once A-Z are folded to a-z.
bool asciiCaseEqual(std::string_view a, std::string_view b);

} // namespace text
