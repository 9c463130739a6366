#pragma once

#include <optional>
#include <string>

#include "SqlParser.h"
#include "StatementContext.h"

namespace sqlstandin {

struct ScalarValue {
    ResultColumn column; // named by the item's alias; empty without one, as on a server
    std::optional<std::string> value;
};

// The value of a select item or condition value that does not come from a
// table: literals, @@variables and the built-in functions. nullopt after the
// error has been sent.
std::optional<ScalarValue> evaluateScalar(const SelectItem& item, StatementContext& ctx);

// SUM(...), the one aggregate served.
bool isAggregate(const SelectItem& item);
// The column a plain column or a CAST of one reads, nullptr for anything else.
const SelectItem* columnOf(const SelectItem& item);
// The type a CAST names (SelectItem::value of a Cast).
ColumnType castType(const std::string& name);

} // namespace sqlstandin
