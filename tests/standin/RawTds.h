#pragma once

// A TDS client on a bare socket, for what a driver never sends: malformed
// packets, hand-made logins, attentions at chosen moments.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace standin_test {

struct Login7Fields {
    std::string user = "sa";
    std::string password = "Standin#2026";
    std::string database = "master";
    std::string app = "raw-test";
    std::string host = "testhost";
    std::string server = "127.0.0.1";
    std::uint32_t tdsVersion = 0x74000004;
    std::uint32_t packetSize = 4096;
    bool integratedSecurity = false;
    std::vector<std::uint8_t> sspi;
};

std::vector<std::uint8_t> buildPrelogin();
std::vector<std::uint8_t> buildLogin7(const Login7Fields& fields);
// The SQL text after an ALL_HEADERS block with a transaction descriptor.
std::vector<std::uint8_t> buildBatch(const std::u16string& sql, bool allHeaders = true);
// Whole packets, split at maxPacket bytes, the last one marked end of message.
std::vector<std::uint8_t> framed(std::uint8_t type, std::span<const std::uint8_t> payload,
                                 std::size_t maxPacket = 4096);

struct ServerReply {
    std::vector<std::uint8_t> payload;
    std::size_t largestPacket = 0;
    std::uint8_t type = 0;
};

class RawTdsClient {
public:
    explicit RawTdsClient(std::uint16_t port); // 127.0.0.1; throws std::runtime_error
    ~RawTdsClient();
    RawTdsClient(const RawTdsClient&) = delete;
    RawTdsClient& operator=(const RawTdsClient&) = delete;

    // false when the server had already closed.
    bool send(std::span<const std::uint8_t> bytes);
    bool sendMessage(std::uint8_t type, std::span<const std::uint8_t> payload,
                     std::size_t maxPacket = 4096);

    // One whole reply; nullopt when the server closed before finishing one.
    // Waits at most `limit`, then throws, so a stuck server fails the test
    // instead of hanging it.
    std::optional<ServerReply> readReply(std::chrono::seconds limit = std::chrono::seconds(20));

    // True once the server has closed its side (read returns end of stream or
    // a reset), within `limit`; false if it is still open then.
    bool serverClosed(std::chrono::seconds limit = std::chrono::seconds(20));

    void shutdownWrite();

    // PRELOGIN then LOGIN7; the login reply, or nullopt if the server closed.
    std::optional<ServerReply> login(const Login7Fields& fields = {});

private:
    bool readExact(std::uint8_t* out, std::size_t size,
                   std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
};

} // namespace standin_test
