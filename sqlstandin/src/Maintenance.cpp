#include "Maintenance.h"

#include <algorithm>

#include "text/AsciiCase.h"
#include "DatabaseRules.h"
#include "Messages.h"

namespace sqlstandin {

namespace {

// What sys.dm_exec_requests calls a running shrink.
constexpr const char* kShrinkCommand = "DbccFilesCompact";
// SERVERPROPERTY('EngineEdition') of a managed instance, whose recovery
// model the service keeps.
constexpr int kManagedInstanceEdition = 8;

} // namespace

StatementResult runBackupLog(const BackupLogStatement& s, StatementContext& ctx) {
    auto& catalogue = ctx.catalogue;
    // Current servers refuse the log-discarding options outright.
    if (catalogue.version().major >= 10) {
        std::string refused;
        for (const auto& option : s.options) {
            const auto name = text::asciiLower(option);
            if (name != "no_log" && name != "truncate_only")
                continue;
            refused += (refused.empty() ? "" : ", ") + name;
        }
        return ctx.fail(messages::optionsNotSupported(refused));
    }
    const auto name = catalogue.databaseName(s.database);
    if (!name) {
        ctx.error(messages::databaseDoesNotExist(s.database, catalogue.version().major));
        return ctx.fail(messages::terminatingAbnormally("BACKUP LOG"));
    }
    if (!ctx.session.privileged) {
        ctx.error(messages::permissionDenied("BACKUP LOG", *name));
        return ctx.fail(messages::terminatingAbnormally("BACKUP LOG"));
    }
    catalogue.change(*name, rules::discardLog);
    return ctx.result;
}

StatementResult runShrinkDatabase(const ShrinkDatabaseStatement& s, StatementContext& ctx) {
    auto& catalogue = ctx.catalogue;
    std::optional<std::string> name;
    std::string asWritten = s.databaseName;
    if (s.databaseId) {
        asWritten = std::to_string(*s.databaseId);
        name = *s.databaseId == 0 ? std::optional(ctx.session.database)
                                  : catalogue.databaseNameById(*s.databaseId);
    } else {
        name = catalogue.databaseName(s.databaseName);
    }
    if (!name)
        return ctx.fail(messages::dbccCouldNotFindDatabase(asWritten));
    if (!ctx.session.privileged) {
        return ctx.fail(messages::dbccNoPermission(ctx.session.loginName, "shrinkdatabase", *name));
    }

    // A slow shrink shows its progress to other sessions and stops where an
    // attention finds it, the files shrunk that far.
    const double seconds = catalogue.database(*name)->shrinkSeconds;
    double fraction = 1;
    if (seconds > 0) {
        const std::chrono::duration<double> expected(seconds);
        catalogue.setRequest(ctx.session.spid, kShrinkCommand, "running", expected);
        const auto start = std::chrono::steady_clock::now();
        const bool finished =
            ctx.waiter.waitFor(std::chrono::ceil<std::chrono::milliseconds>(expected));
        if (!finished) {
            const std::chrono::duration<double> gone = std::chrono::steady_clock::now() - start;
            fraction = std::min(1.0, gone / expected);
            ctx.result.interrupted = true;
        }
    }
    rules::ShrinkOutcome outcome;
    catalogue.change(*name, [&](Database& db) {
        outcome = rules::shrink(db, s.targetPercent.value_or(0), fraction);
    });
    if (ctx.result.interrupted)
        return ctx.result;

    if (outcome.heldLogFile)
        ctx.info(messages::logFileInUse(*outcome.heldLogFile, outcome.heldLogName));
    const auto id = std::to_string(catalogue.databaseId(*name));
    const std::vector<ResultColumn> columns = {
        {"DbId", ColumnType::SmallInt, 0},   {"FileId", ColumnType::Int, 0},
        {"CurrentSize", ColumnType::Int, 0}, {"MinimumSize", ColumnType::Int, 0},
        {"UsedPages", ColumnType::Int, 0},   {"EstimatedPages", ColumnType::Int, 0},
    };
    std::vector<ResultRow> rows;
    for (const auto& file : outcome.shrunk) {
        rows.push_back({id, std::to_string(file.fileId), std::to_string(file.sizePages),
                        std::to_string(file.minimumPages), std::to_string(file.usedPages),
                        std::to_string(file.estimatedPages)});
    }
    ctx.out.columnMetadata(columns, catalogue.collation());
    for (const auto& row : rows)
        ctx.out.row(columns, row);
    if (!s.noInfoMessages)
        ctx.info(messages::dbccCompleted());
    ctx.result.rowCount = rows.size();
    return ctx.result;
}

StatementResult runAlterDatabase(const AlterDatabaseStatement& s, StatementContext& ctx) {
    auto& catalogue = ctx.catalogue;
    // Refused as a statement, whatever the database and whoever asks.
    if (catalogue.engineEdition() == kManagedInstanceEdition) {
        ctx.error(messages::alterDatabaseNotSupported());
        return ctx.fail(messages::alterDatabaseFailed());
    }
    const auto db = catalogue.database(s.database);
    // A missing database and a missing permission look the same to the caller.
    if (!db || !ctx.session.privileged) {
        ctx.error(messages::alterDatabaseNotPermitted(s.database));
        return ctx.fail(messages::alterDatabaseFailed());
    }
    if (db->availabilityGroup || db->mirroring) {
        ctx.error(messages::inMirroringOrAvailabilityGroup(db->name));
        return ctx.fail(messages::alterDatabaseFailed());
    }
    catalogue.change(db->name, [&](Database& d) { rules::setRecoveryModel(d, s.recoveryModel); });
    return ctx.result;
}

StatementResult runCheckpoint(const CheckpointStatement&, StatementContext& ctx) {
    const auto& db = ctx.session.database;
    if (!ctx.session.privileged)
        return ctx.fail(messages::permissionDenied("CHECKPOINT", db));
    ctx.catalogue.change(db, rules::checkpoint);
    return ctx.result;
}

} // namespace sqlstandin
