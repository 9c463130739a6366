#include "Select.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "CatalogViews.h"
#include "Conversions.h"
#include "Messages.h"
#include "Scalars.h"
#include "Utf.h"

namespace sqlstandin {

namespace {

// Plain nvarchar columns are declared this wide unless a value needs more.
constexpr std::uint16_t kDefaultColumnChars = 128;
constexpr std::uint16_t kWidestColumnChars = 4000;
// The catalog views came with SQL Server 2005.
constexpr int kFirstMajorWithCatalogViews = 9;

std::uint16_t columnWidth(const std::vector<ResultRow>& rows, std::size_t column) {
    std::size_t widest = 0;
    for (const auto& row : rows) {
        if (column < row.size() && row[column])
            widest = std::max(widest, toUtf16Length(*row[column]));
    }
    if (widest > kMaxNVarCharChars)
        return 0; // nvarchar(max)
    return widest <= kDefaultColumnChars ? kDefaultColumnChars : kWidestColumnChars;
}

std::optional<double> toNumber(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    double value = 0;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Text compares as a *_CI_* collation does: ASCII case and trailing blanks
// do not count.
bool sameText(std::string a, std::string b) {
    a.erase(a.find_last_not_of(' ') + 1);
    b.erase(b.find_last_not_of(' ') + 1);
    return sameName(a, b);
}

// The types a CAST around a column converts to, innermost first.
std::vector<ColumnType> castsOf(const SelectItem& item) {
    std::vector<ColumnType> casts;
    for (const auto* at = &item; at->kind == SelectItem::Kind::Cast; at = &at->arguments.at(0))
        casts.push_back(castType(at->value));
    std::reverse(casts.begin(), casts.end());
    return casts;
}

class SelectRunner {
public:
    SelectRunner(const SelectStatement& s, StatementContext& ctx) : s_(s), ctx_(ctx) {}

    StatementResult run() {
        auto source = readSource();
        if (!source)
            return ctx_.result;
        relation_ = std::move(*source);
        // Every name that does not bind is reported, in the list and in WHERE.
        if (!bindItems() || !bindConditions() || missing_)
            return ctx_.result;
        std::vector<ResultRow> chosen;
        for (const auto& row : relation_.rows) {
            const auto keep = matches(row);
            if (!keep)
                return ctx_.result;
            if (*keep)
                chosen.push_back(row);
        }
        const bool aggregate = std::any_of(outputs_.begin(), outputs_.end(),
                                           [](const Output& o) { return o.kind == Output::Sum; });
        // An error while the values are worked out comes before any of them.
        std::vector<ResultRow> rows;
        if (aggregate) {
            if (!groupable())
                return ctx_.result;
            auto row = aggregateRow(chosen);
            if (!row)
                return ctx_.result;
            rows.push_back(std::move(*row));
        } else {
            for (const auto& row : chosen) {
                auto projected = project(row);
                if (!projected)
                    return ctx_.result;
                rows.push_back(std::move(*projected));
            }
        }
        std::vector<ResultColumn> columns;
        for (std::size_t c = 0; c < outputs_.size(); ++c) {
            columns.push_back(outputs_[c].column);
            if (columns[c].type == ColumnType::NVarChar && columns[c].maxChars == 0) {
                columns[c].maxChars = columnWidth(rows, c);
                if (columns[c].maxChars == 0)
                    columns[c].type = ColumnType::NVarCharMax;
            }
        }
        ctx_.sendRows(columns, rows);
        return ctx_.result;
    }

private:
    struct Output {
        enum Kind { Column, Constant, Sum } kind = Constant;
        std::size_t index = 0;         // into the relation's columns
        std::vector<ColumnType> casts; // what the column's value becomes, innermost first
        ResultColumn column;
        std::optional<std::string> constant;
    };

    struct BoundCondition {
        std::size_t index = 0;
        bool equal = true;
        ScalarValue value;
    };

    std::optional<Relation> readSource() {
        if (!s_.from)
            return Relation{{}, {ResultRow{}}}; // one row of nothing, for the constants
        const auto& from = *s_.from;
        if (sameName(from.schema, "sys")) {
            const auto db = from.database.empty() ? std::optional(ctx_.session.database)
                                                  : ctx_.catalogue.databaseName(from.database);
            if (!db || ctx_.catalogue.version().major < kFirstMajorWithCatalogViews ||
                !isCatalogView(from.object)) {
                ctx_.error(messages::invalidObjectName(from.display()));
                return std::nullopt;
            }
            return readCatalogView(from.object, *db, ctx_);
        }
        const auto db = databaseOf(from, ctx_);
        if (db && isMsdbTable(*db, from.object) &&
            ctx_.catalogue.version().major >= kFirstMajorWithCatalogViews)
            return readMsdbTable(from.object, ctx_);
        const auto table = db ? ctx_.catalogue.table(*db, from.object) : std::nullopt;
        if (!table) {
            ctx_.error(messages::invalidObjectName(from.display()));
            return std::nullopt;
        }
        Relation r;
        for (const auto& name : table->columns)
            r.columns.push_back({name, ColumnType::NVarChar, 0}); // width from the values sent
        r.rows = table->rows;
        return r;
    }

    std::optional<std::size_t> columnIndex(const std::string& name) const {
        const auto& columns = relation_.columns;
        const auto it = std::find_if(columns.begin(), columns.end(),
                                     [&](const ResultColumn& c) { return sameName(c.name, name); });
        if (it == columns.end())
            return std::nullopt;
        return static_cast<std::size_t>(it - columns.begin());
    }

    // The CASTs around a column that no value could pass are refused before
    // any row is read.
    bool castable(std::size_t index, const std::vector<ColumnType>& casts) {
        auto type = relation_.columns[index].type;
        for (const auto cast : casts) {
            if (auto refused = conversions::refusedCast(type, cast)) {
                ctx_.error(*refused);
                return false;
            }
            type = cast;
        }
        return true;
    }

    // A column the statement names; a missing one is reported and remembered.
    std::optional<std::size_t> bindColumn(const std::string& name) {
        const auto index = s_.from ? columnIndex(name) : std::nullopt;
        if (!index) {
            ctx_.error(messages::invalidColumnName(name));
            missing_ = true;
        }
        return index;
    }

    bool bindItems() {
        for (const auto& item : s_.items) {
            if (item.kind == SelectItem::Kind::Star) {
                if (!s_.from) {
                    ctx_.error(messages::mustSpecifyTable());
                    return false;
                }
                for (std::size_t c = 0; c < relation_.columns.size(); ++c)
                    outputs_.push_back({Output::Column, c, {}, relation_.columns[c], std::nullopt});
            } else if (isAggregate(item)) {
                if (!bindSum(item))
                    return false;
            } else if (const auto* name = columnOf(item)) {
                if (const auto index = bindColumn(name->value)) {
                    auto casts = castsOf(item);
                    if (!castable(*index, casts))
                        return false;
                    auto column = relation_.columns[*index];
                    if (!casts.empty())
                        column = {"", casts.back(), 0}; // an expression has no name of its own
                    if (!item.alias.empty())
                        column.name = item.alias;
                    column.name = messages::sysname(column.name);
                    outputs_.push_back({Output::Column, *index, std::move(casts), column, {}});
                }
            } else {
                auto value = evaluateScalar(item, ctx_);
                if (!value)
                    return false;
                outputs_.push_back({Output::Constant, 0, {}, value->column, value->value});
            }
        }
        return true;
    }

    bool bindSum(const SelectItem& item) {
        if (item.arguments.size() != 1) {
            ctx_.error(messages::wrongArgumentCount("sum", 1));
            return false;
        }
        const auto& argument = item.arguments[0];
        const auto* name = columnOf(argument);
        if (!name) {
            ctx_.error(messages::incorrectSyntaxNear(argument.value));
            return false;
        }
        const auto index = bindColumn(name->value);
        if (!index)
            return true; // reported; the other names are still checked
        auto casts = castsOf(argument);
        if (!castable(*index, casts))
            return false;
        const auto type = casts.empty() ? relation_.columns[*index].type : casts.back();
        if (!conversions::isSummable(type)) {
            ctx_.error(messages::invalidForSum(conversions::typeName(type)));
            return false;
        }
        auto column = conversions::sumColumn(type);
        column.name = messages::sysname(item.alias);
        outputs_.push_back({Output::Sum, *index, std::move(casts), column, {}});
        return true;
    }

    bool bindConditions() {
        for (const auto& condition : s_.where) {
            if (isAggregate(condition.value)) {
                ctx_.error(messages::aggregateInWhere());
                return false;
            }
            const auto index = bindColumn(condition.column);
            auto value = evaluateScalar(condition.value, ctx_);
            if (!value)
                return false;
            if (index)
                conditions_.push_back({*index, condition.equal, std::move(*value)});
        }
        return true;
    }

    // Whether the row passes every condition; nullopt after a conversion error.
    std::optional<bool> matches(const ResultRow& row) {
        for (const auto& condition : conditions_) {
            const auto& cell = row[condition.index];
            const auto& value = condition.value.value;
            if (!cell || !value)
                return false; // NULL is neither equal nor unequal to anything
            const auto cellType = relation_.columns[condition.index].type;
            const auto valueType = condition.value.column.type;
            bool equal = false;
            if (conversions::isNumeric(cellType) || conversions::isNumeric(valueType)) {
                const auto a = toNumber(*cell);
                const auto b = toNumber(*value);
                if (!a || !b) {
                    ctx_.error(!a ? messages::conversionFailed(*cell, conversions::typeName(valueType))
                                  : messages::conversionFailed(*value, conversions::typeName(cellType)));
                    return std::nullopt;
                }
                equal = *a == *b;
            } else {
                equal = sameText(*cell, *value);
            }
            if (equal != condition.equal)
                return false;
        }
        return true;
    }

    // Plain columns beside an aggregate need a GROUP BY, which is not served.
    bool groupable() {
        bool fine = true;
        for (const auto& output : outputs_) {
            if (output.kind != Output::Column)
                continue;
            ctx_.error(messages::notInAggregate(s_.from->object + "." +
                                                relation_.columns[output.index].name));
            fine = false;
        }
        return fine;
    }

    // The output's value in a row: the column's, through each CAST around
    // it; nullopt after a conversion error.
    std::optional<conversions::Value> valueOf(const Output& output, const ResultRow& row) {
        conversions::Value value = row[output.index];
        auto type = relation_.columns[output.index].type;
        for (const auto cast : output.casts) {
            auto converted = conversions::convert(value, type, cast);
            if (auto* message = std::get_if<ServerMessage>(&converted)) {
                ctx_.error(*message);
                return std::nullopt;
            }
            value = std::get<conversions::Value>(std::move(converted));
            type = cast;
        }
        return value;
    }

    std::optional<ResultRow> aggregateRow(const std::vector<ResultRow>& rows) {
        ResultRow out;
        for (const auto& output : outputs_) {
            if (output.kind == Output::Constant) {
                out.push_back(output.constant);
                continue;
            }
            const auto type =
                output.casts.empty() ? relation_.columns[output.index].type : output.casts.back();
            conversions::Sum sum(type);
            for (const auto& row : rows) {
                const auto value = valueOf(output, row);
                if (!value)
                    return std::nullopt;
                if (!sum.add(*value)) {
                    ctx_.error(sum.message());
                    return std::nullopt;
                }
            }
            out.push_back(sum.total());
        }
        return out;
    }

    std::optional<ResultRow> project(const ResultRow& row) {
        ResultRow out;
        for (const auto& output : outputs_) {
            if (output.kind == Output::Constant) {
                out.push_back(output.constant);
                continue;
            }
            auto value = valueOf(output, row);
            if (!value)
                return std::nullopt;
            out.push_back(std::move(*value));
        }
        return out;
    }

    const SelectStatement& s_;
    StatementContext& ctx_;
    Relation relation_;
    std::vector<Output> outputs_;
    std::vector<BoundCondition> conditions_;
    bool missing_ = false;
};

} // namespace

StatementResult runSelect(const SelectStatement& s, StatementContext& ctx) {
    return SelectRunner(s, ctx).run();
}

std::optional<std::string> databaseOf(const ObjectName& name, const StatementContext& ctx) {
    if (!name.schema.empty() && !sameName(name.schema, "dbo"))
        return std::nullopt;
    if (name.database.empty())
        return ctx.session.database;
    return ctx.catalogue.databaseName(name.database);
}

} // namespace sqlstandin
