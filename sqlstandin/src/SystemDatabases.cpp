#include "SystemDatabases.h"

#include <algorithm>
#include <array>

namespace sqlstandin::system_databases {

namespace {

struct SystemDatabase {
    const char* name;
    const char* dataFile;
    const char* logFile;
    const char* recoveryModel;
};

// In id order, from 1; the file names a fresh installation has.
constexpr std::array<SystemDatabase, 4> kSystemDatabases = {{
    {"master", "master", "mastlog", "SIMPLE"},
    {"tempdb", "tempdev", "templog", "SIMPLE"},
    {"model", "modeldev", "modellog", "FULL"},
    {"msdb", "MSDBData", "MSDBLog", "SIMPLE"},
}};

// A small system database's files, in 8-KB pages.
constexpr long long kDataPages = 1024;
constexpr long long kDataUsed = 384;
constexpr long long kLogPages = 256;
constexpr long long kLogUsed = 48;

const SystemDatabase* find(const std::string& name) {
    const auto it = std::find_if(kSystemDatabases.begin(), kSystemDatabases.end(),
                                 [&](const SystemDatabase& s) { return sameName(s.name, name); });
    return it == kSystemDatabases.end() ? nullptr : &*it;
}

} // namespace

std::optional<int> idOf(const std::string& name) {
    const auto* system = find(name);
    if (!system)
        return std::nullopt;
    return static_cast<int>(system - kSystemDatabases.data()) + 1;
}

std::string defaultRecoveryModel(const std::string& name) {
    const auto* system = find(name);
    return system ? system->recoveryModel : "FULL";
}

std::vector<Database> withMissingAdded(std::vector<Database> databases) {
    for (const auto& system : kSystemDatabases) {
        const bool present = std::any_of(databases.begin(), databases.end(),
                                         [&](const Database& db) { return sameName(db.name, system.name); });
        if (present)
            continue;
        Database db;
        db.name = system.name;
        db.recoveryModel = system.recoveryModel;
        db.files = {{system.dataFile, DatabaseFile::Type::Data, kDataPages, kDataUsed},
                    {system.logFile, DatabaseFile::Type::Log, kLogPages, kLogUsed}};
        databases.push_back(std::move(db));
    }
    return databases;
}

} // namespace sqlstandin::system_databases
