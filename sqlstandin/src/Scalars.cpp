#include "Scalars.h"

#include <algorithm>

#include "text/AsciiCase.h"
#include "Conversions.h"
#include "Messages.h"
#include "Utf.h"

namespace sqlstandin {

namespace {

constexpr std::uint16_t kSysnameChars = 128;

bool isWholeNumber(const std::string& text) {
    const auto digits = text.find_first_not_of('-');
    return digits != std::string::npos && digits <= 1 && text.size() - digits <= 9 &&
           text.find_first_not_of("0123456789", digits) == std::string::npos;
}

class Evaluator {
public:
    Evaluator(const SelectItem& item, StatementContext& ctx)
        : item_(item), ctx_(ctx), column_{messages::sysname(item.alias), ColumnType::NVarChar, kSysnameChars} {}

    std::optional<ScalarValue> run() {
        const auto name = text::asciiLower(item_.value);
        switch (item_.kind) {
        case SelectItem::Kind::Number:
            column_.type = isWholeNumber(item_.value) ? ColumnType::Int : ColumnType::Real;
            return value(item_.value);
        case SelectItem::Kind::String: {
            // A literal too long for an nvarchar(n) is an nvarchar(max), as on a server.
            const std::size_t length = toUtf16Length(item_.value);
            if (length > kMaxNVarCharChars)
                column_.type = ColumnType::NVarCharMax;
            else
                column_.maxChars = static_cast<std::uint16_t>(std::max<std::size_t>(1, length));
            return value(item_.value);
        }
        case SelectItem::Kind::Variable:
            return variable(name);
        case SelectItem::Kind::Function:
            return function(name);
        case SelectItem::Kind::Cast:
            return cast();
        case SelectItem::Kind::Column:
            ctx_.error(messages::invalidColumnName(item_.value));
            return std::nullopt;
        case SelectItem::Kind::Star:
            ctx_.error(messages::mustSpecifyTable());
            return std::nullopt;
        }
        return std::nullopt;
    }

private:
    std::optional<ScalarValue> value(std::optional<std::string> v) {
        return ScalarValue{column_, std::move(v)};
    }

    std::optional<ScalarValue> variable(const std::string& name) {
        const auto& catalogue = ctx_.catalogue;
        if (name == "@@version") {
            column_.maxChars = 300;
            return value("Microsoft SQL Server " + catalogue.version().text() + " (stand-in)");
        }
        if (name == "@@spid") {
            column_.type = ColumnType::SmallInt;
            return value(std::to_string(ctx_.session.spid));
        }
        if (name == "@@trancount") {
            column_.type = ColumnType::Int;
            return value("0");
        }
        if (name == "@@servername")
            return value(catalogue.serverName());
        if (name == "@@language")
            return value(ctx_.session.language);
        ctx_.error(messages::mustDeclareVariable(item_.value));
        return std::nullopt;
    }

    std::optional<ScalarValue> cast() {
        const auto inner = evaluateScalar(item_.arguments.at(0), ctx_);
        if (!inner)
            return std::nullopt;
        column_ = {column_.name, castType(item_.value), 0};
        auto converted = conversions::convert(inner->value, inner->column.type, column_.type);
        if (auto* message = std::get_if<ServerMessage>(&converted)) {
            ctx_.error(*message);
            return std::nullopt;
        }
        return value(std::get<conversions::Value>(std::move(converted)));
    }

    // The arguments' values, nullopt after an error; `least`..`most` of them.
    std::optional<std::vector<std::optional<std::string>>> arguments(const std::string& name,
                                                                     int least, int most) {
        const int count = static_cast<int>(item_.arguments.size());
        if (count < least || count > most) {
            ctx_.error(least == most ? messages::wrongArgumentCount(name, least)
                                     : messages::wrongArgumentRange(name, least, most));
            return std::nullopt;
        }
        std::vector<std::optional<std::string>> values;
        for (const auto& argument : item_.arguments) {
            auto evaluated = evaluateScalar(argument, ctx_);
            if (!evaluated)
                return std::nullopt;
            values.push_back(std::move(evaluated->value));
        }
        return values;
    }

    std::optional<ScalarValue> function(const std::string& name) {
        const auto& catalogue = ctx_.catalogue;
        if (name == "sum") {
            ctx_.error(messages::invalidColumnName(
                item_.arguments.empty() ? std::string() : item_.arguments[0].value));
            return std::nullopt;
        }
        if (name == "db_name") {
            const auto args = arguments(name, 0, 1);
            if (!args)
                return std::nullopt;
            if (args->empty())
                return value(ctx_.session.database);
            const auto& id = args->front();
            return value(id && isWholeNumber(*id) ? catalogue.databaseNameById(std::stoll(*id))
                                                  : std::nullopt);
        }
        if (name == "db_id") {
            const auto args = arguments(name, 0, 1);
            if (!args)
                return std::nullopt;
            column_.type = ColumnType::Int;
            const std::string db =
                args->empty() ? ctx_.session.database : args->front().value_or(std::string());
            const int id = catalogue.databaseId(db);
            return value(id > 0 ? std::optional(std::to_string(id)) : std::nullopt);
        }
        if (name == "serverproperty") {
            const auto args = arguments(name, 1, 1);
            if (!args)
                return std::nullopt;
            const auto property = text::asciiLower(args->front().value_or(std::string()));
            // A server answers NULL for a property it does not know.
            if (property == "productversion")
                return value(catalogue.version().text() + ".0");
            if (property == "servername")
                return value(catalogue.serverName());
            if (property == "engineedition") {
                column_.type = ColumnType::Int;
                return value(std::to_string(catalogue.engineEdition()));
            }
            return value(std::nullopt);
        }
        if (name == "suser_sname" || name == "suser_name" || name == "user_name") {
            if (!arguments(name, 0, 0))
                return std::nullopt;
            return value(ctx_.session.loginName);
        }
        ctx_.error(messages::notBuiltInFunction(item_.value));
        return std::nullopt;
    }

    const SelectItem& item_;
    StatementContext& ctx_;
    ResultColumn column_;
};

} // namespace

std::optional<ScalarValue> evaluateScalar(const SelectItem& item, StatementContext& ctx) {
    return Evaluator(item, ctx).run();
}

bool isAggregate(const SelectItem& item) {
    return item.kind == SelectItem::Kind::Function && text::asciiLower(item.value) == "sum";
}

const SelectItem* columnOf(const SelectItem& item) {
    if (item.kind == SelectItem::Kind::Column)
        return &item;
    if (item.kind == SelectItem::Kind::Cast && !item.arguments.empty())
        return columnOf(item.arguments[0]);
    return nullptr;
}

ColumnType castType(const std::string& name) {
    if (name == "bigint")
        return ColumnType::BigInt;
    if (name == "smallint")
        return ColumnType::SmallInt;
    if (name == "tinyint")
        return ColumnType::TinyInt;
    return ColumnType::Int;
}

} // namespace sqlstandin
