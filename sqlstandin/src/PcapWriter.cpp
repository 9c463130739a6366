#include "PcapWriter.h"

#include <chrono>
#include <stdexcept>
#include <vector>

namespace sqlstandin {

namespace {

constexpr std::uint32_t kPcapMagic = 0xA1B2C3D4; // microsecond time stamps
constexpr std::uint32_t kLinkTypeEthernet = 1;
constexpr std::uint32_t kSnapLength = 262144;
constexpr std::size_t kMaxSegment = 16384;
constexpr std::uint8_t kFin = 0x01, kSyn = 0x02, kPsh = 0x08, kAck = 0x10;

void put16be(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32be(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16be(out, static_cast<std::uint16_t>(v >> 16));
    put16be(out, static_cast<std::uint16_t>(v));
}

void put32le(std::ostream& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    out.write(bytes, 4);
}

void put16le(std::ostream& out, std::uint16_t v) {
    const char bytes[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
    out.write(bytes, 2);
}

std::uint32_t sumWords(const std::uint8_t* data, std::size_t size, std::uint32_t sum = 0) {
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>((data[i] << 8) | data[i + 1]);
    if (size % 2 != 0)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    return sum;
}

std::uint16_t fold(std::uint32_t sum) {
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Ethernet + IPv4 + TCP around a payload, checksums filled in.
std::vector<std::uint8_t> buildFrame(const Endpoint& from, const Endpoint& to, std::uint32_t seq,
                                     std::uint32_t ack, std::uint8_t flags,
                                     std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame;
    frame.reserve(54 + payload.size());
    // Ethernet: locally administered addresses, IPv4 ethertype.
    const std::uint8_t mac[2][6] = {{0x02, 0, 0, 0, 0, 0x01}, {0x02, 0, 0, 0, 0, 0x02}};
    const bool fromLowerPort = from.port < to.port;
    frame.insert(frame.end(), mac[fromLowerPort ? 1 : 0], mac[fromLowerPort ? 1 : 0] + 6);
    frame.insert(frame.end(), mac[fromLowerPort ? 0 : 1], mac[fromLowerPort ? 0 : 1] + 6);
    put16be(frame, 0x0800);

    const std::size_t ipStart = frame.size();
    const auto totalLength = static_cast<std::uint16_t>(20 + 20 + payload.size());
    frame.push_back(0x45);
    frame.push_back(0);
    put16be(frame, totalLength);
    put16be(frame, 0);      // identification
    put16be(frame, 0x4000); // don't fragment
    frame.push_back(64);    // TTL
    frame.push_back(6);     // TCP
    put16be(frame, 0);      // checksum, below
    frame.insert(frame.end(), from.address.begin(), from.address.end());
    frame.insert(frame.end(), to.address.begin(), to.address.end());
    const std::uint16_t ipChecksum = fold(sumWords(frame.data() + ipStart, 20));
    frame[ipStart + 10] = static_cast<std::uint8_t>(ipChecksum >> 8);
    frame[ipStart + 11] = static_cast<std::uint8_t>(ipChecksum);

    const std::size_t tcpStart = frame.size();
    put16be(frame, from.port);
    put16be(frame, to.port);
    put32be(frame, seq);
    put32be(frame, (flags & kAck) ? ack : 0);
    frame.push_back(5 << 4); // header of 20 bytes
    frame.push_back(flags);
    put16be(frame, 65535); // window
    put16be(frame, 0);     // checksum, below
    put16be(frame, 0);     // urgent pointer
    frame.insert(frame.end(), payload.begin(), payload.end());

    std::vector<std::uint8_t> pseudo;
    pseudo.insert(pseudo.end(), from.address.begin(), from.address.end());
    pseudo.insert(pseudo.end(), to.address.begin(), to.address.end());
    pseudo.push_back(0);
    pseudo.push_back(6);
    put16be(pseudo, static_cast<std::uint16_t>(20 + payload.size()));
    const std::uint32_t partial = sumWords(pseudo.data(), pseudo.size());
    const std::uint16_t tcpChecksum =
        fold(sumWords(frame.data() + tcpStart, frame.size() - tcpStart, partial));
    frame[tcpStart + 16] = static_cast<std::uint8_t>(tcpChecksum >> 8);
    frame[tcpStart + 17] = static_cast<std::uint8_t>(tcpChecksum);
    return frame;
}

} // namespace

PcapWriter::PcapWriter(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_)
        throw std::runtime_error("cannot create capture file " + path);
    put32le(out_, kPcapMagic);
    put16le(out_, 2);
    put16le(out_, 4);
    put32le(out_, 0); // GMT offset
    put32le(out_, 0); // accuracy
    put32le(out_, kSnapLength);
    put32le(out_, kLinkTypeEthernet);
    out_.flush();
}

void PcapWriter::writeFrame(const std::vector<std::uint8_t>& frame) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    std::lock_guard lock(mutex_);
    put32le(out_, static_cast<std::uint32_t>(micros / 1000000));
    put32le(out_, static_cast<std::uint32_t>(micros % 1000000));
    put32le(out_, static_cast<std::uint32_t>(frame.size()));
    put32le(out_, static_cast<std::uint32_t>(frame.size()));
    out_.write(reinterpret_cast<const char*>(frame.data()),
               static_cast<std::streamsize>(frame.size()));
    out_.flush();
}

std::unique_ptr<PcapWriter::Flow> PcapWriter::openFlow(Endpoint client, Endpoint server) {
    return std::make_unique<Flow>(*this, client, server);
}

PcapWriter::Flow::Flow(PcapWriter& writer, Endpoint client, Endpoint server)
    : writer_(writer), client_{client, 1000}, server_{server, 50000} {
    send(client_, server_, kSyn, {});
    send(server_, client_, kSyn | kAck, {});
    send(client_, server_, kAck, {});
}

PcapWriter::Flow::~Flow() {
    close();
}

void PcapWriter::Flow::send(Side& from, Side& to, std::uint8_t flags,
                            std::span<const std::uint8_t> bytes) {
    writer_.writeFrame(buildFrame(from.endpoint, to.endpoint, from.next, to.next, flags, bytes));
    from.next += static_cast<std::uint32_t>(bytes.size());
    if (flags & (kSyn | kFin))
        from.next += 1;
}

void PcapWriter::Flow::fromClient(std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kMaxSegment) {
        send(client_, server_, kPsh | kAck,
             bytes.subspan(at, std::min(kMaxSegment, bytes.size() - at)));
    }
}

void PcapWriter::Flow::fromServer(std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kMaxSegment) {
        send(server_, client_, kPsh | kAck,
             bytes.subspan(at, std::min(kMaxSegment, bytes.size() - at)));
    }
}

void PcapWriter::Flow::close() {
    if (closed_)
        return;
    closed_ = true;
    send(server_, client_, kFin | kAck, {});
    send(client_, server_, kFin | kAck, {});
    send(server_, client_, kAck, {});
}

} // namespace sqlstandin
