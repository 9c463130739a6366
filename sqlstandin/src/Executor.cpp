#include "Executor.h"

#include <algorithm>
#include <optional>

#include "Messages.h"
#include "SqlParser.h"
#include "Utf.h"

namespace sqlstandin {

namespace {

// Plain nvarchar columns are declared this wide unless a value needs more.
constexpr std::uint16_t kDefaultColumnChars = 128;
constexpr std::uint16_t kWidestColumnChars = 4000;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

// 'hh:mm', 'hh:mm:ss' or 'hh:mm:ss.mmm', below 24 hours.
std::optional<std::chrono::milliseconds> parseDelay(const std::string& text) {
    std::vector<std::string> parts{""};
    std::string fraction;
    bool inFraction = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            (inFraction ? fraction : parts.back()) += c;
        } else if (c == ':' && !inFraction) {
            parts.emplace_back();
        } else if (c == '.' && !inFraction && parts.size() == 3) {
            inFraction = true;
        } else {
            return std::nullopt;
        }
    }
    if (parts.size() < 2 || parts.size() > 3 || fraction.size() > 3 ||
        (inFraction && fraction.empty())) {
        return std::nullopt;
    }
    std::vector<long> values;
    for (const auto& part : parts) {
        if (part.empty() || part.size() > 2)
            return std::nullopt;
        values.push_back(std::stol(part));
    }
    values.resize(3, 0);
    if (values[0] > 23 || values[1] > 59 || values[2] > 59)
        return std::nullopt;
    while (fraction.size() < 3)
        fraction += '0';
    return std::chrono::hours(values[0]) + std::chrono::minutes(values[1]) +
           std::chrono::seconds(values[2]) + std::chrono::milliseconds(std::stol(fraction));
}

std::uint16_t columnWidth(const std::vector<ResultRow>& rows, std::size_t column) {
    std::size_t widest = 0;
    for (const auto& row : rows) {
        if (column < row.size() && row[column])
            widest = std::max(widest, toUtf16Length(*row[column]));
    }
    return widest <= kDefaultColumnChars ? kDefaultColumnChars : kWidestColumnChars;
}

struct StatementResult {
    bool failed = false; // raised an error of severity 11 or more
    bool interrupted = false;
    std::uint16_t command = command::kNone;
    std::optional<std::uint64_t> rowCount;
};

class StatementRunner {
public:
    StatementRunner(Session& session, Catalogue& catalogue, TokenWriter& out, Interruptible& waiter,
                    int line)
        : session_(session), catalogue_(catalogue), out_(out), waiter_(waiter), line_(line) {}

    StatementResult operator()(const UseStatement& s) {
        const auto name = catalogue_.databaseName(s.database);
        if (!name)
            return fail(messages::databaseDoesNotExist(s.database, catalogue_.version().major));
        const std::string old = session_.database;
        session_.database = *name;
        out_.envChange(EnvChange::Database, *name, old);
        info(messages::changedDatabase(*name, false));
        return result_;
    }

    StatementResult operator()(const SelectStatement& s) {
        if (s.from)
            return selectFromTable(s);
        std::vector<ResultColumn> columns;
        ResultRow row;
        for (const auto& item : s.items) {
            auto value = evaluate(item);
            if (!value)
                return result_;
            columns.push_back(value->first);
            row.push_back(value->second);
        }
        sendRows(columns, {row});
        return result_;
    }

    StatementResult operator()(const BackupLogStatement& s) {
        // Current servers refuse the log-discarding options outright.
        if (catalogue_.version().major >= 10) {
            std::string refused;
            for (const auto& option : s.options) {
                const auto name = lower(option);
                if (name != "no_log" && name != "truncate_only")
                    continue;
                refused += (refused.empty() ? "" : ", ") + name;
            }
            return fail(messages::optionsNotSupported(refused));
        }
        const auto name = catalogue_.databaseName(s.database);
        if (!name) {
            error(messages::databaseDoesNotExist(s.database, catalogue_.version().major));
            return fail(messages::terminatingAbnormally("BACKUP LOG"));
        }
        if (!session_.privileged) {
            error(messages::permissionDenied("BACKUP LOG", *name));
            return fail(messages::terminatingAbnormally("BACKUP LOG"));
        }
        return result_;
    }

