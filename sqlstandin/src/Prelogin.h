#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sqlstandin {

struct PreloginRequest {
    std::optional<std::uint8_t> encryption;
    std::string instance;
    bool mars = false;
};

// nullopt, with the reason in *why, when the option table is malformed.
std::optional<PreloginRequest> parsePrelogin(std::span<const std::uint8_t> payload,
                                             std::string* why);

// The server's answer: its version, encryption not supported, no instance
// mismatch, no MARS.
std::vector<std::uint8_t> buildPreloginReply(int major, int minor, int build);

} // namespace sqlstandin
