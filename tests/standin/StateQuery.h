#pragma once

// The statements the program's log shrink sends to read a database's state
// before and after, as each server version gets them.

#include <string>

namespace standin_test {

// One batch: sys.databases, the log backup chain, mirroring, the data and
// log sizes and log shipping on 11.x and later; without replica_id on 10.x;
// on 9.x the shorter query of the model, the wait and the sizes.
inline std::string stateQuery(int major) {
    if (major <= 9) {
        return "SELECT recovery_model_desc, log_reuse_wait_desc, @@SPID AS session_id FROM "
               "sys.databases WHERE database_id = DB_ID();\r\n"
               "SELECT SUM(CAST(size AS bigint)) AS pages FROM sys.database_files WHERE type = "
               "0;\r\n"
               "SELECT SUM(CAST(size AS bigint)) AS pages FROM sys.database_files WHERE type = 1";
    }
    return std::string("SELECT recovery_model_desc, log_reuse_wait_desc, database_id, "
                       "is_published, is_cdc_enabled, ") +
           (major >= 11 ? "replica_id, " : "") +
           "@@SPID AS session_id, @@SERVERNAME AS server_name, SERVERPROPERTY('EngineEdition') "
           "AS engine_edition FROM sys.databases WHERE database_id = DB_ID();\r\n"
           "SELECT last_log_backup_lsn FROM sys.database_recovery_status WHERE database_id = "
           "DB_ID();\r\n"
           "SELECT mirroring_guid FROM sys.database_mirroring WHERE database_id = DB_ID();\r\n"
           "SELECT SUM(CAST(size AS bigint)) AS pages FROM sys.database_files WHERE type = 0;\r\n"
           "SELECT SUM(CAST(size AS bigint)) AS pages FROM sys.database_files WHERE type = 1;\r\n"
           "SELECT primary_database FROM msdb.dbo.log_shipping_primary_databases WHERE "
           "primary_database = DB_NAME()";
}

// Which databases are in SIMPLE, read after connecting.
inline const std::string kSimpleDatabasesQuery =
    "SELECT name, @@SERVERNAME AS server_name FROM sys.databases WHERE recovery_model = 3";

} // namespace standin_test
