#include "text/Utf.h"

namespace text {

namespace {

bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// One step of the WHATWG UTF-8 decoder: a code point, or U+FFFD for a maximal
// invalid subsequence. `at` moves past what was used; a byte that cannot
// continue a sequence is left for the next step, where it may start one.
char32_t decodeStep(std::string_view utf8, std::size_t& at) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    const unsigned char lead = byteAt(at++);
    if (lead < 0x80)
        return lead;
    int needed = 0;
    char32_t codePoint = 0;
    // The first continuation byte's range rules out overlong forms,
    // surrogates and code points above U+10FFFF.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        if (lead == 0xE0)
            lower = 0xA0;
        if (lead == 0xED)
            upper = 0x9F;
        needed = 2;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0)
            lower = 0x90;
        if (lead == 0xF4)
            upper = 0x8F;
        needed = 3;
        codePoint = lead & 0x07;
    } else {
        return kReplacementCharacter;
    }
    for (int seen = 0; seen < needed; ++seen) {
        if (at >= utf8.size())
            return kReplacementCharacter;
        const unsigned char next = byteAt(at);
        if (next < lower || next > upper)
            return kReplacementCharacter;
        lower = 0x80;
        upper = 0xBF;
        codePoint = (codePoint << 6) | (next & 0x3F);
        ++at;
    }
    return codePoint;
}

std::size_t utf16Units(char32_t codePoint) {
    return codePoint >= 0x10000 ? 2 : 1;
}

// Writes at `at`, which has room for 4 bytes; returns the end.
char* writeUtf8(char* at, char32_t cp) {
    if (cp < 0x80) {
        *at++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *at++ = static_cast<char>(0xC0 | (cp >> 6));
        *at++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *at++ = static_cast<char>(0xE0 | (cp >> 12));
        *at++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *at++ = static_cast<char>(0xF0 | (cp >> 18));
        *at++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *at++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return at;
}

} // namespace

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        char32_t cp = decodeStep(utf8, at);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16) {
    std::string out;
    assignUtf8(out, utf16);
    return out;
}

void assignUtf8(std::string& out, std::u16string_view utf16) {
    // A code unit takes at most 3 bytes, a surrogate pair 4: room is made
    // once, then written through a pointer rather than a byte at a time.
    out.resize(utf16.size() * 3);
    char* const begin = out.data();
    char* at = begin;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp < 0x80) {
            *at++ = static_cast<char>(cp);
            continue;
        }
        if (isHighSurrogate(cp) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (isHighSurrogate(cp) || isLowSurrogate(cp)) {
            cp = kReplacementCharacter;
        }
        at = writeUtf8(at, cp);
    }
    out.resize(static_cast<std::size_t>(at - begin));
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    std::size_t at = 0;
    while (at < utf8.size())
        units += utf16Units(decodeStep(utf8, at));
    return units;
}

std::string_view utf8PrefixOfUtf16Length(std::string_view utf8, std::size_t maxUnits) {
    std::size_t units = 0;
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t next = at;
        units += utf16Units(decodeStep(utf8, next));
        if (units > maxUnits)
            break;
        at = next;
    }
    return utf8.substr(0, at);
}

} // namespace text
