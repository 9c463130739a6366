#pragma once

// A broken property ends the run as a crash does, so that libFuzzer keeps
// the input as a reproducer and the replay program fails.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzcheck {

// Bytes as a C literal would show them, so blanks, NULs and quotes are seen;
// a long input by its first bytes and its size.
inline std::string shown(std::string_view bytes) {
    constexpr std::size_t kShownBytes = 300;
    std::string out = "\"";
    for (const char ch : bytes.substr(0, kShownBytes)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 32 || c == 127) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += ch; // UTF-8 passes through
        }
    }
    out += '"';
    if (bytes.size() > kShownBytes)
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

[[noreturn]] inline void broken(std::string_view property, const std::string& detail) {
    std::fprintf(stderr, "\nPROPERTY BROKEN: %.*s\n%s\n", static_cast<int>(property.size()),
                 property.data(), detail.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void require(bool holds, std::string_view property, const std::string& detail = {}) {
    if (!holds)
        broken(property, detail);
}

} // namespace fuzzcheck
