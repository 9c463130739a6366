#include "Tokens.h"

#include <charconv>

#include "Utf.h"

namespace sqlstandin {

namespace {

constexpr std::uint8_t kTokenEnvChange = 0xE3;
constexpr std::uint8_t kTokenInfo = 0xAB;
constexpr std::uint8_t kTokenError = 0xAA;
constexpr std::uint8_t kTokenLoginAck = 0xAD;
constexpr std::uint8_t kTokenDone = 0xFD;
constexpr std::uint8_t kTokenColMetadata = 0x81;
constexpr std::uint8_t kTokenRow = 0xD1;

constexpr std::uint8_t kTypeNVarChar = 0xE7;
constexpr std::uint8_t kTypeIntN = 0x26;
constexpr std::uint16_t kNullLength = 0xFFFF;
constexpr std::uint16_t kFlagNullable = 0x0001;
constexpr std::uint8_t kInterfaceTransactSql = 1;
// A message token's length is a USHORT, so its text must leave room for the
// other fields: number, state, severity, the text's own length, a server
// name of up to 255 characters, an empty procedure name and the line.
constexpr std::size_t kMaxMessageChars = (0xFFFF - 4 - 1 - 1 - 2 - (1 + 2 * 255) - 1 - 4) / 2;

std::optional<std::int64_t> parseWhole(const std::string& text) {
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

TokenWriter::TokenWriter(std::uint32_t tdsVersion) : wide_(tdsVersion >= 0x72000000) {}

void TokenWriter::u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
}

void TokenWriter::u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
}

void TokenWriter::u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
}

void TokenWriter::bVarchar(const std::string& utf8) {
    auto text = toUtf16(utf8);
    if (text.size() > 255)
        text.resize(255);
    u8(static_cast<std::uint8_t>(text.size()));
    appendUtf16le(out_, text);
}

void TokenWriter::usVarchar(const std::string& utf8, std::size_t maxChars) {
    auto text = toUtf16(utf8);
    if (text.size() > maxChars) {
        text.resize(maxChars);
        if ((text.back() & 0xFC00) == 0xD800)
            text.pop_back(); // half a surrogate pair
    }
    u16(static_cast<std::uint16_t>(text.size()));
    appendUtf16le(out_, text);
}

void TokenWriter::patchLength(std::size_t at) {
    const std::size_t length = out_.size() - at - 3; // token byte and the length itself
    out_[at + 1] = static_cast<std::uint8_t>(length);
    out_[at + 2] = static_cast<std::uint8_t>(length >> 8);
}

void TokenWriter::envChange(EnvChange type, const std::string& newValue,
                            const std::string& oldValue) {
    const std::size_t start = out_.size();
    u8(kTokenEnvChange);
    u16(0);
    u8(static_cast<std::uint8_t>(type));
    bVarchar(newValue);
    bVarchar(oldValue);
    patchLength(start);
}

void TokenWriter::envChangeCollation(const std::array<std::uint8_t, 5>& collation) {
    const std::size_t start = out_.size();
    u8(kTokenEnvChange);
    u16(0);
    u8(static_cast<std::uint8_t>(EnvChange::SqlCollation));
    u8(static_cast<std::uint8_t>(collation.size()));
    out_.insert(out_.end(), collation.begin(), collation.end());
    u8(0); // no old value
    patchLength(start);
}

void TokenWriter::message(std::uint8_t token, const ServerMessage& message,
                          const std::string& serverName) {
    const std::size_t start = out_.size();
    u8(token);
    u16(0);
    u32(static_cast<std::uint32_t>(message.number));
    u8(message.state);
    u8(message.severity);
    usVarchar(message.text, kMaxMessageChars);
    bVarchar(serverName);
    bVarchar(""); // no procedure
    if (wide_) {
        u32(static_cast<std::uint32_t>(message.line));
    } else {
        u16(static_cast<std::uint16_t>(message.line));
    }
    patchLength(start);
}

void TokenWriter::info(const ServerMessage& m, const std::string& serverName) {
    message(kTokenInfo, m, serverName);
}

void TokenWriter::error(const ServerMessage& m, const std::string& serverName) {
    message(kTokenError, m, serverName);
}

void TokenWriter::loginAck(std::uint32_t tdsVersion, const std::string& programName, int major,
                           int minor, int build) {
    const std::size_t start = out_.size();
    u8(kTokenLoginAck);
    u16(0);
    u8(kInterfaceTransactSql);
    // The version reads most significant byte first here, unlike in LOGIN7.
    u8(static_cast<std::uint8_t>(tdsVersion >> 24));
    u8(static_cast<std::uint8_t>(tdsVersion >> 16));
    u8(static_cast<std::uint8_t>(tdsVersion >> 8));
    u8(static_cast<std::uint8_t>(tdsVersion));
    bVarchar(programName);
    u8(static_cast<std::uint8_t>(major));
    u8(static_cast<std::uint8_t>(minor));
    u8(static_cast<std::uint8_t>(build >> 8));
    u8(static_cast<std::uint8_t>(build));
    patchLength(start);
}

void TokenWriter::done(std::uint16_t status, std::uint16_t currentCommand, std::uint64_t rowCount) {
    u8(kTokenDone);
    u16(status);
    u16(currentCommand);
    if (wide_) {
        u64(rowCount);
    } else {
        u32(static_cast<std::uint32_t>(rowCount));
    }
}

void TokenWriter::columnMetadata(const std::vector<ResultColumn>& columns,
                                 const std::array<std::uint8_t, 5>& collation) {
    u8(kTokenColMetadata);
    u16(static_cast<std::uint16_t>(columns.size()));
    for (const auto& column : columns) {
        if (wide_) {
            u32(0); // user type
        } else {
            u16(0);
        }
        u16(kFlagNullable);
        switch (column.type) {
        case ColumnType::NVarChar:
            u8(kTypeNVarChar);
            u16(static_cast<std::uint16_t>(column.maxChars * 2));
            out_.insert(out_.end(), collation.begin(), collation.end());
            break;
        case ColumnType::Int:
            u8(kTypeIntN);
            u8(4);
            break;
        case ColumnType::SmallInt:
            u8(kTypeIntN);
            u8(2);
            break;
        }
        bVarchar(column.name);
    }
}

void TokenWriter::row(const std::vector<ResultColumn>& columns, const ResultRow& values) {
    u8(kTokenRow);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& value = i < values.size() ? values[i] : std::nullopt;
        switch (columns[i].type) {
        case ColumnType::NVarChar: {
            if (!value) {
                u16(kNullLength);
                break;
            }
            auto text = toUtf16(*value);
            if (text.size() > columns[i].maxChars)
                text.resize(columns[i].maxChars);
            u16(static_cast<std::uint16_t>(text.size() * 2));
            appendUtf16le(out_, text);
            break;
        }
        case ColumnType::Int:
        case ColumnType::SmallInt: {
            const auto number = value ? parseWhole(*value) : std::nullopt;
            if (!number) {
                u8(0);
            } else if (columns[i].type == ColumnType::Int) {
                u8(4);
                u32(static_cast<std::uint32_t>(*number));
            } else {
                u8(2);
                u16(static_cast<std::uint16_t>(*number));
            }
            break;
        }
        }
    }
    if (!firstRowEnd_)
        firstRowEnd_ = out_.size();
}

} // namespace sqlstandin
