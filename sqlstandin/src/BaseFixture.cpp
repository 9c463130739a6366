#include "sqlstandin/BaseFixture.h"

namespace sqlstandin {

namespace {

// Each draft table holds one bill, so a purge visibly empties it.
std::vector<Table> draftTables() {
    std::vector<Table> tables;
    int number = 1;
    for (const char* name : {"bl_idxdrf", "bl_buydrf", "bl_saledrf", "bl_sfkmxdrf", "bl_snmxdrf",
                             "bl_swtdrf", "bl_pdddrf", "bl_whiodrf", "bl_acctcrsdrf"}) {
        const std::string bill = "A-0" + std::to_string(number++) + "01";
        tables.push_back({name, {"billno", "memo"}, {{bill, std::string("草稿")}}});
    }
    return tables;
}

Database userDatabase(const std::string& name) {
    Database db;
    db.name = name;
    db.tables = draftTables();
    db.recoveryModel = "FULL";
    return db;
}

} // namespace

Fixture baseFixture() {
    Fixture f;
    f.version = ServerVersion::parse("16.0.1000");
    f.serverName = "STANDIN";
    f.collation = "Chinese_PRC_CI_AS";
    f.logins = {
        {"sa", "Standin#2026", true, "master"},
        {"clerk", "Clerk#2026", false, "master", false},
    };

    Database master;
    master.name = "master";
    master.recoveryModel = "SIMPLE";
    // The registry as the business application keeps it: blanks, a tab, an
    // empty name, a NULL and a bracket that needs doubling.
    master.tables = {{"ymzt",
                      {"dbname"},
                      {{std::string("  ERP2024 ")},
                       {std::string("账套2024")},
                       {std::string("\tERP2024")},
                       {std::string("")},
                       {std::nullopt},
                       {std::string("Shop]Data")}}}};

    auto erp = userDatabase("ERP2024");
    erp.files = {{"ERP2024", DatabaseFile::Type::Data, 25600, 12800},
                 {"ERP2024_log", DatabaseFile::Type::Log, 131072, 1024}};

    f.databases = {master, erp, userDatabase("账套2024"), userDatabase("Shop]Data")};
    return f;
}

} // namespace sqlstandin
