#pragma once

#include <string>
#include <string_view>

// Every text taken from a control is trimmed: all characters of code 32 or
// below go from both ends, nothing else changes.
std::string trimmed(std::string_view text);
