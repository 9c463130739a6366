#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sqlstandin {

// The five bytes a TDS collation takes (LCID with comparison flags, then the
// SQL sort id), for the few collation names a fixture may choose.
std::optional<std::array<std::uint8_t, 5>> collationBytes(const std::string& name);

} // namespace sqlstandin
