#pragma once

#include <string>

namespace winbench {

std::string utf8(const std::wstring& text);
// To stdout (the table) and to stderr (progress), bytes as they are.
void print(const std::string& text);
void note(const std::string& text);

} // namespace winbench
