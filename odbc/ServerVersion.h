#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace odbc {

// A SQL Server version: 9 is 2005, 10 is 2008, 16 is 2022...
struct ServerVersion {
    int major = 0;
    int minor = 0;
    int build = 0;

    // "09.00.5000" as drivers give it, "16.0.1000.6" as SERVERPROPERTY
    // does; nullopt for anything else.
    static std::optional<ServerVersion> parse(std::string_view text);
    std::string text() const; // "16.0.1000"

    auto operator<=>(const ServerVersion&) const = default;
};

} // namespace odbc
