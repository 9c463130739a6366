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

// sys.databases, sys.database_files and sys.dm_exec_requests, which servers
// from 9.x on have. `view` is the name after "sys."; `database` the one the
// name points into (for sys.database_files).
bool isCatalogView(const std::string& view);
// nullopt after the error has been sent (a login without VIEW SERVER STATE).
std::optional<Relation> readCatalogView(const std::string& view, const std::string& database,
                                        StatementContext& ctx);

} // namespace sqlstandin
