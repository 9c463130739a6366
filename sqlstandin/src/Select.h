#pragma once

#include <optional>
#include <string>

#include "SqlParser.h"
#include "StatementContext.h"

namespace sqlstandin {

// SELECT items [FROM table-or-catalog-view [WHERE column = value AND ...]],
// with SUM(column) as the one aggregate.
StatementResult runSelect(const SelectStatement& s, StatementContext& ctx);

// The database a [db.][dbo.]object name points into; nullopt when there is
// none or the schema is not dbo, the only one stored tables live in.
std::optional<std::string> databaseOf(const ObjectName& name, const StatementContext& ctx);

} // namespace sqlstandin
