#include "text/LittleEndian.h"

#include <stdexcept>
#include <string>

namespace text {

namespace {

std::uint64_t readLe(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    if (at > bytes.size() || bytes.size() - at < width) {
        throw std::out_of_range("reading " + std::to_string(width) + " bytes at " +
                                std::to_string(at) + " of " + std::to_string(bytes.size()));
    }
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | bytes[at + i];
    return value;
}

void appendLe(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

std::uint16_t readLe16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(readLe(bytes, at, 2));
}

std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(readLe(bytes, at, 4));
}

std::uint64_t readLe64(std::span<const std::uint8_t> bytes, std::size_t at) {
    return readLe(bytes, at, 8);
}

void appendLe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    appendLe(out, value, 2);
}

void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    appendLe(out, value, 4);
}

void appendLe64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    appendLe(out, value, 8);
}

std::u16string readUtf16le(std::span<const std::uint8_t> bytes) {
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return out;
}

void appendUtf16le(std::vector<std::uint8_t>& out, std::u16string_view units) {
    out.reserve(out.size() + units.size() * 2);
    for (const char16_t c : units) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

} // namespace text
