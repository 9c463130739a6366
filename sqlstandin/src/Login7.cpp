#include "Login7.h"

#include "Utf.h"
#include "text/LittleEndian.h"

namespace sqlstandin {

namespace {

// Up to and including cbSSPILong, as sent since TDS 7.2.
constexpr std::size_t kFixedPartTds72 = 94;
// Without ibChangePassword and cbSSPILong, as in TDS 7.0 and 7.1.
constexpr std::size_t kFixedPartTds70 = 86;

std::uint8_t swapNibbles(std::uint8_t b) {
    return static_cast<std::uint8_t>((b << 4) | (b >> 4));
}

} // namespace

std::vector<std::uint8_t> obfuscatePassword(std::span<const std::uint8_t> utf16le) {
    std::vector<std::uint8_t> out;
    out.reserve(utf16le.size());
    for (const auto b : utf16le)
        out.push_back(static_cast<std::uint8_t>(swapNibbles(b) ^ 0xA5));
    return out;
}

std::vector<std::uint8_t> deobfuscatePassword(std::span<const std::uint8_t> wire) {
    std::vector<std::uint8_t> out;
    out.reserve(wire.size());
    for (const auto b : wire)
        out.push_back(swapNibbles(static_cast<std::uint8_t>(b ^ 0xA5)));
    return out;
}

std::optional<Login7> parseLogin7(std::span<const std::uint8_t> payload, std::string* why) {
    const auto fail = [&](std::string reason) -> std::optional<Login7> {
        if (why)
            *why = std::move(reason);
        return std::nullopt;
    };
    if (payload.size() < kFixedPartTds70)
        return fail("LOGIN7 shorter than its fixed part");
    const std::uint32_t declared = text::readLe32(payload, 0);
    if (declared < kFixedPartTds70 || declared > payload.size()) {
        return fail("LOGIN7 length field " + std::to_string(declared) +
                    " does not match the message");
    }
    const auto message = payload.first(declared);

    Login7 login;
    login.tdsVersion = text::readLe32(message, 4);
    login.packetSize = text::readLe32(message, 8);
    login.clientPid = text::readLe32(message, 16);
    login.optionFlags1 = message[24];
    login.optionFlags2 = message[25];
    login.typeFlags = message[26];
    login.optionFlags3 = message[27];

    // Each variable field is an offset and a length in characters (or bytes
    // for SSPI) that must stay inside the message.
    const auto field = [&](std::size_t at, bool bytes, std::string& out) -> bool {
        const std::size_t offset = text::readLe16(message, at);
        const std::size_t count = text::readLe16(message, at + 2);
        const std::size_t size = bytes ? count : count * 2;
        if (count == 0)
            return true;
        if (offset < kFixedPartTds70 || offset + size > message.size())
            return false;
        out = toUtf8(readUtf16le(message.data() + offset, size));
        return true;
    };
    std::string password;
    struct Named {
        std::size_t at;
        std::string* out;
        const char* name;
    };
    const Named fields[] = {
        {36, &login.hostName, "host name"},
        {40, &login.userName, "user name"},
        {44, &password, "password"},
        {48, &login.appName, "application name"},
        {52, &login.serverName, "server name"},
        {60, &login.libraryName, "library name"},
        {64, &login.language, "language"},
        {68, &login.database, "database"},
    };
    for (const auto& f : fields) {
        if (!field(f.at, false, *f.out))
            return fail(std::string("LOGIN7 ") + f.name + " lies outside the message");
    }
    // The password went through obfuscation byte by byte; undo it on the raw bytes.
    {
        const std::size_t offset = text::readLe16(message, 44);
        const std::size_t size = text::readLe16(message, 46) * 2u;
        if (size > 0) {
            const auto clear = deobfuscatePassword(message.subspan(offset, size));
            login.password = toUtf8(readUtf16le(clear.data(), clear.size()));
        }
    }
    {
        std::size_t offset = text::readLe16(message, 78);
        std::size_t size = text::readLe16(message, 80);
        if (size == 0xFFFF && declared >= kFixedPartTds72)
            size = text::readLe32(message, 90);
        if (size > 0) {
            if (offset < kFixedPartTds70 || offset + size > message.size()) {
                return fail("LOGIN7 SSPI data lies outside the message");
            }
            login.sspi.assign(message.begin() + static_cast<std::ptrdiff_t>(offset),
                              message.begin() + static_cast<std::ptrdiff_t>(offset + size));
        }
    }
    return login;
}

} // namespace sqlstandin
