#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sqlstandin {

// TDS packet types this server tells apart.
enum class PacketType : std::uint8_t {
    SqlBatch = 0x01,
    PreTds7Login = 0x02,
    Rpc = 0x03,
    TabularResult = 0x04,
    Attention = 0x06,
    BulkLoad = 0x07,
    FedAuthToken = 0x08,
    TransactionManager = 0x0E,
    Login7 = 0x10,
    Sspi = 0x11,
    Prelogin = 0x12,
};

inline constexpr std::size_t kPacketHeaderSize = 8;
inline constexpr std::uint8_t kStatusEndOfMessage = 0x01;
inline constexpr std::size_t kMaxPacketSize = 32767;
// A client message larger than this is taken as an attack, not a request.
inline constexpr std::size_t kMaxMessageSize = 64 * 1024 * 1024;
// Before a login succeeds only PRELOGIN and LOGIN7 are due. MS-TDS bounds a
// LOGIN7 stream at 128K-1 bytes; a PRELOGIN points at its data with USHORT
// offsets and lengths, so all of it lies within the same bound.
inline constexpr std::size_t kMaxPreloginMessageSize = 128 * 1024 - 1;

struct PacketHeader {
    std::uint8_t type = 0;
    std::uint8_t status = 0;
    std::uint16_t length = 0; // including the header
    std::uint16_t spid = 0;
    std::uint8_t packetId = 0;
    std::uint8_t window = 0;

    bool endOfMessage() const { return (status & kStatusEndOfMessage) != 0; }
};

PacketHeader parsePacketHeader(std::span<const std::uint8_t, kPacketHeaderSize> bytes);

bool isKnownPacketType(std::uint8_t type);

// A whole client message: the payloads of its packets joined.
struct Message {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
};

// Joins packets into messages and checks the framing as it goes. A framing
// fault is reported once; the connection is then beyond repair.
class MessageAssembler {
public:
    enum class Result { NeedMore, Complete, Fault };

    // Checks a header before its body is read; Fault leaves the reason in fault().
    Result checkHeader(const PacketHeader& header);
    // Adds the body of the packet whose header was just checked.
    Result addBody(const PacketHeader& header, std::span<const std::uint8_t> body);

    Message take();
    const std::string& fault() const { return fault_; }
    // The largest message taken from now on; kMaxMessageSize at first.
    void limitMessageSize(std::size_t bytes) { limit_ = bytes; }

private:
    Result failWith(std::string reason);

    bool started_ = false;
    std::size_t limit_ = kMaxMessageSize;
    Message current_;
    std::optional<Message> complete_;
    std::string fault_;
};

// Splits a server message into packets of at most packetSize bytes. With
// endOfMessage false the last packet is left open, as a server does that is
// cut off in the middle of a reply.
std::vector<std::uint8_t> framePackets(PacketType type, std::span<const std::uint8_t> payload,
                                       std::size_t packetSize, std::uint16_t spid,
                                       bool endOfMessage = true);

} // namespace sqlstandin
