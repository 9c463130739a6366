#include "DatabaseRules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>

#include "SystemDatabases.h"
#include "text/AsciiCase.h"

namespace sqlstandin::rules {

namespace {

// A new database's files, in 8-KB pages.
constexpr long long kDefaultDataPages = 1024;
constexpr long long kDefaultDataUsed = 512;
constexpr long long kDefaultLogPages = 2048;
constexpr long long kDefaultLogUsed = 256;
// No shrink takes a file below this.
constexpr long long kSmallestFilePages = 64;
// What a truncation leaves of the log: the active part, about 2% of the file.
constexpr long long kLogRemainderPercent = 2;
constexpr long long kLogRemainderMin = 8;

constexpr std::array<std::pair<const char*, int>, 3> kRecoveryModels = {
    {{"FULL", 1}, {"BULK_LOGGED", 2}, {"SIMPLE", 3}}};

constexpr std::array<std::pair<const char*, int>, 14> kLogReuseWaits = {{
    {"NOTHING", 0},
    {"CHECKPOINT", 1},
    {"LOG_BACKUP", 2},
    {"ACTIVE_BACKUP_OR_RESTORE", 3},
    {"ACTIVE_TRANSACTION", 4},
    {"DATABASE_MIRRORING", 5},
    {"REPLICATION", 6},
    {"DATABASE_SNAPSHOT_CREATION", 7},
    {"LOG_SCAN", 8},
    {"AVAILABILITY_REPLICA", 9},
    {"OLDEST_PAGE", 13},
    {"OTHER_TRANSIENT", 14},
    {"XTP_CHECKPOINT", 16},
    {"SLOG_SCAN", 17},
}};

template <std::size_t N>
std::optional<int> lookUp(const std::array<std::pair<const char*, int>, N>& table,
                          const std::string& name) {
    for (const auto& [text, number] : table) {
        if (sameName(name, text))
            return number;
    }
    return std::nullopt;
}

// Something other than a checkpoint keeps the log's active part in place.
bool logHeld(const Database& db) {
    return db.logReuseWait != "NOTHING" && db.logReuseWait != "CHECKPOINT";
}

void truncateLog(Database& db) {
    for (auto& file : db.files) {
        if (file.type != DatabaseFile::Type::Log)
            continue;
        const long long remainder =
            std::max(kLogRemainderMin, (file.sizePages * kLogRemainderPercent + 99) / 100);
        file.usedPages = std::min(file.usedPages, remainder);
    }
    db.logReuseWait = "NOTHING";
}

} // namespace

bool hasLogBackupChain(const Database& db) {
    return db.recoveryModel != "SIMPLE" && db.lastLogBackup;
}

std::optional<int> recoveryModelNumber(const std::string& name) {
    return lookUp(kRecoveryModels, name);
}

std::optional<int> logReuseWaitNumber(const std::string& name) {
    return lookUp(kLogReuseWaits, name);
}

void check(const Database& db, const std::string& where) {
    if (!db.recoveryModel.empty() && !recoveryModelNumber(db.recoveryModel)) {
        throw FixtureError(where + ": recovery model \"" + db.recoveryModel +
                           "\" is not FULL, BULK_LOGGED or SIMPLE");
    }
    if (!logReuseWaitNumber(db.logReuseWait)) {
        throw FixtureError(where + ": \"" + db.logReuseWait +
                           "\" is not a log_reuse_wait_desc value");
    }
    if (!(db.shrinkSeconds >= 0) || db.shrinkSeconds > 24 * 3600)
        throw FixtureError(where + ": shrinkSeconds must be from 0 to a day");
    if (db.files.empty())
        return;
    std::set<std::string> names;
    bool data = false;
    bool log = false;
    for (const auto& file : db.files) {
        if (file.name.empty())
            throw FixtureError(where + ": a file has no name");
        if (!names.insert(text::asciiUpper(file.name)).second)
            throw FixtureError(where + ": file \"" + file.name + "\" appears twice");
        if (file.sizePages <= 0 || file.usedPages < 0 || file.usedPages > file.sizePages ||
            file.sizePages > 0x7FFFFFFF) {
            throw FixtureError(where + ": file \"" + file.name +
                               "\" needs 0 <= usedPages <= sizePages, sizePages above 0");
        }
        (file.type == DatabaseFile::Type::Log ? log : data) = true;
    }
    if (!data || !log)
        throw FixtureError(where + ": a database needs a data file and a log file");
}

Database withServerDefaults(Database db) {
    db.recoveryModel = db.recoveryModel.empty() ? system_databases::defaultRecoveryModel(db.name)
                                                : text::asciiUpper(db.recoveryModel);
    db.logReuseWait = text::asciiUpper(db.logReuseWait);
    if (db.files.empty()) {
        db.files = {
            {db.name, DatabaseFile::Type::Data, kDefaultDataPages, kDefaultDataUsed},
            {db.name + "_log", DatabaseFile::Type::Log, kDefaultLogPages, kDefaultLogUsed},
        };
    }
    return db;
}

void setRecoveryModel(Database& db, const std::string& model) {
    const bool wasSimple = db.recoveryModel == "SIMPLE";
    db.recoveryModel = text::asciiUpper(model);
    // Out of SIMPLE, the log backup chain waits for a full or differential backup.
    if (wasSimple && db.recoveryModel != "SIMPLE")
        db.lastLogBackup = false;
    // Without log backups nothing waits for one; the next checkpoint frees the log.
    if (db.recoveryModel == "SIMPLE" && db.logReuseWait == "LOG_BACKUP")
        db.logReuseWait = "CHECKPOINT";
}

void checkpoint(Database& db) {
    const bool chain = hasLogBackupChain(db);
    if (!chain && db.logReuseWait == "LOG_BACKUP")
        db.logReuseWait = "CHECKPOINT"; // nothing can wait for a log backup without a chain
    if (logHeld(db))
        return;
    if (!chain) {
        truncateLog(db);
    } else {
        db.logReuseWait = "LOG_BACKUP";
    }
}

void discardLog(Database& db) {
    if (logHeld(db) && db.logReuseWait != "LOG_BACKUP")
        return;
    truncateLog(db);
    // The log it threw away can never be backed up: the chain is broken.
    db.lastLogBackup = false;
}

ShrinkOutcome shrink(Database& db, long long percent, double fraction) {
    ShrinkOutcome outcome;
    if (percent >= 100)
        return outcome;
    percent = std::max(0LL, percent);
    fraction = std::clamp(fraction, 0.0, 1.0);
    for (std::size_t i = 0; i < db.files.size(); ++i) {
        auto& file = db.files[i];
        const int fileId = static_cast<int>(i) + 1;
        if (file.type == DatabaseFile::Type::Log && logHeld(db)) {
            if (!outcome.heldLogFile) {
                outcome.heldLogFile = fileId;
                outcome.heldLogName = file.name;
            }
            continue;
        }
        const long long target = std::max(
            kSmallestFilePages, (file.usedPages * 100 + (100 - percent) - 1) / (100 - percent));
        if (target >= file.sizePages)
            continue;
        const auto step = static_cast<long long>(
            std::floor(static_cast<double>(file.sizePages - target) * fraction));
        if (step <= 0)
            continue;
        file.sizePages -= step;
        outcome.shrunk.push_back(
            {fileId, file.sizePages, kSmallestFilePages, file.usedPages, target});
    }
    return outcome;
}

} // namespace sqlstandin::rules
