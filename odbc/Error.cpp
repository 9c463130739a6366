#include "Error.h"

namespace odbc {
namespace {

std::string joinMessages(const std::vector<Diagnostic>& records) {
    std::string text;
    for (const auto& record : records) {
        if (!text.empty())
            text += '\n';
        text += ownWords(record.message);
    }
    return text;
}

} // namespace

std::string ownWords(const std::string& message) {
    std::string_view text = message;
    while (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            break;
        text.remove_prefix(close + 1);
    }
    return std::string(text.empty() ? std::string_view(message) : text);
}

Error::Error(std::vector<Diagnostic> records)
    : std::runtime_error(joinMessages(records)), records_(std::move(records)) {}

Error::Error(const std::string& message, const std::string& sqlstate)
    : Error(std::vector<Diagnostic>{{sqlstate, 0, message}}) {}

const std::string& Error::sqlstate() const noexcept {
    static const std::string none;
    return records_.empty() ? none : records_.front().sqlstate;
}

long Error::nativeError() const noexcept {
    return records_.empty() ? 0 : records_.front().nativeError;
}

bool Error::hasNativeError(long number) const noexcept {
    for (const auto& record : records_)
        if (record.nativeError == number)
            return true;
    return false;
}

bool Error::isTimeout() const noexcept {
    for (const auto& record : records_)
        if (record.sqlstate == "HYT00" || record.sqlstate == "HYT01")
            return true;
    return false;
}

bool Error::isCancelled() const noexcept {
    for (const auto& record : records_)
        if (record.sqlstate == "HY008")
            return true;
    return false;
}

bool Error::isConnectionLost() const noexcept {
    for (const auto& record : records_)
        if (record.sqlstate == "08S01" || record.sqlstate == "08003" || record.sqlstate == "08007")
            return true;
    return false;
}

Error Error::notSent(const std::string& message, const std::string& sqlstate) {
    Error error(message, sqlstate);
    error.neverSent_ = true;
    return error;
}

} // namespace odbc
