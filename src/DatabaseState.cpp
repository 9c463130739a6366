#include "DatabaseState.h"

#include "Data.h"
#include "FailureWords.h"

#include "odbc/Error.h"

#include <charconv>

namespace {

// int sums overflow past 2^31 pages (16 TB): each size is widened first.
const char* const sizesQuery =
    "SELECT SUM(CAST(size AS bigint)) AS pages FROM sys.database_files WHERE type = 0;\r\n"
    "SELECT SUM(CAST(size AS bigint)) AS pages FROM sys.database_files WHERE type = 1";

const char* const recoveryStatusQuery =
    "SELECT last_log_backup_lsn FROM sys.database_recovery_status WHERE database_id = DB_ID();\r\n";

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

bool flag(const odbc::Query& query, const char* column) {
    const auto value = number(query, column);
    return value && *value != 0;
}

bool notNull(const odbc::Query& query, const char* column) {
    return !query.eof() && !query.fieldIsNull(column);
}

void nextResult(odbc::Query& query, const char* what) {
    if (!query.nextRecordset())
        throw odbc::Error(std::string("The server sent no ") + what + ".");
}

bool current(const odbc::ServerVersion& version) {
    return version.major >= 10;
}

} // namespace

std::string databaseStateQuery(const odbc::ServerVersion& version) {
    if (!current(version))
        return std::string("SELECT recovery_model_desc, log_reuse_wait_desc, @@SPID AS session_id "
                           "FROM sys.databases WHERE database_id = DB_ID();\r\n") +
               recoveryStatusQuery + sizesQuery;
    // Availability groups came with 2012; the column with them.
    const std::string replica = version.major >= 11 ? "replica_id, " : "";
    return "SELECT recovery_model_desc, log_reuse_wait_desc, database_id, is_published, "
           "is_cdc_enabled, " +
           replica +
           "@@SPID AS session_id, @@SERVERNAME AS server_name, "
           "SERVERPROPERTY('EngineEdition') AS engine_edition FROM sys.databases "
           "WHERE database_id = DB_ID();\r\n" +
           recoveryStatusQuery +
           "SELECT mirroring_guid FROM sys.database_mirroring WHERE database_id = DB_ID();\r\n" +
           sizesQuery +
           // Last: a login that may not read msdb fails this statement only.
           ";\r\nSELECT primary_database FROM msdb.dbo.log_shipping_primary_databases "
           "WHERE primary_database = DB_NAME()";
}

DatabaseState readDatabaseState(TDM& dm, const odbc::ServerVersion& version) {
    odbc::Query& query = dm.Query1;
    query.close();
    query.clearSql();
    query.addSql(databaseStateQuery(version));
    query.open();
    if (query.eof())
        throw odbc::Error("The server does not list the current database in sys.databases.");
    DatabaseState state;
    state.recoveryModel = query.fieldAsString("recovery_model_desc");
    state.logReuseWait = query.fieldAsString("log_reuse_wait_desc");
    if (const auto id = number(query, "session_id"))
        state.sessionId = static_cast<int>(*id);
    if (current(version)) {
        if (const auto id = number(query, "database_id"))
            state.databaseId = static_cast<int>(*id);
        state.serverName = query.fieldAsString("server_name");
        if (const auto edition = number(query, "engine_edition"))
            state.engineEdition = static_cast<int>(*edition);
        state.published = flag(query, "is_published");
        state.changeDataCapture = flag(query, "is_cdc_enabled");
        if (version.major >= 11)
            state.availabilityGroup = notNull(query, "replica_id");
    }
    nextResult(query, "log backup state");
    state.logBackupChain = notNull(query, "last_log_backup_lsn");
    if (current(version)) {
        nextResult(query, "mirroring state");
        state.mirrored = notNull(query, "mirroring_guid");
    }
    nextResult(query, "data file size");
    state.dataPages = number(query, "pages");
    nextResult(query, "log file size");
    state.logPages = number(query, "pages");
    if (current(version)) {
        try {
            nextResult(query, "log shipping state");
            state.logShippingPrimary = !query.eof();
        } catch (const odbc::Error& error) {
            if (error.isConnectionLost() || error.isTimeout() || error.isCancelled())
                throw;
            state.logShippingUnreadable = failureWords(error);
        }
    }
    // Read to the end, so the batch is over and the connection free without
    // cancelling anything.
    try {
        while (query.active() && !query.eof())
            query.next();
        while (query.active() && query.nextRecordset()) {
        }
    } catch (const odbc::Error& error) {
        if (error.isConnectionLost() || error.isTimeout() || error.isCancelled())
            throw;
    }
    return state;
}
