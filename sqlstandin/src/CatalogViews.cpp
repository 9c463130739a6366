#include "CatalogViews.h"

#include <algorithm>
#include <cstdio>

#include "text/AsciiCase.h"
#include "DatabaseRules.h"
#include "Messages.h"

namespace sqlstandin {

namespace {

// nvarchar(60) and sysname, as the catalog declares them.
constexpr std::uint16_t kDescChars = 60;
constexpr std::uint16_t kSysnameChars = 128;
// Growth of a new file, in 8-KB pages (64 MB).
constexpr int kGrowthPages = 8192;

Relation databases(const Catalogue& catalogue) {
    Relation r;
    r.columns = {
        {"name", ColumnType::NVarChar, kSysnameChars},
        {"database_id", ColumnType::Int, 0},
        {"recovery_model", ColumnType::TinyInt, 0},
        {"recovery_model_desc", ColumnType::NVarChar, kDescChars},
        {"log_reuse_wait", ColumnType::TinyInt, 0},
        {"log_reuse_wait_desc", ColumnType::NVarChar, kDescChars},
    };
    for (const auto& [id, db] : catalogue.databases()) {
        r.rows.push_back({db.name, std::to_string(id),
                          std::to_string(rules::recoveryModelNumber(db.recoveryModel).value_or(0)),
                          db.recoveryModel,
                          std::to_string(rules::logReuseWaitNumber(db.logReuseWait).value_or(0)),
                          db.logReuseWait});
    }
    return r;
}

Relation databaseFiles(const Catalogue& catalogue, const std::string& name) {
    Relation r;
    r.columns = {
        {"file_id", ColumnType::Int, 0},  {"name", ColumnType::NVarChar, kSysnameChars},
        {"type", ColumnType::TinyInt, 0}, {"type_desc", ColumnType::NVarChar, kDescChars},
        {"size", ColumnType::Int, 0},     {"max_size", ColumnType::Int, 0},
        {"growth", ColumnType::Int, 0},
    };
    const auto db = catalogue.database(name);
    if (!db)
        return r;
    for (std::size_t i = 0; i < db->files.size(); ++i) {
        const auto& file = db->files[i];
        const bool log = file.type == DatabaseFile::Type::Log;
        r.rows.push_back({std::to_string(i + 1), file.name, log ? "1" : "0", log ? "LOG" : "ROWS",
                          std::to_string(file.sizePages), "-1", std::to_string(kGrowthPages)});
    }
    return r;
}

std::string percentText(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", percent);
    return text;
}

Relation requests(const Catalogue& catalogue) {
    Relation r;
    r.columns = {
        {"session_id", ColumnType::SmallInt, 0},         {"command", ColumnType::NVarChar, 32},
        {"percent_complete", ColumnType::Real, 0},       {"status", ColumnType::NVarChar, 30},
        {"wait_type", ColumnType::NVarChar, kDescChars},
    };
    for (const auto& request : catalogue.requests()) {
        r.rows.push_back({std::to_string(request.sessionId), request.command,
                          percentText(request.percentComplete), request.status, std::nullopt});
    }
    return r;
}

} // namespace

bool isCatalogView(const std::string& view) {
    const auto name = text::asciiLower(view);
    return name == "databases" || name == "database_files" || name == "dm_exec_requests";
}

std::optional<Relation> readCatalogView(const std::string& view, const std::string& database,
                                        StatementContext& ctx) {
    const auto name = text::asciiLower(view);
    if (name == "databases")
        return databases(ctx.catalogue);
    if (name == "database_files")
        return databaseFiles(ctx.catalogue, database);
    if (!ctx.session.viewServerState) {
        ctx.error(messages::viewServerStateDenied());
        return std::nullopt;
    }
    return requests(ctx.catalogue);
}

} // namespace sqlstandin
