#pragma once

#include "odbc/ServerVersion.h"

#include <optional>
#include <string>

class TDM;

// What the log shrink needs to know of the current database, read in one
// round trip: its recovery model, what keeps its log from being truncated,
// whether a log backup chain exists, what else ships or copies its log, the
// size of its data and log files, and the server session reading it.
struct DatabaseState {
    std::string recoveryModel;          // FULL, BULK_LOGGED or SIMPLE
    std::string logReuseWait;           // NOTHING, LOG_BACKUP, ACTIVE_TRANSACTION...
    std::optional<long long> dataPages; // 8 KB pages; nullopt: no such file
    std::optional<long long> logPages;
    std::optional<int> sessionId;

    // SQL Server 2005 and later.
    // sys.database_recovery_status.last_log_backup_lsn is not NULL: log
    // backups have started a chain that a truncation without backup breaks.
    bool logBackupChain = false;

    // SQL Server 2008 and later; what the server could not tell stays unset.
    std::optional<int> databaseId;
    std::string serverName;           // @@SERVERNAME
    std::optional<int> engineEdition; // SERVERPROPERTY('EngineEdition')
    bool published = false;           // sys.databases.is_published
    bool changeDataCapture = false;   // sys.databases.is_cdc_enabled
    bool availabilityGroup = false;   // sys.databases.replica_id (2012 and later)
    bool mirrored = false;            // sys.database_mirroring.mirroring_guid
    // A log shipping primary (msdb.dbo.log_shipping_primary_databases);
    // nullopt when msdb could not be read.
    std::optional<bool> logShippingPrimary;
    std::string logShippingUnreadable; // the server's words, when it could not be read
};

// The state query for a server of `version`, sent as one batch. 2005 reads
// the model, the wait, the chain and the sizes; 2008 and later also what
// decides whether switching to SIMPLE is safe and useful.
std::string databaseStateQuery(const odbc::ServerVersion& version);

// Reads the state of the database that is current on DM's connection,
// through DM's query. Needs the catalog views of SQL Server 2005 and later.
// Throws odbc::Error; a log shipping table that cannot be read is no failure
// (logShippingPrimary stays unset).
DatabaseState readDatabaseState(TDM& dm, const odbc::ServerVersion& version);
