#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Little-endian integers and UTF-16 as TDS carries them. Reads throw
// std::out_of_range past the end: callers check lengths first, so a throw
// means a bug, not bad input.
namespace text {

std::uint16_t readLe16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint64_t readLe64(std::span<const std::uint8_t> bytes, std::size_t at);

void appendLe16(std::vector<std::uint8_t>& out, std::uint16_t value);
void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value);
void appendLe64(std::vector<std::uint8_t>& out, std::uint64_t value);

// UTF-16LE code units; an odd last byte is ignored.
std::u16string readUtf16le(std::span<const std::uint8_t> bytes);
void appendUtf16le(std::vector<std::uint8_t>& out, std::u16string_view units);

} // namespace text
