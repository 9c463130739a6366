#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/LittleEndian.h"
#include "text/Utf.h"

// The stand-in's names for the shared text library, and what only TDS needs.
namespace sqlstandin {

using text::appendUtf16le;
using text::toUtf16;
using text::toUtf8;

// Length in UTF-16 code units, as nvarchar lengths count.
inline std::size_t toUtf16Length(std::string_view utf8) {
    return text::utf16Length(utf8);
}

// UTF-16LE as carried on the wire; an odd last byte is ignored.
inline std::u16string readUtf16le(const std::uint8_t* data, std::size_t byteCount) {
    return text::readUtf16le({data, byteCount});
}

} // namespace sqlstandin