    StatementResult operator()(const ShrinkDatabaseStatement& s) {
        std::optional<std::string> name;
        std::string asWritten = s.databaseName;
        if (s.databaseId) {
            asWritten = std::to_string(*s.databaseId);
            name = *s.databaseId == 0 ? std::optional(session_.database)
                                      : catalogue_.databaseNameById(*s.databaseId);
        } else {
            name = catalogue_.databaseName(s.databaseName);
        }
        if (!name)
            return fail(messages::dbccCouldNotFindDatabase(asWritten));
        if (!session_.privileged) {
            return fail(messages::dbccNoPermission(session_.loginName, "shrinkdatabase", *name));
        }
        const auto id = std::to_string(catalogue_.databaseId(*name));
        const std::vector<ResultColumn> columns = {
            {"DbId", ColumnType::SmallInt, 0},   {"FileId", ColumnType::Int, 0},
            {"CurrentSize", ColumnType::Int, 0}, {"MinimumSize", ColumnType::Int, 0},
            {"UsedPages", ColumnType::Int, 0},   {"EstimatedPages", ColumnType::Int, 0},
        };
        // One data file and one log file, already as small as they go.
        const std::vector<ResultRow> rows = {
            {id, "1", "280", "280", "272", "272"},
            {id, "2", "63", "63", "56", "56"},
        };
        out_.columnMetadata(columns, catalogue_.collation());
        for (const auto& row : rows)
            out_.row(columns, row);
        if (!s.noInfoMessages)
            info(messages::dbccCompleted());
        result_.rowCount = rows.size();
        return result_;
    }

    StatementResult operator()(const TruncateTableStatement& s) {
        const auto db = resolveDatabase(s.table);
        if (!db || !catalogue_.table(*db, s.table.object))
            return fail(messages::cannotFindObject(s.table.object));
        if (!session_.privileged)
            return fail(messages::cannotFindObjectOrNoPermission(s.table.object));
        catalogue_.truncate(*db, s.table.object);
        return result_;
    }

    StatementResult operator()(const WaitforDelayStatement& s) {
        const auto delay = parseDelay(s.delay);
        if (!delay)
            return fail(messages::waitforTimeSyntax(s.delay));
        result_.interrupted = !waiter_.waitFor(*delay);
        return result_;
    }

    StatementResult operator()(const SetStatement&) { return result_; }

private:
    void error(ServerMessage m) {
        m.line = line_;
        out_.error(m, catalogue_.serverName());
        result_.failed = true;
    }

    void info(ServerMessage m) {
        m.line = line_;
        out_.info(m, catalogue_.serverName());
    }

    StatementResult fail(ServerMessage m) {
        error(std::move(m));
        return result_;
    }

    // The database an object name points into, nullopt when there is none or
    // the schema is not dbo (the only one here).
    std::optional<std::string> resolveDatabase(const ObjectName& name) const {
        if (!name.schema.empty() && lower(name.schema) != "dbo")
            return std::nullopt;
        if (name.database.empty())
            return session_.database;
        return catalogue_.databaseName(name.database);
    }

    void sendRows(const std::vector<ResultColumn>& columns, const std::vector<ResultRow>& rows) {
        out_.columnMetadata(columns, catalogue_.collation());
        for (const auto& row : rows)
            out_.row(columns, row);
        result_.command = command::kSelect;
        result_.rowCount = rows.size();
    }

    // A select-list item that does not come from a table.
    std::optional<std::pair<ResultColumn, std::optional<std::string>>>
    evaluate(const SelectItem& item) {
        ResultColumn column{item.alias, ColumnType::NVarChar, kDefaultColumnChars};
        const auto name = lower(item.value);
        switch (item.kind) {
        case SelectItem::Kind::Number:
            column.type = ColumnType::Int;
            return std::pair{column, std::optional(item.value)};
        case SelectItem::Kind::String:
            // As wide as the literal, within what a plain nvarchar column can be.
            column.maxChars = static_cast<std::uint16_t>(
                std::clamp<std::size_t>(toUtf16Length(item.value), 1, kWidestColumnChars));
            return std::pair{column, std::optional(item.value)};
        case SelectItem::Kind::Variable:
            if (name == "@@version") {
                column.maxChars = 300;
                return std::pair{column,
                                 std::optional("Microsoft SQL Server " +
                                               catalogue_.version().text() + " (stand-in)")};
            }
            if (name == "@@spid") {
                column.type = ColumnType::SmallInt;
                return std::pair{column, std::optional(std::to_string(session_.spid))};
            }
            if (name == "@@trancount") {
                column.type = ColumnType::Int;
                return std::pair{column, std::optional<std::string>("0")};
            }
            if (name == "@@servername")
                return std::pair{column, std::optional(catalogue_.serverName())};
            if (name == "@@language")
                return std::pair{column, std::optional(session_.language)};
            error(messages::mustDeclareVariable(item.value));
            return std::nullopt;
        case SelectItem::Kind::Function:
            if (name == "db_name")
                return std::pair{column, std::optional(session_.database)};
            if (name == "suser_sname" || name == "suser_name" || name == "user_name") {
                return std::pair{column, std::optional(session_.loginName)};
            }
            error(messages::notBuiltInFunction(item.value));
            return std::nullopt;
        case SelectItem::Kind::Column:
            error(messages::invalidColumnName(item.value));
            return std::nullopt;
        case SelectItem::Kind::Star:
            error(messages::mustSpecifyTable());
            return std::nullopt;
        }
        return std::nullopt;
    }

