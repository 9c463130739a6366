#include "RawTds.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "Login7.h"
#include "text/LittleEndian.h"
#include "text/Utf.h"

namespace standin_test {

namespace {

using text::appendLe16;
using text::appendLe32;

} // namespace

std::vector<std::uint8_t> buildPrelogin() {
    // VERSION, ENCRYPTION (off), INSTOPT (empty string), THREADID, MARS (off)
    std::vector<std::uint8_t> out = {
        0x00, 0x00, 0x1A, 0x00, 0x06,       //
        0x01, 0x00, 0x20, 0x00, 0x01,       //
        0x02, 0x00, 0x21, 0x00, 0x01,       //
        0x03, 0x00, 0x22, 0x00, 0x04,       //
        0x04, 0x00, 0x26, 0x00, 0x01,       //
        0xFF,                               //
        0x01, 0x03, 0x00, 0x11, 0x00, 0x00, // version
        0x00,                               // encryption off
        0x00,                               // instance
        0x00, 0x00, 0x00, 0x00,             // thread id
        0x00,                               // MARS
    };
    return out;
}

std::vector<std::uint8_t> buildLogin7(const Login7Fields& fields) {
    constexpr std::size_t kFixed = 94;
    std::vector<std::uint8_t> out;
    appendLe32(out, 0); // length, patched below
    appendLe32(out, fields.tdsVersion);
    appendLe32(out, fields.packetSize);
    appendLe32(out, 7);    // client program version
    appendLe32(out, 1234); // client PID
    appendLe32(out, 0);    // connection id
    out.push_back(0xE0);   // option flags 1
    out.push_back(static_cast<std::uint8_t>(0x03 | (fields.integratedSecurity ? 0x80 : 0)));
    out.push_back(0);   // type flags
    out.push_back(0);   // option flags 3
    appendLe32(out, 0); // time zone
    appendLe32(out, 0x0409);

    std::vector<std::uint8_t> data;
    const auto field = [&](const std::string& value, bool password) {
        const auto wide = text::toUtf16(value);
        std::vector<std::uint8_t> bytes;
        text::appendUtf16le(bytes, wide);
        if (password)
            bytes = sqlstandin::obfuscatePassword(bytes);
        appendLe16(out, static_cast<std::uint16_t>(kFixed + data.size()));
        appendLe16(out, static_cast<std::uint16_t>(wide.size()));
        data.insert(data.end(), bytes.begin(), bytes.end());
    };
    field(fields.host, false);
    field(fields.user, false);
    field(fields.password, true);
    field(fields.app, false);
    field(fields.server, false);
    appendLe16(out, static_cast<std::uint16_t>(kFixed + data.size())); // extension: none
    appendLe16(out, 0);
    field("raw", false); // library
    field("", false);    // language
    field(fields.database, false);
    for (int i = 0; i < 6; ++i)
        out.push_back(0); // client id
    appendLe16(out, static_cast<std::uint16_t>(kFixed + data.size()));
    appendLe16(out, static_cast<std::uint16_t>(fields.sspi.size()));
    data.insert(data.end(), fields.sspi.begin(), fields.sspi.end());
    appendLe16(out, static_cast<std::uint16_t>(kFixed + data.size())); // attach db file
    appendLe16(out, 0);
    appendLe16(out, static_cast<std::uint16_t>(kFixed + data.size())); // change password
    appendLe16(out, 0);
    appendLe32(out, 0); // long SSPI
    if (out.size() != kFixed)
        throw std::logic_error("LOGIN7 fixed part is " + std::to_string(out.size()));
    out.insert(out.end(), data.begin(), data.end());
    const auto total = static_cast<std::uint32_t>(out.size());
    out[0] = static_cast<std::uint8_t>(total);
    out[1] = static_cast<std::uint8_t>(total >> 8);
    out[2] = static_cast<std::uint8_t>(total >> 16);
    out[3] = static_cast<std::uint8_t>(total >> 24);
    return out;
}

std::vector<std::uint8_t> buildBatch(const std::u16string& sql, bool allHeaders) {
    std::vector<std::uint8_t> out;
    if (allHeaders) {
        appendLe32(out, 22); // total
        appendLe32(out, 18); // this header
        appendLe16(out, 2);  // transaction descriptor
        for (int i = 0; i < 8; ++i)
            out.push_back(0);
        appendLe32(out, 1); // outstanding requests
    }
    text::appendUtf16le(out, sql);
    return out;
}

std::vector<std::uint8_t> framed(std::uint8_t type, std::span<const std::uint8_t> payload,
                                 std::size_t maxPacket) {
    const std::size_t body = maxPacket - 8;
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    std::uint8_t id = 1;
    do {
        const std::size_t chunk = std::min(body, payload.size() - at);
        const bool last = at + chunk == payload.size();
        const auto length = static_cast<std::uint16_t>(chunk + 8);
        out.insert(out.end(), {type, static_cast<std::uint8_t>(last ? 1 : 0),
                               static_cast<std::uint8_t>(length >> 8),
                               static_cast<std::uint8_t>(length), 0, 0, id++, 0});
        out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                   payload.begin() + static_cast<std::ptrdiff_t>(at + chunk));
        at += chunk;
    } while (at < payload.size());
    return out;
}

RawTdsClient::RawTdsClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error("cannot connect to the stand-in on port " + std::to_string(port));
    }
}

RawTdsClient::~RawTdsClient() {
    ::close(fd_);
}

bool RawTdsClient::send(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

bool RawTdsClient::sendMessage(std::uint8_t type, std::span<const std::uint8_t> payload,
                               std::size_t maxPacket) {
    return send(framed(type, payload, maxPacket));
}

bool RawTdsClient::readExact(std::uint8_t* out, std::size_t size,
                             std::chrono::steady_clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("the stand-in neither answered nor closed in time");
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const auto got = ::recv(fd_, out + done, size - done, 0);
        if (got == 0)
            return false;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false; // reset counts as closed
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<ServerReply> RawTdsClient::readReply(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ServerReply reply;
    while (true) {
        std::uint8_t header[8];
        if (!readExact(header, 8, deadline))
            return std::nullopt;
        const std::size_t length = (header[2] << 8) | header[3];
        if (length < 8)
            throw std::runtime_error("the stand-in sent a packet shorter than its header");
        reply.type = header[0];
        reply.largestPacket = std::max(reply.largestPacket, length);
        std::vector<std::uint8_t> body(length - 8);
        if (!body.empty() && !readExact(body.data(), body.size(), deadline))
            return std::nullopt;
        reply.payload.insert(reply.payload.end(), body.begin(), body.end());
        if (header[1] & 0x01)
            return reply;
    }
}

bool RawTdsClient::serverClosed(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::uint8_t sink[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 1))) <= 0)
            continue;
        const auto got = ::recv(fd_, sink, sizeof sink, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
    return false;
}

void RawTdsClient::shutdownWrite() {
    ::shutdown(fd_, SHUT_WR);
}

std::optional<ServerReply> RawTdsClient::login(const Login7Fields& fields) {
    const auto prelogin = buildPrelogin();
    if (!sendMessage(0x12, prelogin) || !readReply())
        return std::nullopt;
    const auto login = buildLogin7(fields);
    if (!sendMessage(0x10, login))
        return std::nullopt;
    return readReply();
}

} // namespace standin_test
