#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sqlstandin {

// Invalid sequences (lone surrogates, broken UTF-8) become U+FFFD rather than
// failing: the journal must show whatever a client sent.
std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text);
// Length in UTF-16 code units, as nvarchar lengths count.
std::size_t toUtf16Length(std::string_view text);

// UTF-16LE as carried on the wire; byteCount must be even.
std::u16string readUtf16le(const std::uint8_t* data, std::size_t byteCount);
void appendUtf16le(std::vector<std::uint8_t>& out, std::u16string_view text);

} // namespace sqlstandin
