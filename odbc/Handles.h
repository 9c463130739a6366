#pragma once

// Owning wrappers for the ODBC handles, and the one place through which every
// ODBC return code is checked.

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "Error.h"

namespace odbc {

// Every diagnostic record the handle holds, oldest first.
std::vector<Diagnostic> diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// A record whose SQLSTATE is not of class 01 (warning) reports a failure,
// even when the driver returned SQL_SUCCESS_WITH_INFO for it.
bool isFailure(const Diagnostic& record);

// The choke point: throws Error carrying the handle's diagnostics when rc is
// SQL_ERROR, SQL_INVALID_HANDLE, or an "info" that holds a failure.
// `what` names the call for the rare case where the driver says nothing.
void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* what);

// The process's ODBC environment (ODBC 3 behaviour), made on first use.
SQLHENV environment();

// Names of the ODBC drivers installed on this machine.
std::vector<std::string> installedDrivers();

// Wide-character buffers as the driver manager wants them.
const SQLWCHAR* wide(const std::u16string& text);

class ConnectionHandle {
public:
    ConnectionHandle();
    ~ConnectionHandle();
    ConnectionHandle(const ConnectionHandle&) = delete;
    ConnectionHandle& operator=(const ConnectionHandle&) = delete;

    // Connects with an ODBC connection string; throws Error.
    void connect(const std::u16string& odbcText, std::chrono::seconds loginTimeout);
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

} // namespace odbc
