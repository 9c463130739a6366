#include "CatalogViews.h"

#include <algorithm>
#include <cstdio>

#include "DatabaseRules.h"
#include "Messages.h"
#include "text/AsciiCase.h"

namespace sqlstandin {

namespace {

// nvarchar(60) and sysname, as the catalog declares them.
constexpr std::uint16_t kDescChars = 60;
constexpr std::uint16_t kSysnameChars = 128;
constexpr std::uint16_t kPathChars = 500;
// numeric(25,0), as log sequence numbers are shown.
constexpr std::uint8_t kLsnPrecision = 25;
// Growth of a new file, in 8-KB pages (64 MB).
constexpr int kGrowthPages = 8192;
// Log shipping keeps backup files three days unless told otherwise (minutes).
constexpr int kBackupRetentionMinutes = 4320;
// The versions that brought a column to sys.databases.
constexpr int kFirstMajorWithCdc = 10;
constexpr int kFirstMajorWithReplicas = 11;
// sys.database_mirroring of a principal whose mirror is in step.
constexpr const char* kMirroringSynchronized = "4";
constexpr const char* kMirroringPrincipal = "1";

// A made-up but stable uniqueidentifier for one thing of one database: the
// kind's own first groups, the database id last.
std::string guidFor(const char* kind, int databaseId) {
    char text[40];
    std::snprintf(text, sizeof text, "%s-%012X", kind, static_cast<unsigned>(databaseId));
    return text;
}

std::string bit(bool value) {
    return value ? "1" : "0";
}

// A log backup's LSN in the numeric form servers show: virtual log file,
// block and slot run together.
std::string lastLogBackupLsn(int databaseId) {
    return std::to_string(30 + databaseId) + "000000" + "1234" + "00001";
}

// A column of a catalog view, with the version it came in.
struct VersionedColumn {
    ResultColumn column;
    int since = 9;
};

Relation databases(const Catalogue& catalogue) {
    const std::vector<VersionedColumn> all = {
        {{"name", ColumnType::NVarChar, kSysnameChars}},
        {{"database_id", ColumnType::Int, 0}},
        {{"recovery_model", ColumnType::TinyInt, 0}},
        {{"recovery_model_desc", ColumnType::NVarChar, kDescChars}},
        {{"log_reuse_wait", ColumnType::TinyInt, 0}},
        {{"log_reuse_wait_desc", ColumnType::NVarChar, kDescChars}},
        {{"is_published", ColumnType::Bit, 0}},
        {{"is_merge_published", ColumnType::Bit, 0}},
        {{"is_distributor", ColumnType::Bit, 0}},
        {{"is_cdc_enabled", ColumnType::Bit, 0}, kFirstMajorWithCdc},
        {{"replica_id", ColumnType::UniqueIdentifier, 0}, kFirstMajorWithReplicas},
    };
    const int major = catalogue.version().major;
    Relation r;
    std::vector<bool> kept;
    for (const auto& c : all) {
        kept.push_back(major >= c.since);
        if (kept.back())
            r.columns.push_back(c.column);
    }
    for (const auto& [id, db] : catalogue.databases()) {
        const ResultRow row = {
            db.name,
            std::to_string(id),
            std::to_string(rules::recoveryModelNumber(db.recoveryModel).value_or(0)),
            db.recoveryModel,
            std::to_string(rules::logReuseWaitNumber(db.logReuseWait).value_or(0)),
            db.logReuseWait,
            bit(db.published),
            bit(false),
            bit(false),
            bit(db.cdc),
            db.availabilityGroup ? std::optional(guidFor("5D3A1F0B-7C2E-4A19-B6D4", id))
                                 : std::nullopt,
        };
        ResultRow out;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (kept[c])
                out.push_back(row[c]);
        }
        r.rows.push_back(std::move(out));
    }
    return r;
}

Relation recoveryStatus(const Catalogue& catalogue) {
    Relation r;
    r.columns = {
        {"database_id", ColumnType::Int, 0},
        {"database_guid", ColumnType::UniqueIdentifier, 0},
        {"family_guid", ColumnType::UniqueIdentifier, 0},
        {"last_log_backup_lsn", ColumnType::Numeric, 0, kLsnPrecision},
    };
    for (const auto& [id, db] : catalogue.databases()) {
        const auto guid = guidFor("D0C1E2F3-A4B5-4C6D-8E7F", id);
        r.rows.push_back(
            {std::to_string(id), guid, guid,
             rules::hasLogBackupChain(db) ? std::optional(lastLogBackupLsn(id)) : std::nullopt});
    }
    return r;
}

Relation mirroring(const Catalogue& catalogue) {
    Relation r;
    r.columns = {
        {"database_id", ColumnType::Int, 0},
        {"mirroring_guid", ColumnType::UniqueIdentifier, 0},
        {"mirroring_state", ColumnType::TinyInt, 0},
        {"mirroring_state_desc", ColumnType::NVarChar, kDescChars},
        {"mirroring_role", ColumnType::TinyInt, 0},
        {"mirroring_role_desc", ColumnType::NVarChar, kDescChars},
    };
    for (const auto& [id, db] : catalogue.databases()) {
        if (!db.mirroring) {
            r.rows.push_back({std::to_string(id), std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt});
            continue;
        }
        r.rows.push_back({std::to_string(id), guidFor("4E1B7F2A-93C5-4D8E-A1F0", id),
                          kMirroringSynchronized, "SYNCHRONIZED", kMirroringPrincipal,
                          "PRINCIPAL"});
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

Relation logShippingPrimaries(const Catalogue& catalogue) {
    Relation r;
    r.columns = {
        {"primary_id", ColumnType::UniqueIdentifier, 0},
        {"primary_database", ColumnType::NVarChar, kSysnameChars},
        {"backup_directory", ColumnType::NVarChar, kPathChars},
        {"backup_share", ColumnType::NVarChar, kPathChars},
        {"backup_retention_period", ColumnType::Int, 0},
        {"last_backup_file", ColumnType::NVarChar, kPathChars},
    };
    for (const auto& [id, db] : catalogue.databases()) {
        if (!db.logShipping)
            continue;
        r.rows.push_back({guidFor("7B3E9A10-2C4D-4E5F-8A6B", id), db.name,
                          "D:\\logship\\" + db.name,
                          "\\\\" + catalogue.serverName() + "\\logship\\" + db.name,
                          std::to_string(kBackupRetentionMinutes), std::nullopt});
    }
    return r;
}

} // namespace

bool isCatalogView(const std::string& view) {
    const auto name = text::asciiLower(view);
    return name == "databases" || name == "database_files" || name == "dm_exec_requests" ||
           name == "database_recovery_status" || name == "database_mirroring";
}

std::optional<Relation> readCatalogView(const std::string& view, const std::string& database,
                                        StatementContext& ctx) {
    const auto name = text::asciiLower(view);
    if (name == "databases")
        return databases(ctx.catalogue);
    if (name == "database_files")
        return databaseFiles(ctx.catalogue, database);
    if (name == "database_recovery_status")
        return recoveryStatus(ctx.catalogue);
    if (name == "database_mirroring")
        return mirroring(ctx.catalogue);
    if (!ctx.session.viewServerState) {
        ctx.error(messages::viewServerStateDenied());
        return std::nullopt;
    }
    return requests(ctx.catalogue);
}

bool isMsdbTable(const std::string& database, const std::string& table) {
    return sameName(database, "msdb") && sameName(table, "log_shipping_primary_databases");
}

std::optional<Relation> readMsdbTable(const std::string& table, StatementContext& ctx) {
    if (!ctx.session.readsMsdb) {
        ctx.error(messages::selectPermissionDenied(text::asciiLower(table), "msdb", "dbo"));
        // A permission error ends its statement only; the batch goes on.
        ctx.result.batchGoesOn = true;
        return std::nullopt;
    }
    return logShippingPrimaries(ctx.catalogue);
}

} // namespace sqlstandin
