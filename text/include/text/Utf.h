#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 and UTF-16 as the program and the stand-in exchange them. Broken
// input never fails a conversion: what a client or a driver sent must still
// be shown, so each broken piece becomes U+FFFD, the way browsers decode.
namespace text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One U+FFFD for each maximal invalid subsequence, as the WHATWG UTF-8
// decoder gives: "\xC0\xAF" is two (C0 never starts a sequence), a truncated
// "\xE2\x82" is one.
std::u16string toUtf16(std::string_view utf8);

// A surrogate without its partner becomes U+FFFD.
std::string toUtf8(std::u16string_view utf16);
// The same into `out`, replacing what it held and reusing its storage, so
// that converting value after value costs no allocation.
void assignUtf8(std::string& out, std::u16string_view utf16);

// The number of UTF-16 code units toUtf16(utf8) gives, without building it:
// what SQL Server counts as the length of an nvarchar.
std::size_t utf16Length(std::string_view utf8);

// The longest start of `utf8` that is at most maxUnits UTF-16 code units
// long, ending between characters.
std::string_view utf8PrefixOfUtf16Length(std::string_view utf8, std::size_t maxUnits);

} // namespace text
