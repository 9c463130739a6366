#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sqlstandin/Fixture.h"

// How a database's recovery model, log and files behave: what the log
// truncation, the recovery-model switch and the shrink do to them. Plain
// functions over a Database, so the catalogue applies them under its lock.
namespace sqlstandin::rules {

// sys.databases.recovery_model: FULL 1, BULK_LOGGED 2, SIMPLE 3.
std::optional<int> recoveryModelNumber(const std::string& name);
// sys.databases.log_reuse_wait for a log_reuse_wait_desc.
std::optional<int> logReuseWaitNumber(const std::string& name);

// Throws FixtureError, naming `where`, for what no server could have.
void check(const Database& db, const std::string& where);
// The database as a server holds it: upper-case names and every default
// filled in (see Database).
Database withServerDefaults(Database db);

// Log backups need the chain a data backup starts after the database entered
// FULL or BULK_LOGGED; without it checkpoints free the log as under SIMPLE,
// and sys.database_recovery_status.last_log_backup_lsn is NULL.
bool hasLogBackupChain(const Database& db);

// ALTER DATABASE ... SET RECOVERY; `model` is one of the three names. Out of
// SIMPLE, the database has no log backup chain (lastLogBackup false).
void setRecoveryModel(Database& db, const std::string& model);
// CHECKPOINT: under SIMPLE, or FULL and BULK_LOGGED without a log backup
// chain, it truncates the log unless something holds it; with a chain the
// log then waits for a log backup.
void checkpoint(Database& db);
// BACKUP LOG ... WITH NO_LOG: truncates the log in any recovery model, unless
// something other than the missing log backup holds it, and breaks the chain.
void discardLog(Database& db);

struct ShrunkFile {
    int fileId = 0;
    long long sizePages = 0; // after the shrink
    long long minimumPages = 0;
    long long usedPages = 0;
    long long estimatedPages = 0; // where a whole shrink ends
};

struct ShrinkOutcome {
    std::vector<ShrunkFile> shrunk; // only the files that became smaller
    std::optional<int> heldLogFile; // the log file that could not shrink
    std::string heldLogName;
};

// DBCC SHRINKDATABASE to `percent` free space; `fraction` (0..1) of the way
// when it was cut short.
ShrinkOutcome shrink(Database& db, long long percent, double fraction);

} // namespace sqlstandin::rules
