#include "Api.h"

#include "Trace.h"
#include "odbc/ConnectionString.h"
#include "odbc/Unicode.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>

namespace odbc::detail {
namespace {

const char* returnCodeName(SQLRETURN rc) {
    switch (rc) {
    case SQL_SUCCESS:
        return "SQL_SUCCESS";
    case SQL_SUCCESS_WITH_INFO:
        return "SQL_SUCCESS_WITH_INFO";
    case SQL_ERROR:
        return "SQL_ERROR";
    case SQL_INVALID_HANDLE:
        return "SQL_INVALID_HANDLE";
    case SQL_NO_DATA:
        return "SQL_NO_DATA";
    case SQL_NEED_DATA:
        return "SQL_NEED_DATA";
    case SQL_STILL_EXECUTING:
        return "SQL_STILL_EXECUTING";
    default:
        return "?";
    }
}

const char* handleTypeName(SQLSMALLINT type) {
    switch (type) {
    case SQL_HANDLE_ENV:
        return "ENV";
    case SQL_HANDLE_DBC:
        return "DBC";
    case SQL_HANDLE_STMT:
        return "STMT";
    default:
        return "DESC";
    }
}

std::string stamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 86'400'000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3'600'000),
                  static_cast<long long>(ms / 60'000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    // Threads are numbered in the order they first trace: short, and
    // without the stream library that printing a thread id would link in.
    static std::atomic<unsigned> threads{0};
    thread_local const unsigned thread = ++threads;
    return std::string(text) + " [T" + std::to_string(thread) + "] ";
}

std::string pointerText(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

std::string millisecondsText(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

// When the current thread's call began, for the trace's durations.
thread_local std::chrono::steady_clock::time_point callStarted;

// The summaries SQL Server sends after the error that made a statement fail.
bool isStatementSummary(const Diagnostic& record) {
    return record.nativeError == 3013 || record.nativeError == 5069;
}

// Reads record `number`; false when there is none.
bool readRecord(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT number, Diagnostic& out) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::vector<SQLWCHAR> message(1024);
    SQLRETURN rc = SQLGetDiagRecW(handleType, handle, number, state, &native, message.data(),
                                  static_cast<SQLSMALLINT>(message.size()), &length);
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
        message.resize(static_cast<std::size_t>(length) + 1);
        rc = SQLGetDiagRecW(handleType, handle, number, state, &native, message.data(),
                            static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc))
        return false;
    const std::size_t used = std::min<std::size_t>(
        static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), message.size() - 1);
    out = {toUtf8(fromWide(state, 5)), static_cast<long>(native), toUtf8(fromWide(message.data(), used))};
    return true;
}

class Environment {
public:
    Environment() {
        call({"SQLAllocHandle(ENV)", SQL_HANDLE_ENV, SQL_NULL_HANDLE},
             [&] { return SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle_); });
        try {
            call({"SQLSetEnvAttr(ODBC_VERSION)", SQL_HANDLE_ENV, handle_}, [&] {
                return SQLSetEnvAttr(handle_, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            });
        } catch (...) {
            release();
            throw;
        }
    }
    ~Environment() { release(); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    SQLHENV get() const { return handle_; }

private:
    void release() noexcept {
        call({"SQLFreeHandle(ENV)", SQL_HANDLE_ENV, handle_},
             [&] { return SQLFreeHandle(SQL_HANDLE_ENV, handle_); }, OnFailure::Return);
    }
    SQLHENV handle_ = SQL_NULL_HENV;
};

} // namespace

void enter(const CallSite& site, std::string_view detail) {
    if (!tracing())
        return;
    callStarted = std::chrono::steady_clock::now();
    std::string line = stamp() + "-> " + site.function + " " + handleTypeName(site.handleType) + " " +
                       pointerText(site.handle);
    if (!detail.empty())
        line += " " + std::string(detail);
    traceLine(line);
}

SQLRETURN leave(const CallSite& site, SQLRETURN rc, OnFailure onFailure) {
    const bool failed = rc == SQL_ERROR || rc == SQL_INVALID_HANDLE;
    const bool withInfo = rc == SQL_SUCCESS_WITH_INFO;
    std::vector<Diagnostic> records;
    if ((failed || withInfo) && rc != SQL_INVALID_HANDLE)
        records = diagnostics(site.handleType, site.handle);

    if (tracing()) {
        const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                    callStarted);
        traceLine(stamp() + "<- " + site.function + " " + returnCodeName(rc) + " (" +
                  millisecondsText(took.count()) + " ms)");
        for (const auto& record : records)
            traceLine("     " + record.sqlstate + " " + std::to_string(record.nativeError) + " " +
                      record.message);
    }

    if (onFailure == OnFailure::Return || !(failed || withInfo))
        return rc;
    if (rc == SQL_INVALID_HANDLE)
        throw Error(std::string(site.function) + ": invalid handle");
    if (withInfo) {
        if (std::none_of(records.begin(), records.end(), isFailure))
            return rc;
        // Keep only what failed; the informational lines are not the story.
        std::erase_if(records, [](const Diagnostic& r) { return !isFailure(r); });
    }
    if (records.empty())
        throw Error(std::string(site.function) + " failed");
    throw Error(std::move(records));
}

std::vector<Diagnostic> diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::vector<Diagnostic> records;
    if (handle == SQL_NULL_HANDLE)
        return records;
    Diagnostic record;
    for (SQLSMALLINT i = 1; readRecord(handleType, handle, i, record); ++i)
        records.push_back(std::move(record));
    std::stable_partition(records.begin(), records.end(),
                          [](const Diagnostic& r) { return !isStatementSummary(r); });
    return records;
}

bool isFailure(const Diagnostic& record) {
    return record.sqlstate.rfind("01", 0) != 0 && record.sqlstate.rfind("00", 0) != 0;
}

SQLHENV environment() {
    static Environment env;
    return env.get();
}

} // namespace odbc::detail

namespace odbc {

std::vector<std::string> installedDrivers() {
    using namespace detail;
    std::vector<std::string> names;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR name[512];
        SQLWCHAR attributes[2048];
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN rc = call(
            {"SQLDrivers", SQL_HANDLE_ENV, environment()},
            [&] {
                return SQLDriversW(environment(), direction, name, 512, &nameLength, attributes,
                                   2048, &attributesLength);
            },
            OnFailure::Return);
        if (!SQL_SUCCEEDED(rc))
            break;
        names.push_back(toUtf8(fromWide(name, std::min<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0), 511))));
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

} // namespace odbc

namespace odbc::detail {

const SQLWCHAR* wide(const std::u16string& text) {
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use UTF-16");
    return reinterpret_cast<const SQLWCHAR*>(text.c_str());
}

std::u16string fromWide(const SQLWCHAR* text, std::size_t length) {
    std::u16string out(length, u'\0');
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<char16_t>(text[i]);
    return out;
}

} // namespace odbc::detail
