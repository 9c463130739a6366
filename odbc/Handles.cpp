#include "Handles.h"

#include "Unicode.h"

#include <algorithm>

namespace odbc {
namespace {

std::u16string fromWide(const SQLWCHAR* text, std::size_t length) {
    std::u16string out(length, u'\0');
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<char16_t>(text[i]);
    return out;
}

class Environment {
public:
    Environment() {
        check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle_), SQL_HANDLE_ENV,
              SQL_NULL_HANDLE, "SQLAllocHandle(ENV)");
        const SQLRETURN rc = SQLSetEnvAttr(handle_, SQL_ATTR_ODBC_VERSION,
                                           reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(rc)) {
            SQLFreeHandle(SQL_HANDLE_ENV, handle_);
            check(rc, SQL_HANDLE_ENV, SQL_NULL_HANDLE, "SQLSetEnvAttr(ODBC_VERSION)");
        }
    }
    ~Environment() { SQLFreeHandle(SQL_HANDLE_ENV, handle_); }
    SQLHENV get() const { return handle_; }

private:
    SQLHENV handle_ = SQL_NULL_HENV;
};

} // namespace

const SQLWCHAR* wide(const std::u16string& text) {
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use UTF-16");
    return reinterpret_cast<const SQLWCHAR*>(text.c_str());
}

std::vector<Diagnostic> diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::vector<Diagnostic> records;
    if (handle == SQL_NULL_HANDLE)
        return records;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLWCHAR> message(1024);
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, i, state, &native, message.data(),
                                      static_cast<SQLSMALLINT>(message.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            message.resize(static_cast<std::size_t>(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, i, state, &native, message.data(),
                                static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc))
            break;
        const std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                                                       message.size() - 1);
        records.push_back({toUtf8(fromWide(state, 5)), static_cast<long>(native),
                           toUtf8(fromWide(message.data(), used))});
    }
    return records;
}

bool isFailure(const Diagnostic& record) {
    return record.sqlstate.rfind("01", 0) != 0 && record.sqlstate.rfind("00", 0) != 0;
}

void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* what) {
    if (rc == SQL_SUCCESS || rc == SQL_NO_DATA || rc == SQL_NEED_DATA)
        return;
    if (rc == SQL_INVALID_HANDLE)
        throw Error(std::string(what) + ": invalid handle");
    auto records = diagnostics(handleType, handle);
    if (rc == SQL_SUCCESS_WITH_INFO) {
        if (std::none_of(records.begin(), records.end(), isFailure))
            return;
        // Keep only what failed; the informational lines are not the story.
        std::erase_if(records, [](const Diagnostic& r) { return !isFailure(r); });
    }
    if (records.empty())
        throw Error(std::string(what) + " failed");
    throw Error(std::move(records));
}

SQLHENV environment() {
    static Environment env;
    return env.get();
}

std::vector<std::string> installedDrivers() {
    std::vector<std::string> names;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR name[512];
        SQLWCHAR attributes[2048];
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN rc = SQLDriversW(environment(), direction, name, 512, &nameLength,
                                         attributes, 2048, &attributesLength);
        if (!SQL_SUCCEEDED(rc))
            break;
        names.push_back(toUtf8(fromWide(name, std::min<std::size_t>(nameLength, 511))));
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

ConnectionHandle::ConnectionHandle() {
    check(SQLAllocHandle(SQL_HANDLE_DBC, environment(), &handle_), SQL_HANDLE_ENV, environment(),
          "SQLAllocHandle(DBC)");
}

ConnectionHandle::~ConnectionHandle() {
    if (connected_)
        SQLDisconnect(handle_);
    SQLFreeHandle(SQL_HANDLE_DBC, handle_);
}

void ConnectionHandle::connect(const std::u16string& odbcText, std::chrono::seconds loginTimeout) {
    // The login time-out must be set before connecting to count.
    check(SQLSetConnectAttrW(handle_, SQL_ATTR_LOGIN_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout.count())),
                             0),
          SQL_HANDLE_DBC, handle_, "SQLSetConnectAttr(LOGIN_TIMEOUT)");
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnectW(handle_, nullptr, const_cast<SQLWCHAR*>(wide(odbcText)),
                                           SQL_NTS, nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(rc))
        connected_ = true;
    check(rc, SQL_HANDLE_DBC, handle_, "SQLDriverConnect");
}

StatementHandle::StatementHandle(SQLHDBC connection) {
    check(SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle_), SQL_HANDLE_DBC, connection,
          "SQLAllocHandle(STMT)");
}

StatementHandle::~StatementHandle() {
    SQLFreeHandle(SQL_HANDLE_STMT, handle_);
}

} // namespace odbc
