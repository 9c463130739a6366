#pragma once

// The one door to ODBC. Every call of the layer goes through call(): it is
// written to the trace when the trace is on, and its return code is checked
// here, in one place. Nothing outside odbc/ includes this header, so the
// driver manager's headers reach no caller of the layer.

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include "odbc/Error.h"

#include <string>
#include <string_view>
#include <vector>

namespace odbc::detail {

// Who made the call, and whose diagnostics explain its outcome.
struct CallSite {
    const char* function; // e.g. "SQLExecDirect"
    SQLSMALLINT handleType;
    SQLHANDLE handle;
};

enum class OnFailure {
    Throw,  // a failure becomes an Error carrying the handle's diagnostics
    Return, // the caller looks at the return code itself
};

// Traces the call's start (with `detail`, which must never hold a secret).
void enter(const CallSite& site, std::string_view detail);
// Traces the outcome and, under OnFailure::Throw, throws Error for
// SQL_ERROR, SQL_INVALID_HANDLE, or an "info" that holds a failure.
SQLRETURN leave(const CallSite& site, SQLRETURN rc, OnFailure onFailure);

template <class Fn>
SQLRETURN call(const CallSite& site, Fn&& fn, OnFailure onFailure = OnFailure::Throw,
               std::string_view detail = {}) {
    enter(site, detail);
    return leave(site, fn(), onFailure);
}

// Every diagnostic record the handle holds, in the order the driver gives
// them. FreeTDS ranks a call's records by severity, most severe first, which
// puts a statement's closing summary (3013 "... is terminating abnormally.",
// 5069 "ALTER DATABASE statement failed.") before the error that caused it;
// such summaries are moved back behind the records they sum up.
std::vector<Diagnostic> diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// A record whose SQLSTATE is not of class 01 (warning) or 00 reports a
// failure, even when the driver returned SQL_SUCCESS_WITH_INFO for it.
bool isFailure(const Diagnostic& record);

// The process's ODBC environment (ODBC 3 behaviour), made on first use.
SQLHENV environment();

// Wide-character buffers as the driver manager wants them.
const SQLWCHAR* wide(const std::u16string& text);
std::u16string fromWide(const SQLWCHAR* text, std::size_t length);

} // namespace odbc::detail
