#pragma once

// Servers for the end-to-end tests: a SQL Server stand-in in the test's own
// process, on a loopback port the OS picks, serving a small fixture built
// here so each test shows the data it relies on.

#include "sqlstandin/Fixture.h"
#include "sqlstandin/Server.h"

#include <string>
#include <vector>

namespace e2e {

inline const std::string password = "Standin#2026";

// The nine draft tables, each with one row.
inline std::vector<sqlstandin::Table> draftTables() {
    std::vector<sqlstandin::Table> tables;
    for (const char* name : {"bl_idxdrf", "bl_buydrf", "bl_saledrf", "bl_sfkmxdrf", "bl_snmxdrf", "bl_swtdrf",
                             "bl_pdddrf", "bl_whiodrf", "bl_acctcrsdrf"})
        tables.push_back({name, {"id"}, {{std::string("1")}}});
    return tables;
}

// version "9.0.5000" is a 2005-era server, which accepts NO_LOG; "15.0.2000"
// a current one, which refuses it.
inline sqlstandin::Fixture fixture(const std::string& version = "9.0.5000") {
    sqlstandin::Fixture f;
    const auto dot1 = version.find('.');
    const auto dot2 = version.find('.', dot1 + 1);
    f.version = {std::stoi(version.substr(0, dot1)), std::stoi(version.substr(dot1 + 1, dot2 - dot1 - 1)),
                 std::stoi(version.substr(dot2 + 1))};
    f.logins = {{"sa", password, true, "master"}, {"reader", "reader", false, "master"}};
    f.databases = {
        {"master",
         {{"ymzt",
           {"dbname"},
           {{std::string("  ERP2024 ")}, {std::string("财务数据")}, {std::string("\tERP2024")},
            {std::string("")}, {std::nullopt}, {std::string("a]b")}}}}},
        {"ERP2024", draftTables()},
        {"财务数据", draftTables()},
        {"a]b", draftTables()},
        // A database of its own list: after a batch has made it current, a
        // list read without the mend would come from here.
        {"other", {{"ymzt", {"dbname"}, {{std::string("from other")}}}}},
    };
    return f;
}

} // namespace e2e
