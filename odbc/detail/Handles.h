#pragma once

// Owning wrappers for the ODBC handles.

#include "Api.h"

#include <chrono>
#include <mutex>
#include <string>

namespace odbc::detail {

class ConnectionHandle {
public:
    ConnectionHandle();
    ~ConnectionHandle();
    ConnectionHandle(const ConnectionHandle&) = delete;
    ConnectionHandle& operator=(const ConnectionHandle&) = delete;

    // Connects with an ODBC connection string; throws Error. `traceText` is
    // what the trace shows of it: the same without the password.
    void connect(const std::u16string& odbcText, const std::string& traceText,
                 std::chrono::seconds loginTimeout);
    SQLHDBC get() const noexcept { return handle_; }

private:
    SQLHDBC handle_ = SQL_NULL_HDBC;
    bool connected_ = false;
};

class StatementHandle {
public:
    explicit StatementHandle(SQLHDBC connection);
    ~StatementHandle();
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;

    SQLHSTMT get() const noexcept { return handle_; }

private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

// Lets another thread cancel what a connection is running: the statement
// that runs registers here for its lifetime. A cancel that finds nothing
// running is remembered, so a statement that was about to start does not
// start; reset() forgets it (for the work that must run after a cancel).
class CancelSlot {
public:
    void cancel() noexcept;
    void reset() noexcept;
    // Throws Error (HY008) when a cancel is pending.
    void enter(SQLHSTMT statement);
    void leave() noexcept;

private:
    std::mutex mutex_;
    SQLHSTMT running_ = SQL_NULL_HSTMT;
    bool requested_ = false;
};

} // namespace odbc::detail
