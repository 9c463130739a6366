#pragma once

// What a stand-in holds now, asked over a connection of the test's own
// (the program's database layer, as the Windows e2e tests use it).

#include "Standin.h"

#include <string>

namespace program {

// The recovery model of `database` on `server`, as sys.databases gives it.
std::string recoveryModel(const Standin& server, const std::string& database);
// How many rows a table of `database` holds.
std::size_t rowCount(const Standin& server, const std::string& database, const std::string& table);

} // namespace program
