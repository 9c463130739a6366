#include "Catalogue.h"

#include <algorithm>

#include "Collation.h"

namespace sqlstandin {

namespace {

constexpr std::array<const char*, 4> kSystemDatabases = {"master", "tempdb", "model", "msdb"};
constexpr int kFirstUserDatabaseId = 5;

std::vector<int> assignIds(const std::vector<Database>& databases) {
    std::vector<int> ids;
    int next = kFirstUserDatabaseId;
    for (const auto& db : databases) {
        const auto system = std::find_if(kSystemDatabases.begin(), kSystemDatabases.end(),
                                         [&](const char* name) { return sameName(db.name, name); });
        ids.push_back(system != kSystemDatabases.end()
                          ? static_cast<int>(system - kSystemDatabases.begin()) + 1
                          : next++);
    }
    return ids;
}

} // namespace

Catalogue::Catalogue(Fixture fixture)
    : version_(fixture.version), serverName_(fixture.serverName),
      collation_(collationBytes(fixture.collation)
                     .value_or(*collationBytes("SQL_Latin1_General_CP1_CI_AS"))),
      continueAfterError_(fixture.continueAfterError), logins_(fixture.logins),
      databases_(std::move(fixture.databases)), databaseIds_(assignIds(databases_)),
      faults_(fixture.faults) {}

std::optional<Login> Catalogue::login(const std::string& name) const {
    for (const auto& login : logins_) {
        if (sameName(login.name, name))
            return login;
    }
    return std::nullopt;
}

std::optional<std::string> Catalogue::databaseName(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& db : databases_) {
        if (sameName(db.name, name))
            return db.name;
    }
    return std::nullopt;
}

std::optional<std::string> Catalogue::databaseNameById(long long id) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < databases_.size(); ++i) {
        if (databaseIds_[i] == id)
            return databases_[i].name;
    }
    return std::nullopt;
}

int Catalogue::databaseId(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < databases_.size(); ++i) {
        if (sameName(databases_[i].name, name))
            return databaseIds_[i];
    }
    return 0;
}

std::optional<Table> Catalogue::table(const std::string& db, const std::string& table) const {
    std::lock_guard lock(mutex_);
    for (const auto& database : databases_) {
        if (!sameName(database.name, db))
            continue;
        if (const auto* found = database.findTable(table))
            return *found;
    }
    return std::nullopt;
}

bool Catalogue::truncate(const std::string& db, const std::string& table) {
    std::lock_guard lock(mutex_);
    for (auto& database : databases_) {
        if (!sameName(database.name, db))
            continue;
        if (auto* found = database.findTable(table)) {
            found->rows.clear();
            return true;
        }
    }
    return false;
}

Faults Catalogue::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

void Catalogue::setFaults(const Faults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

} // namespace sqlstandin
