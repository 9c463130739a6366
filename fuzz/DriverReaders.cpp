#include "DriverReaders.h"

#include <algorithm>

namespace fuzzmodel {

namespace {

// Every reader gets the text as a C string: a NUL ends it.
std::string_view upToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && isCSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isCSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Past blanks and empty pairs to where the next key begins.
void skipToKey(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && (isCSpace(text[pos]) || text[pos] == ';'))
        ++pos;
}

struct Braced {
    std::string value;
    bool closed = false; // false: the text ended first
};

// A braced value whose "}}" stands for "}", from just after its "{"; pos
// ends after the closing brace.
Braced bracedWithDoubling(std::string_view text, std::size_t& pos) {
    Braced braced;
    while (pos < text.size()) {
        if (text[pos] == '}') {
            if (pos + 1 < text.size() && text[pos + 1] == '}') {
                braced.value += '}';
                pos += 2;
                continue;
            }
            ++pos;
            braced.closed = true;
            return braced;
        }
        braced.value += text[pos++];
    }
    return braced;
}

} // namespace

Reading readAsUnixOdbc(std::string_view text) {
    text = upToNul(text);
    std::vector<OdbcPair> pairs;
    std::size_t pos = 0;
    for (;;) {
        skipToKey(text, pos);
        if (pos >= text.size())
            break;
        // The key runs to the next "=", across any ";" on the way.
        const std::size_t eq = text.find('=', pos);
        if (eq == std::string_view::npos)
            break;
        OdbcPair pair{std::string(text.substr(pos, eq - pos)), {}};
        pos = eq + 1;
        if (pos < text.size() && text[pos] == '{') {
            ++pos;
            // An unclosed brace takes the rest of the text.
            pair.value = bracedWithDoubling(text, pos).value;
        } else {
            const std::size_t end = std::min(text.find(';', pos), text.size());
            pair.value = std::string(text.substr(pos, end - pos));
            pos = end;
        }
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

Reading readAsMicrosoft(std::string_view text) {
    text = upToNul(text);
    std::vector<OdbcPair> pairs;
    std::size_t pos = 0;
    for (;;) {
        skipToKey(text, pos);
        if (pos >= text.size())
            break;
        const std::size_t eq = text.find('=', pos);
        const std::size_t semi = text.find(';', pos);
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq))
            return std::nullopt; // a key without a value
        OdbcPair pair{std::string(trimSpaces(text.substr(pos, eq - pos))), {}};
        if (pair.key.empty())
            return std::nullopt;
        pos = eq + 1;
        while (pos < text.size() && isCSpace(text[pos]))
            ++pos;
        if (pos < text.size() && text[pos] == '{') {
            ++pos;
            auto braced = bracedWithDoubling(text, pos);
            if (!braced.closed)
                return std::nullopt;
            while (pos < text.size() && isCSpace(text[pos]))
                ++pos;
            if (pos < text.size() && text[pos] != ';')
                return std::nullopt; // text after the closing brace
            pair.value = std::move(braced.value);
        } else {
            const std::size_t end = std::min(text.find(';', pos), text.size());
            pair.value = std::string(trimSpaces(text.substr(pos, end - pos)));
            pos = end;
        }
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

Reading readAsFreeTds(std::string_view text) {
    text = upToNul(text);
    std::vector<OdbcPair> pairs;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ';')
            ++pos;
        const std::size_t eq = text.find('=', pos);
        if (eq == std::string_view::npos)
            break;
        while (pos < eq && text[pos] == ' ')
            ++pos;
        OdbcPair pair{std::string(text.substr(pos, eq - pos)), {}};
        pos = eq + 1;
        std::size_t end;
        if (pos < text.size() && text[pos] == '{') {
            ++pos;
            end = pos;
            for (;;) {
                end = text.find('}', end);
                if (end == std::string_view::npos || end + 1 == text.size() || text[end + 1] == ';')
                    break;
                ++end;
            }
        } else {
            end = text.find(';', pos);
        }
        if (end == std::string_view::npos)
            end = text.size();
        pair.value = std::string(text.substr(pos, end - pos));
        pairs.push_back(std::move(pair));
        pos = end;
        if (pos < text.size() && text[pos] == '}')
            ++pos;
        ++pos; // the ";"
    }
    return pairs;
}

} // namespace fuzzmodel
