#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sqlstandin/Faults.h"
#include "sqlstandin/Fixture.h"

namespace sqlstandin {

// The server's data and settings, shared by all connections. Version, logins
// and switches are fixed at start; tables and faults change under a lock.
class Catalogue {
public:
    explicit Catalogue(Fixture fixture);

    const ServerVersion& version() const { return version_; }
    const std::string& serverName() const { return serverName_; }
    const std::array<std::uint8_t, 5>& collation() const { return collation_; }
    bool continueAfterError() const { return continueAfterError_; }
    std::optional<Login> login(const std::string& name) const;

    // The database's own spelling, nullopt when there is none by that name.
    std::optional<std::string> databaseName(const std::string& name) const;
    std::optional<std::string> databaseNameById(long long id) const;
    int databaseId(const std::string& name) const; // master 1 ... msdb 4, others from 5

    std::optional<Table> table(const std::string& db, const std::string& table) const;
    bool truncate(const std::string& db, const std::string& table); // false: no such table

    Faults faults() const;
    void setFaults(const Faults& faults);

private:
    const ServerVersion version_;
    const std::string serverName_;
    const std::array<std::uint8_t, 5> collation_;
    const bool continueAfterError_;
    const std::vector<Login> logins_;

    mutable std::mutex mutex_;
    std::vector<Database> databases_;
    std::vector<int> databaseIds_; // parallel to databases_
    Faults faults_;
};

} // namespace sqlstandin
