#include "Unicode.h"

#include "text/Utf.h"

namespace odbc {

std::u16string toUtf16(std::string_view utf8) {
    return text::toUtf16(utf8);
}

std::string toUtf8(std::u16string_view utf16) {
    return text::toUtf8(utf16);
}

void assignUtf8(std::string& out, std::u16string_view utf16) {
    text::assignUtf8(out, utf16);
}

} // namespace odbc
