#include "ServerVersion.h"

#include <vector>

namespace odbc {

std::optional<ServerVersion> ServerVersion::parse(std::string_view text) {
    if (text.empty() || text.back() == '.')
        return std::nullopt;
    std::vector<int> parts;
    std::size_t i = 0;
    while (i < text.size() && parts.size() < 4) {
        int value = 0;
        std::size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 6; ++i, ++digits)
            value = value * 10 + (text[i] - '0');
        if (digits == 0)
            return std::nullopt;
        parts.push_back(value);
        if (i == text.size())
            break;
        if (text[i] != '.')
            return std::nullopt;
        ++i;
    }
    if (i != text.size() || parts.size() < 3)
        return std::nullopt;
    return ServerVersion{parts[0], parts[1], parts[2]};
}

std::string ServerVersion::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

} // namespace odbc
