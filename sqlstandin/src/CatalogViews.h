#pragma once

#include <optional>
#include <string>
#include <vector>

#include "StatementContext.h"

namespace sqlstandin {

// Rows under typed columns: a stored table or a catalog view as a SELECT sees it.
struct Relation {
    std::vector<ResultColumn> columns;
    std::vector<ResultRow> rows;
};

// sys.databases, sys.database_files, sys.database_recovery_status,
// sys.database_mirroring and sys.dm_exec_requests, which servers from 9.x on
// have. `view` is the name after "sys."; `database` the one the name points
// into (for sys.database_files).
bool isCatalogView(const std::string& view);
// nullopt after the error has been sent (a login without VIEW SERVER STATE).
std::optional<Relation> readCatalogView(const std::string& view, const std::string& database,
                                        StatementContext& ctx);

// msdb's tables the stand-in keeps from the databases' state, on 9.x and
// later: dbo.log_shipping_primary_databases. `database` is the one the name
// points into.
bool isMsdbTable(const std::string& database, const std::string& table);
// nullopt after the error has been sent (a login that may not read msdb).
std::optional<Relation> readMsdbTable(const std::string& table, StatementContext& ctx);

} // namespace sqlstandin