    StatementResult selectFromTable(const SelectStatement& s) {
        const auto db = resolveDatabase(*s.from);
        const auto table = db ? catalogue_.table(*db, s.from->object) : std::nullopt;
        if (!table)
            return fail(messages::invalidObjectName(s.from->display()));

        // Each item maps to a table column, or to a value that is the same in every row.
        struct Source {
            std::optional<std::size_t> column;
            std::optional<std::string> constant;
        };
        std::vector<ResultColumn> columns;
        std::vector<Source> sources;
        bool missing = false;
        for (const auto& item : s.items) {
            if (item.kind == SelectItem::Kind::Star) {
                for (std::size_t c = 0; c < table->columns.size(); ++c) {
                    columns.push_back({table->columns[c], ColumnType::NVarChar, 0});
                    sources.push_back({c, std::nullopt});
                }
            } else if (item.kind == SelectItem::Kind::Column) {
                const auto it =
                    std::find_if(table->columns.begin(), table->columns.end(),
                                 [&](const std::string& c) { return sameName(c, item.value); });
                if (it == table->columns.end()) {
                    error(messages::invalidColumnName(item.value)); // every missing column is named
                    missing = true;
                    continue;
                }
                columns.push_back({item.alias.empty() ? *it : item.alias, ColumnType::NVarChar, 0});
                sources.push_back(
                    {static_cast<std::size_t>(it - table->columns.begin()), std::nullopt});
            } else {
                auto value = evaluate(item);
                if (!value)
                    return result_;
                columns.push_back(value->first);
                sources.push_back({std::nullopt, value->second});
            }
        }
        if (missing)
            return result_;

        std::vector<ResultRow> rows;
        for (const auto& stored : table->rows) {
            ResultRow row;
            for (const auto& source : sources)
                row.push_back(source.column ? stored[*source.column] : source.constant);
            rows.push_back(std::move(row));
        }
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (sources[c].column)
                columns[c].maxChars = columnWidth(rows, c);
        }
        sendRows(columns, rows);
        return result_;
    }

    Session& session_;
    Catalogue& catalogue_;
    TokenWriter& out_;
    Interruptible& waiter_;
    int line_;
    StatementResult result_;
};

} // namespace

BatchOutcome runBatch(std::string_view sql, Session& session, Catalogue& catalogue,
                      TokenWriter& out, Interruptible& waiter) {
    auto parsed = parseBatch(sql);
    if (auto* message = std::get_if<ServerMessage>(&parsed)) {
        out.error(*message, catalogue.serverName());
        out.done(done::kError, command::kNone, 0);
        return {};
    }
    const auto& statements = std::get<std::vector<Statement>>(parsed);
    if (statements.empty()) {
        out.done(done::kFinal, command::kNone, 0);
        return {};
    }
    for (std::size_t i = 0; i < statements.size(); ++i) {
        StatementRunner runner(session, catalogue, out, waiter, statements[i].line);
        const auto result = std::visit(runner, statements[i].body);
        if (result.interrupted) {
            out.done(done::kAttention, command::kNone, 0);
            return {true};
        }
        const bool last =
            i + 1 == statements.size() || (result.failed && !catalogue.continueAfterError());
        std::uint16_t status = last ? done::kFinal : done::kMore;
        if (result.failed)
            status |= done::kError;
        if (result.rowCount)
            status |= done::kCount;
        out.done(status, result.command, result.rowCount.value_or(0));
        if (last)
            break;
    }
    return {};
}

} // namespace sqlstandin
