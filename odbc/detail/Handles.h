#pragma once

// Owning wrappers for the ODBC handles.

#include "Api.h"

#include "odbc/WaitingCall.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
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
// It also tells another thread how long a call has been waiting for the
// server, so that a server that never answers can be given up on.
class CancelSlot {
public:
    void cancel() noexcept;
    void reset() noexcept;
    // Throws Error (HY008) when a cancel is pending.
    void enter(SQLHSTMT statement);
    void leave() noexcept;

    // Around each call that waits for the server. Atomics only: they run
    // for every row fetched.
    void callBegan(std::chrono::seconds timeout) noexcept;
    void callEnded() noexcept;
    std::optional<WaitingCall> waitingCall() const noexcept;

private:
    static std::int64_t now() noexcept;

    mutable std::mutex mutex_;
    SQLHSTMT running_ = SQL_NULL_HSTMT;
    bool requested_ = false;
    // Steady-clock ticks; 0 while no call waits.
    std::atomic<std::int64_t> callSince_{0};
    std::atomic<std::int64_t> callTimeout_{0};
    std::atomic<std::int64_t> attentionSince_{0};
};

} // namespace odbc::detail
