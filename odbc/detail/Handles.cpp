#include "Handles.h"

#include <algorithm>

namespace odbc::detail {

ConnectionHandle::ConnectionHandle() {
    call({"SQLAllocHandle(DBC)", SQL_HANDLE_ENV, environment()},
         [&] { return SQLAllocHandle(SQL_HANDLE_DBC, environment(), &handle_); });
}

ConnectionHandle::~ConnectionHandle() {
    if (connected_)
        call({"SQLDisconnect", SQL_HANDLE_DBC, handle_}, [&] { return SQLDisconnect(handle_); },
             OnFailure::Return);
    call({"SQLFreeHandle(DBC)", SQL_HANDLE_DBC, handle_},
         [&] { return SQLFreeHandle(SQL_HANDLE_DBC, handle_); }, OnFailure::Return);
}

void ConnectionHandle::connect(const std::u16string& odbcText, const std::string& traceText,
                               std::chrono::seconds loginTimeout) {
    // The login time-out must be set before connecting to count.
    call({"SQLSetConnectAttr(LOGIN_TIMEOUT)", SQL_HANDLE_DBC, handle_}, [&] {
        return SQLSetConnectAttrW(
            handle_, SQL_ATTR_LOGIN_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout.count())), 0);
    });
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = call(
        {"SQLDriverConnect", SQL_HANDLE_DBC, handle_},
        [&] {
            return SQLDriverConnectW(handle_, nullptr, const_cast<SQLWCHAR*>(wide(odbcText)),
                                     SQL_NTS, nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
        },
        OnFailure::Return, traceText);
    if (SQL_SUCCEEDED(rc))
        connected_ = true;
    leave({"SQLDriverConnect", SQL_HANDLE_DBC, handle_}, rc, OnFailure::Throw);
}

StatementHandle::StatementHandle(SQLHDBC connection) {
    call({"SQLAllocHandle(STMT)", SQL_HANDLE_DBC, connection},
         [&] { return SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle_); });
}

StatementHandle::~StatementHandle() {
    call({"SQLFreeHandle(STMT)", SQL_HANDLE_STMT, handle_},
         [&] { return SQLFreeHandle(SQL_HANDLE_STMT, handle_); }, OnFailure::Return);
}

void CancelSlot::cancel() noexcept {
    std::lock_guard lock(mutex_);
    requested_ = true;
    if (running_ != SQL_NULL_HSTMT) {
        if (callSince_.load() != 0 && attentionSince_.load() == 0)
            attentionSince_.store(now());
        call({"SQLCancel", SQL_HANDLE_STMT, running_}, [&] { return SQLCancel(running_); },
             OnFailure::Return);
    }
}

std::int64_t CancelSlot::now() noexcept {
    // Never 0, which means "no call".
    return std::max<std::int64_t>(1, std::chrono::steady_clock::now().time_since_epoch().count());
}

void CancelSlot::callBegan(std::chrono::seconds timeout) noexcept {
    callTimeout_.store(timeout.count());
    attentionSince_.store(0);
    callSince_.store(now());
}

void CancelSlot::callEnded() noexcept {
    callSince_.store(0);
    attentionSince_.store(0);
}

std::optional<WaitingCall> CancelSlot::waitingCall() const noexcept {
    using Clock = std::chrono::steady_clock;
    const std::int64_t since = callSince_.load();
    if (since == 0)
        return std::nullopt;
    WaitingCall waiting{Clock::time_point(Clock::duration(since)),
                        std::chrono::seconds(callTimeout_.load()), std::nullopt};
    if (const std::int64_t attention = attentionSince_.load())
        waiting.attentionSince = Clock::time_point(Clock::duration(attention));
    return waiting;
}

void CancelSlot::reset() noexcept {
    std::lock_guard lock(mutex_);
    requested_ = false;
}

void CancelSlot::enter(SQLHSTMT statement) {
    std::lock_guard lock(mutex_);
    if (requested_)
        throw Error::notSent("Operation canceled", "HY008");
    running_ = statement;
}

void CancelSlot::leave() noexcept {
    std::lock_guard lock(mutex_);
    running_ = SQL_NULL_HSTMT;
}

} // namespace odbc::detail
