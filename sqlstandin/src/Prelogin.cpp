#include "Prelogin.h"

namespace sqlstandin {

namespace {

constexpr std::uint8_t kOptionVersion = 0x00;
constexpr std::uint8_t kOptionEncryption = 0x01;
constexpr std::uint8_t kOptionInstance = 0x02;
constexpr std::uint8_t kOptionThreadId = 0x03;
constexpr std::uint8_t kOptionMars = 0x04;
constexpr std::uint8_t kTerminator = 0xFF;
constexpr std::uint8_t kEncryptNotSupported = 0x02;
constexpr std::size_t kOptionEntrySize = 5;

} // namespace

std::optional<PreloginRequest> parsePrelogin(std::span<const std::uint8_t> payload,
                                             std::string* why) {
    const auto fail = [&](const char* reason) -> std::optional<PreloginRequest> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    PreloginRequest request;
    std::size_t at = 0;
    while (true) {
        if (at >= payload.size())
            return fail("PRELOGIN option table has no terminator");
        const std::uint8_t option = payload[at];
        if (option == kTerminator)
            break;
        if (at + kOptionEntrySize > payload.size())
            return fail("PRELOGIN option entry is cut off");
        const std::size_t offset = (payload[at + 1] << 8) | payload[at + 2];
        const std::size_t length = (payload[at + 3] << 8) | payload[at + 4];
        if (offset + length > payload.size())
            return fail("PRELOGIN option data lies outside the message");
        const auto data = payload.subspan(offset, length);
        if (option == kOptionEncryption && length >= 1)
            request.encryption = data[0];
        if (option == kOptionMars && length >= 1)
            request.mars = data[0] != 0;
        if (option == kOptionInstance) {
            for (const auto c : data) {
                if (c == 0)
                    break;
                request.instance += static_cast<char>(c);
            }
        }
        at += kOptionEntrySize;
    }
    return request;
}

std::vector<std::uint8_t> buildPreloginReply(int major, int minor, int build) {
    const std::vector<std::uint8_t> version = {static_cast<std::uint8_t>(major),
                                               static_cast<std::uint8_t>(minor),
                                               static_cast<std::uint8_t>(build >> 8),
                                               static_cast<std::uint8_t>(build),
                                               0,
                                               0};
    const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> options = {
        {kOptionVersion, version}, {kOptionEncryption, {kEncryptNotSupported}},
        {kOptionInstance, {0}},    {kOptionThreadId, {}},
        {kOptionMars, {0}},
    };
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> data;
    const std::size_t dataStart = options.size() * kOptionEntrySize + 1;
    for (const auto& [option, value] : options) {
        const std::size_t offset = dataStart + data.size();
        table.push_back(option);
        table.push_back(static_cast<std::uint8_t>(offset >> 8));
        table.push_back(static_cast<std::uint8_t>(offset));
        table.push_back(static_cast<std::uint8_t>(value.size() >> 8));
        table.push_back(static_cast<std::uint8_t>(value.size()));
        data.insert(data.end(), value.begin(), value.end());
    }
    table.push_back(kTerminator);
    table.insert(table.end(), data.begin(), data.end());
    return table;
}

} // namespace sqlstandin
