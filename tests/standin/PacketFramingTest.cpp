#include <gtest/gtest.h>

#include <array>

#include "Packet.h"

namespace {

using sqlstandin::MessageAssembler;
using sqlstandin::PacketHeader;

PacketHeader header(std::uint8_t type, std::uint8_t status, std::uint16_t length) {
    PacketHeader h;
    h.type = type;
    h.status = status;
    h.length = length;
    return h;
}

TEST(PacketFraming, ParsesTheBigEndianHeader) {
    const std::array<std::uint8_t, 8> bytes = {0x12, 0x01, 0x01, 0x2F, 0x00, 0x33, 0x02, 0x00};
    const auto h = sqlstandin::parsePacketHeader(bytes);
    EXPECT_EQ(h.type, 0x12);
    EXPECT_TRUE(h.endOfMessage());
    EXPECT_EQ(h.length, 0x012F);
    EXPECT_EQ(h.spid, 0x33);
    EXPECT_EQ(h.packetId, 2);
}

TEST(PacketFraming, RejectsHeadersThatCannotBeRight) {
    struct Case {
        const char* name;
        PacketHeader header;
    };
    const std::vector<Case> cases = {
        {"length shorter than the header", header(0x01, 1, 7)},
        {"length zero", header(0x01, 1, 0)},
        {"length beyond the largest packet", header(0x01, 1, 40000)},
        {"unknown type", header(0x55, 1, 16)},
        {"type zero", header(0x00, 1, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageAssembler assembler;
        EXPECT_EQ(assembler.checkHeader(c.header), MessageAssembler::Result::Fault);
        EXPECT_FALSE(assembler.fault().empty());
    }
}

TEST(PacketFraming, JoinsPacketsUntilEndOfMessage) {
    MessageAssembler assembler;
    const std::vector<std::uint8_t> first = {1, 2, 3};
    const std::vector<std::uint8_t> second = {4, 5};
    auto h1 = header(0x01, 0, 11);
    ASSERT_EQ(assembler.checkHeader(h1), MessageAssembler::Result::NeedMore);
    ASSERT_EQ(assembler.addBody(h1, first), MessageAssembler::Result::NeedMore);
    auto h2 = header(0x01, 1, 10);
    ASSERT_EQ(assembler.checkHeader(h2), MessageAssembler::Result::NeedMore);
    ASSERT_EQ(assembler.addBody(h2, second), MessageAssembler::Result::Complete);
    const auto message = assembler.take();
    EXPECT_EQ(message.type, 0x01);
    EXPECT_EQ(message.payload, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

    // The next message starts afresh.
    auto h3 = header(0x06, 1, 8);
    ASSERT_EQ(assembler.checkHeader(h3), MessageAssembler::Result::NeedMore);
    ASSERT_EQ(assembler.addBody(h3, {}), MessageAssembler::Result::Complete);
    EXPECT_EQ(assembler.take().type, 0x06);
}

TEST(PacketFraming, RejectsATypeChangeInsideAMessage) {
    MessageAssembler assembler;
    const std::vector<std::uint8_t> body = {1};
    auto h1 = header(0x01, 0, 9);
    ASSERT_EQ(assembler.checkHeader(h1), MessageAssembler::Result::NeedMore);
    ASSERT_EQ(assembler.addBody(h1, body), MessageAssembler::Result::NeedMore);
    EXPECT_EQ(assembler.checkHeader(header(0x03, 1, 9)), MessageAssembler::Result::Fault);
}

TEST(PacketFraming, SplitsRepliesAtThePacketSize) {
    std::vector<std::uint8_t> payload(1200);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i);
    const auto bytes =
        sqlstandin::framePackets(sqlstandin::PacketType::TabularResult, payload, 512, 51);

    std::vector<std::uint8_t> joined;
    std::size_t at = 0;
    int packets = 0;
    bool sawEnd = false;
    while (at < bytes.size()) {
        ASSERT_FALSE(sawEnd) << "data after the end-of-message packet";
        const std::size_t length = (bytes[at + 2] << 8) | bytes[at + 3];
        ASSERT_LE(length, 512u);
        ASSERT_LE(at + length, bytes.size());
        EXPECT_EQ(bytes[at], 0x04);
        EXPECT_EQ((bytes[at + 4] << 8) | bytes[at + 5], 51);
        EXPECT_EQ(bytes[at + 6], packets + 1) << "packet ids count up from 1";
        sawEnd = bytes[at + 1] & 1;
        joined.insert(joined.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        ++packets;
    }
    EXPECT_TRUE(sawEnd);
    EXPECT_EQ(packets, 3);
    EXPECT_EQ(joined, payload);
}

TEST(PacketFraming, CanLeaveTheLastPacketOpen) {
    const std::vector<std::uint8_t> payload(10, 7);
    const auto open =
        sqlstandin::framePackets(sqlstandin::PacketType::TabularResult, payload, 4096, 51, false);
    ASSERT_EQ(open.size(), 18u);
    EXPECT_EQ(open[1] & 1, 0);
    const auto closed =
        sqlstandin::framePackets(sqlstandin::PacketType::TabularResult, payload, 4096, 51, true);
    EXPECT_EQ(closed[1] & 1, 1);
}

TEST(PacketFraming, AnEmptyReplyIsStillOnePacket) {
    const auto bytes =
        sqlstandin::framePackets(sqlstandin::PacketType::TabularResult, {}, 4096, 51);
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(bytes[3], 8);
    EXPECT_EQ(bytes[1], 1);
}

} // namespace
