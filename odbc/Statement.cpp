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

Statement::Statement(SQLHDBC connection, std::chrono::seconds timeout) : handle_(connection) {
    check(SQLSetStmtAttrW(handle_.get(), SQL_ATTR_QUERY_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout.count())), 0),
          SQL_HANDLE_STMT, handle_.get(), "SQLSetStmtAttr(QUERY_TIMEOUT)");
}

void Statement::execute(const std::string& text) {
    const std::u16string wideText = toUtf16(text);
    check(SQLExecDirectW(handle_.get(), const_cast<SQLWCHAR*>(wide(wideText)), SQL_NTS),
          SQL_HANDLE_STMT, handle_.get(), "SQLExecDirect");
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
    check(rc, SQL_HANDLE_STMT, handle_.get(), "SQLFetch");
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
            check(got, SQL_HANDLE_STMT, handle_.get(), "SQLGetData");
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
    check(rc, SQL_HANDLE_STMT, handle_.get(), "SQLMoreResults");
    return true;
}

void Statement::drain() {
    std::vector<Diagnostic> failures;
    for (;;) {
        try {
            if (!nextResult())
                break;
        } catch (const Error& error) {
            failures.insert(failures.end(), error.records().begin(), error.records().end());
            if (endsTheConversation(error))
                break;
        }
    }
    if (!failures.empty())
        throw Error(std::move(failures));
}

} // namespace odbc
