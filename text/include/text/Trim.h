#pragma once

#include <string>
#include <string_view>

namespace text {

// All characters of code 32 or below go from both ends (blanks, tabs, line
// breaks, NUL and the other controls); nothing else changes, so a name with
// inner blanks or non-ASCII letters stays whole.
std::string_view trimmedView(std::string_view s);
std::string trimmed(std::string_view s);

} // namespace text
