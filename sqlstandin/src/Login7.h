#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sqlstandin {

// The parts of a LOGIN7 message this server looks at; strings in UTF-8.
struct Login7 {
    std::uint32_t tdsVersion = 0;
    std::uint32_t packetSize = 0;
    std::uint32_t clientPid = 0;
    std::uint8_t optionFlags1 = 0;
    std::uint8_t optionFlags2 = 0;
    std::uint8_t typeFlags = 0;
    std::uint8_t optionFlags3 = 0;
    std::string hostName;
    std::string userName;
    std::string password; // de-obfuscated; never leaves the connection
    std::string appName;
    std::string serverName;
    std::string libraryName;
    std::string language;
    std::string database;
    std::vector<std::uint8_t> sspi;

    bool integratedSecurity() const { return (optionFlags2 & 0x80) != 0; }
};

// nullopt, with the reason in *why, when the message is too short or a field
// points outside it.
std::optional<Login7> parseLogin7(std::span<const std::uint8_t> payload, std::string* why);

// The reversible scrambling LOGIN7 applies to passwords, both ways; tests use
// obfuscate to build logins.
std::vector<std::uint8_t> obfuscatePassword(std::span<const std::uint8_t> utf16le);
std::vector<std::uint8_t> deobfuscatePassword(std::span<const std::uint8_t> wire);

} // namespace sqlstandin
