#include "Packet.h"

#include <algorithm>

namespace sqlstandin {

PacketHeader parsePacketHeader(std::span<const std::uint8_t, kPacketHeaderSize> bytes) {
    PacketHeader header;
    header.type = bytes[0];
    header.status = bytes[1];
    header.length =
        static_cast<std::uint16_t>((bytes[2] << 8) | bytes[3]); // big-endian on the wire
    header.spid = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    header.packetId = bytes[6];
    header.window = bytes[7];
    return header;
}

bool isKnownPacketType(std::uint8_t type) {
    switch (static_cast<PacketType>(type)) {
    case PacketType::SqlBatch:
    case PacketType::PreTds7Login:
    case PacketType::Rpc:
    case PacketType::TabularResult:
    case PacketType::Attention:
    case PacketType::BulkLoad:
    case PacketType::FedAuthToken:
    case PacketType::TransactionManager:
    case PacketType::Login7:
    case PacketType::Sspi:
    case PacketType::Prelogin:
        return true;
    }
    return false;
}

MessageAssembler::Result MessageAssembler::failWith(std::string reason) {
    fault_ = std::move(reason);
    return Result::Fault;
}

MessageAssembler::Result MessageAssembler::checkHeader(const PacketHeader& header) {
    if (header.length < kPacketHeaderSize) {
        return failWith("packet length " + std::to_string(header.length) +
                        " is shorter than its header");
    }
    if (header.length > kMaxPacketSize + 1) {
        return failWith("packet length " + std::to_string(header.length) +
                        " exceeds the largest packet size");
    }
    if (!isKnownPacketType(header.type)) {
        return failWith("unknown packet type " + std::to_string(header.type));
    }
    if (started_ && header.type != current_.type) {
        return failWith("packet type changed in the middle of a message");
    }
    return Result::NeedMore;
}

MessageAssembler::Result MessageAssembler::addBody(const PacketHeader& header,
                                                   std::span<const std::uint8_t> body) {
    if (!started_) {
        started_ = true;
        current_ = Message{header.type, {}};
    }
    if (current_.payload.size() + body.size() > limit_) {
        return failWith("message exceeds " + std::to_string(limit_) + " bytes");
    }
    current_.payload.insert(current_.payload.end(), body.begin(), body.end());
    if (!header.endOfMessage())
        return Result::NeedMore;
    complete_ = std::move(current_);
    current_ = Message{};
    started_ = false;
    return Result::Complete;
}

Message MessageAssembler::take() {
    Message message = std::move(*complete_);
    complete_.reset();
    return message;
}

std::vector<std::uint8_t> framePackets(PacketType type, std::span<const std::uint8_t> payload,
                                       std::size_t packetSize, std::uint16_t spid,
                                       bool endOfMessage) {
    const std::size_t bodyMax = std::max<std::size_t>(packetSize, 512) - kPacketHeaderSize;
    std::vector<std::uint8_t> out;
    out.reserve(payload.size() + (payload.size() / bodyMax + 1) * kPacketHeaderSize);
    std::size_t offset = 0;
    std::uint8_t packetId = 1;
    do {
        const std::size_t chunk = std::min(bodyMax, payload.size() - offset);
        const bool last = offset + chunk == payload.size();
        const auto length = static_cast<std::uint16_t>(chunk + kPacketHeaderSize);
        out.push_back(static_cast<std::uint8_t>(type));
        out.push_back(last && endOfMessage ? kStatusEndOfMessage : 0);
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(spid >> 8));
        out.push_back(static_cast<std::uint8_t>(spid));
        out.push_back(packetId++);
        out.push_back(0);
        out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(offset),
                   payload.begin() + static_cast<std::ptrdiff_t>(offset + chunk));
        offset += chunk;
    } while (offset < payload.size());
    return out;
}

} // namespace sqlstandin
