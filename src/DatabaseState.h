#pragma once

#include <optional>
#include <string>

class TDM;

// What the log shrink needs to know of the current database, read in one
// round trip: its recovery model, what keeps its log from being truncated,
// the size of its data and log files, and the server session reading it.
struct DatabaseState {
    std::string recoveryModel; // FULL, BULK_LOGGED or SIMPLE
    std::string logReuseWait;  // NOTHING, LOG_BACKUP, ACTIVE_TRANSACTION...
    std::optional<long long> dataPages; // 8 KB pages; nullopt: no such file
    std::optional<long long> logPages;
    std::optional<int> sessionId;
};

// Sent as one batch; three result sets.
extern const char* const databaseStateQuery;

// Reads the state of the database that is current on DM's connection,
// through DM's query. Needs the catalog views of SQL Server 2005 and later.
// Throws odbc::Error.
DatabaseState readDatabaseState(TDM& dm);
