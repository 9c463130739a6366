#include "Statement.h"

#include "Unicode.h"

namespace odbc {
namespace {

bool endsTheConversation(const Error& error) {
    // A broken link or a time-out leaves nothing more to read.
    for (const auto& record : error.records())
        if (record.sqlstate.rfind("08", 0) == 0 || record.sqlstate.rfind("HYT", 0) == 0)
            return true;
    return false;
}

} // namespace

Statement::Statement(SQLHDBC connection, std::chrono::seconds timeout)
    : connection_(connection), handle_(connection) {
    check(SQLSetStmtAttrW(handle_.get(), SQL_ATTR_QUERY_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout.count())), 0),
          SQL_HANDLE_STMT, handle_.get(), "SQLSetStmtAttr(QUERY_TIMEOUT)");
}

void Statement::call(SQLRETURN rc, const char* what) {
    if (rc == SQL_SUCCESS_WITH_INFO)
        for (auto& record : diagnostics(SQL_HANDLE_STMT, handle_.get()))
            if (!isFailure(record))
                warnings_.push_back(std::move(record));
    check(rc, SQL_HANDLE_STMT, handle_.get(), what);
}

bool Statement::connectionDead() const {
    SQLUINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(SQLGetConnectAttr(connection_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
}

void Statement::execute(const std::string& text) {
    const std::u16string wideText = toUtf16(text);
    call(SQLExecDirectW(handle_.get(), const_cast<SQLWCHAR*>(wide(wideText)), SQL_NTS),
         "SQLExecDirect");
}

std::vector<std::string> Statement::columns() {
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(handle_.get(), &count), SQL_HANDLE_STMT, handle_.get(),
          "SQLNumResultCols");
    std::vector<std::string> names;
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT length = 0;
        check(SQLDescribeColW(handle_.get(), i, name, 256, &length, nullptr, nullptr, nullptr,
                              nullptr),
              SQL_HANDLE_STMT, handle_.get(), "SQLDescribeCol");
        std::u16string text;
        for (SQLSMALLINT k = 0; k < length && k < 255; ++k)
            text.push_back(static_cast<char16_t>(name[k]));
        names.push_back(toUtf8(text));
    }
    return names;
}

std::optional<std::vector<std::optional<std::string>>> Statement::fetch(std::size_t columnCount) {
    const SQLRETURN rc = SQLFetch(handle_.get());
    if (rc == SQL_NO_DATA)
        return std::nullopt;
    call(rc, "SQLFetch");
    std::vector<std::optional<std::string>> row;
    row.reserve(columnCount);
    for (SQLUSMALLINT i = 1; i <= columnCount; ++i) {
        std::u16string value;
        bool isNull = false;
        for (;;) {
            SQLWCHAR buffer[512];
            SQLLEN indicator = 0;
            const SQLRETURN got =
                SQLGetData(handle_.get(), i, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
            if (got == SQL_NO_DATA)
                break;
            call(got, "SQLGetData");
            if (indicator == SQL_NULL_DATA) {
                isNull = true;
                break;
            }
            // A truncated piece fills the buffer but its terminator.
            std::size_t units = sizeof buffer / sizeof(SQLWCHAR) - 1;
            if (indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR) < units)
                units = static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR);
            for (std::size_t k = 0; k < units; ++k)
                value.push_back(static_cast<char16_t>(buffer[k]));
            if (got == SQL_SUCCESS)
                break;
        }
        row.push_back(isNull ? std::nullopt : std::optional<std::string>(toUtf8(value)));
    }
    return row;
}

bool Statement::nextResult() {
    const SQLRETURN rc = SQLMoreResults(handle_.get());
    if (rc == SQL_NO_DATA)
        return false;
    call(rc, "SQLMoreResults");
    return true;
}

void Statement::drain() {
    std::vector<Diagnostic> failures;
    std::vector<Diagnostic> previous;
    for (;;) {
        try {
            if (!nextResult())
                break;
            previous.clear();
        } catch (const Error& error) {
            // A driver that has lost its way repeats the same error forever.
            if (error.records() == previous || endsTheConversation(error)) {
                if (error.records() != previous)
                    failures.insert(failures.end(), error.records().begin(), error.records().end());
                break;
            }
            failures.insert(failures.end(), error.records().begin(), error.records().end());
            previous = error.records();
        }
    }
    if (connectionDead()) {
        // The warnings are then the driver's account of what happened.
        failures.insert(failures.begin(), warnings_.begin(), warnings_.end());
        failures.push_back({"08S01", 0, "The connection to the server was lost."});
    }
    if (!failures.empty())
        throw Error(std::move(failures));
}

} // namespace odbc
