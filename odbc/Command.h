#pragma once

#include <chrono>
#include <string>

namespace odbc {

class Connection;

// Runs a statement batch sent as one text.
class Command {
public:
    explicit Command(Connection& connection) : connection_(connection) {}

    void setCommandText(std::string text) { text_ = std::move(text); }
    const std::string& commandText() const noexcept { return text_; }

    // Sends the batch and drains every result and message it produces, so an
    // error in any of its statements is thrown (Error), as is a time-out or
    // a cancel (Connection::cancel()). Result sets are released unread.
    void execute();

    // 0 means none: the batch runs until it ends or is cancelled.
    std::chrono::seconds commandTimeout{30};

private:
    Connection& connection_;
    std::string text_;
};

} // namespace odbc
