// Fuzz target: the OLE DB text parser on its own.
//
// Input: any bytes. They are parsed as a whole connection text, which must
// give pairs or odbc::Error and nothing else. Then, split at their first
// byte, they are values to quote: a text built from the quoted values must
// parse back to exactly those values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"
#include "odbc/ConnectionString.h"
#include "odbc/Error.h"

namespace {

using fuzzcheck::broken;
using fuzzcheck::shown;

std::vector<std::string> values(std::string_view bytes) {
    std::vector<std::string> out;
    if (bytes.empty())
        return out;
    const char separator = bytes.front();
    out.emplace_back();
    for (const char c : bytes.substr(1)) {
        if (c == separator)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

void parseAnything(std::string_view text) {
    try {
        for (const auto& [key, value] : odbc::parseOleDbText(text)) {
            if (key.empty())
                broken("every pair has a keyword", shown(text));
        }
    } catch (const odbc::Error&) {
    }
    try {
        odbc::parseSqlServerText(text);
    } catch (const odbc::Error&) {
    }
}

void quotedValuesComeBack(const std::vector<std::string>& given) {
    std::string text;
    std::vector<odbc::OleDbPair> expected;
    for (std::size_t i = 0; i < given.size(); ++i) {
        const std::string key = "Key" + std::to_string(i);
        text += (i ? ";" : "") + key + "=" + odbc::quoteOleDbValue(given[i]);
        expected.emplace_back(key, given[i]);
    }
    std::vector<odbc::OleDbPair> parsed;
    try {
        parsed = odbc::parseOleDbText(text);
    } catch (const odbc::Error& e) {
        broken("quoted values parse", std::string(e.what()) + "\ntext " + shown(text));
    }
    if (parsed != expected) {
        std::string detail = "text " + shown(text) + "\n";
        for (const auto& [key, value] : parsed)
            detail += "parsed " + shown(key) + " = " + shown(value) + "\n";
        for (const auto& [key, value] : expected)
            detail += "given  " + shown(key) + " = " + shown(value) + "\n";
        broken("quoted values come back unchanged", detail);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    parseAnything(bytes);
    quotedValuesComeBack(values(bytes));
    return 0;
}
