#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sqlstandin/Fixture.h"

// master, tempdb, model and msdb: every server has them, with ids 1 to 4.
namespace sqlstandin::system_databases {

// Ids from here on are the user databases'.
inline constexpr int kFirstUserDatabaseId = 5;

// 1 to 4 for a system database's name, nullopt for any other.
std::optional<int> idOf(const std::string& name);
// The recovery model a server gives a database of this name: SIMPLE for
// master, tempdb and msdb; FULL for model and the user databases.
std::string defaultRecoveryModel(const std::string& name);
// The databases with the system ones a fixture lacks added after them,
// each with its own file names (tempdev and templog...).
std::vector<Database> withMissingAdded(std::vector<Database> databases);

} // namespace sqlstandin::system_databases
