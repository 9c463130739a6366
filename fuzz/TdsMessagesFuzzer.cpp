// Fuzz target: a client's byte stream as the stand-in reads it off the
// socket: packet headers checked, packets joined into messages, PRELOGIN and
// LOGIN7 parsed.
//
// Input: the bytes a client sends, from its first packet header on.
//
// Properties: no crash and no sanitizer report; nothing allocated beyond
// what the input justifies (scripts/fuzz.sh sets -malloc_limit_mb); every
// whole message, framed again the way the server frames its own, joins
// back into the same message; password scrambling undoes itself.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Check.h"
#include "Login7.h"
#include "Packet.h"
#include "Prelogin.h"

namespace {

using namespace sqlstandin;
using fuzzcheck::broken;

void reframedMessageJoinsBack(const Message& message) {
    // A packet size of its own for each message, from the smallest up.
    const std::size_t packetSize = 512 + (message.payload.size() * 7) % 4096;
    const auto packets =
        framePackets(static_cast<PacketType>(message.type), message.payload, packetSize, 51);
    MessageAssembler assembler;
    std::span<const std::uint8_t> rest(packets);
    while (rest.size() >= kPacketHeaderSize) {
        const auto header = parsePacketHeader(rest.first<kPacketHeaderSize>());
        if (header.length > packetSize || header.length > rest.size())
            broken("framed packets fit their size", "packet of " + std::to_string(header.length));
        if (assembler.checkHeader(header) == MessageAssembler::Result::Fault)
            broken("framed packets pass the header check", assembler.fault());
        const auto result = assembler.addBody(
            header, rest.subspan(kPacketHeaderSize, header.length - kPacketHeaderSize));
        rest = rest.subspan(header.length);
        if (result == MessageAssembler::Result::Fault)
            broken("framed packets join", assembler.fault());
        if (result == MessageAssembler::Result::Complete) {
            if (!rest.empty())
                broken("a framed message ends with its last packet",
                       std::to_string(rest.size()) + " bytes follow");
            const Message joined = assembler.take();
            if (joined.type != message.type || joined.payload != message.payload)
                broken("a framed message joins back unchanged",
                       "payload of " + std::to_string(message.payload.size()) + " bytes");
            return;
        }
    }
    broken("a framed message completes", std::to_string(rest.size()) + " bytes left over");
}

void parseMessage(const Message& message) {
    // Both parsers read every message: a client may send either under any type.
    std::string why;
    [[maybe_unused]] const auto prelogin = parsePrelogin(message.payload, &why);
    [[maybe_unused]] const auto login = parseLogin7(message.payload, &why);
    const auto scrambled = obfuscatePassword(deobfuscatePassword(message.payload));
    if (scrambled != message.payload)
        broken("password scrambling undoes itself", std::to_string(message.payload.size()));
    reframedMessageJoinsBack(message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> stream(data, size);
    MessageAssembler assembler;
    // As the connection reads: a header, then as much body as it announces.
    while (stream.size() >= kPacketHeaderSize) {
        const auto header = parsePacketHeader(stream.first<kPacketHeaderSize>());
        if (assembler.checkHeader(header) == MessageAssembler::Result::Fault)
            break;
        if (header.length > stream.size())
            break; // the client closed in the middle of a packet
        const auto result = assembler.addBody(
            header, stream.subspan(kPacketHeaderSize, header.length - kPacketHeaderSize));
        stream = stream.subspan(header.length);
        if (result == MessageAssembler::Result::Fault)
            break;
        if (result == MessageAssembler::Result::Complete)
            parseMessage(assembler.take());
    }
    return 0;
}
