#include "DatabaseState.h"

#include "Data.h"

#include "odbc/Error.h"

#include <charconv>

const char* const databaseStateQuery =
    "SELECT recovery_model_desc, log_reuse_wait_desc, @@SPID AS session_id FROM sys.databases "
    "WHERE database_id = DB_ID();\r\n"
    "SELECT SUM(size) AS pages FROM sys.database_files WHERE type = 0;\r\n"
    "SELECT SUM(size) AS pages FROM sys.database_files WHERE type = 1";

namespace {

std::optional<long long> number(const odbc::Query& query, const char* column) {
    if (query.eof() || query.fieldIsNull(column))
        return std::nullopt;
    const std::string text = query.fieldAsString(column);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw odbc::Error("The server gave \"" + text + "\" where a number was expected.");
    return value;
}

} // namespace

DatabaseState readDatabaseState(TDM& dm) {
    odbc::Query& query = dm.Query1;
    query.close();
    query.clearSql();
    query.addSql(databaseStateQuery);
    query.open();
    if (query.eof())
        throw odbc::Error("The server does not list the current database in sys.databases.");
    DatabaseState state;
    state.recoveryModel = query.fieldAsString("recovery_model_desc");
    state.logReuseWait = query.fieldAsString("log_reuse_wait_desc");
    if (const auto id = number(query, "session_id"))
        state.sessionId = static_cast<int>(*id);
    if (!query.nextRecordset())
        throw odbc::Error("The server sent no data file size.");
    state.dataPages = number(query, "pages");
    if (!query.nextRecordset())
        throw odbc::Error("The server sent no log file size.");
    state.logPages = number(query, "pages");
    // Read to the end, so the batch is over and the connection free without
    // cancelling anything.
    while (!query.eof())
        query.next();
    return state;
}
