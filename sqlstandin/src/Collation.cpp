#include "Collation.h"

#include "sqlstandin/Fixture.h"

namespace sqlstandin {

namespace {

// Flags above the LCID: ignore case, ignore kana type, ignore width.
constexpr std::uint32_t kCaseKanaWidthInsensitive = 0x00D00000;

std::array<std::uint8_t, 5> pack(std::uint32_t lcid, std::uint8_t sortId) {
    const std::uint32_t info = lcid | kCaseKanaWidthInsensitive;
    return {static_cast<std::uint8_t>(info), static_cast<std::uint8_t>(info >> 8),
            static_cast<std::uint8_t>(info >> 16), static_cast<std::uint8_t>(info >> 24), sortId};
}

} // namespace

std::optional<std::array<std::uint8_t, 5>> collationBytes(const std::string& name) {
    if (sameName(name, "SQL_Latin1_General_CP1_CI_AS"))
        return pack(0x0409, 52);
    if (sameName(name, "Latin1_General_CI_AS"))
        return pack(0x0409, 0);
    if (sameName(name, "Chinese_PRC_CI_AS"))
        return pack(0x0804, 0);
    return std::nullopt;
}

} // namespace sqlstandin
