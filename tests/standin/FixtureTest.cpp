#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "TestSupport.h"
#include "sqlstandin/Fixture.h"

namespace {

using sqlstandin::Fixture;
using sqlstandin::FixtureError;

const std::vector<std::string> kDraftTables = {"bl_idxdrf",   "bl_buydrf",  "bl_saledrf",
                                               "bl_sfkmxdrf", "bl_snmxdrf", "bl_swtdrf",
                                               "bl_pdddrf",   "bl_whiodrf", "bl_acctcrsdrf"};

TEST(Fixture, SampleIsA2005EraServerWithTheRegisteredDatabases) {
    const auto fixture = standin_test::loadFixture("sample.json");
    EXPECT_EQ(fixture.version.major, 9);
    EXPECT_EQ(fixture.version.text(), "9.0.5000");
    const auto* sa = fixture.findLogin("sa");
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa->password, "Standin#2026");
    EXPECT_TRUE(sa->privileged);

    const auto* master = fixture.findDatabase("master");
    ASSERT_NE(master, nullptr);
    const auto* ymzt = master->findTable("ymzt");
    ASSERT_NE(ymzt, nullptr);
    EXPECT_EQ(ymzt->columns, std::vector<std::string>{"dbname"});
    std::vector<std::string> names;
    for (const auto& row : ymzt->rows)
        names.push_back(row.at(0).value_or("<null>"));
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) {
        return n.size() > 2 && n.front() <= ' ' && n.back() <= ' ';
    })) << "a name with blanks around it";
    EXPECT_LT(std::set<std::string>(names.begin(), names.end()).size(), names.size())
        << "a duplicate";
    EXPECT_NE(fixture.findDatabase("账套2024"), nullptr) << "a database with a Chinese name";

    for (const auto& db : fixture.databases) {
        if (db.name == "master")
            continue;
        SCOPED_TRACE(db.name);
        for (const auto& table : kDraftTables) {
            const auto* t = db.findTable(table);
            ASSERT_NE(t, nullptr) << table;
            EXPECT_FALSE(t->rows.empty()) << table;
        }
    }
}

TEST(Fixture, EveryShippedFixtureLoads) {
    struct Case {
        const char* file;
        int major;
        bool continueAfterError;
        bool hasYmzt;
    };
    const std::vector<Case> cases = {
        {"sample.json", 9, false, true},       {"current.json", 15, false, true},
        {"empty-ymzt.json", 9, false, true},   {"no-ymzt.json", 9, false, false},
        {"unprivileged.json", 9, false, true}, {"continue-after-error.json", 15, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto fixture = standin_test::loadFixture(c.file);
        EXPECT_EQ(fixture.version.major, c.major);
        EXPECT_EQ(fixture.continueAfterError, c.continueAfterError);
        EXPECT_EQ(fixture.findDatabase("master")->findTable("ymzt") != nullptr, c.hasYmzt);
    }
    const auto unprivileged = standin_test::loadFixture("unprivileged.json");
    ASSERT_NE(unprivileged.findLogin("clerk"), nullptr);
    EXPECT_FALSE(unprivileged.findLogin("clerk")->privileged);
    EXPECT_TRUE(standin_test::loadFixture("empty-ymzt.json")
                    .findDatabase("master")
                    ->findTable("ymzt")
                    ->rows.empty());
}

TEST(Fixture, ReadsEveryKeyOfTheSchema) {
    const auto fixture = Fixture::fromJson(R"({
        "version": "15.0.2000.5", "serverName": "S1", "collation": "Latin1_General_CI_AS",
        "switches": {"continueAfterError": true},
        "faults": {"refuseLogins": true, "dropAfterLogin": true, "dropMidResult": true, "responseDelayMs": 250,
                   "silentAfterPrelogin": true},
        "logins": [{"name": "u", "password": "p", "privileged": false, "defaultDatabase": "d"}],
        "databases": [{"name": "d", "tables": [{"name": "t", "columns": ["a", "b"], "rows": [["x", null]]}]}]
    })");
    EXPECT_EQ(fixture.version.text(), "15.0.2000");
    EXPECT_EQ(fixture.serverName, "S1");
    EXPECT_EQ(fixture.collation, "Latin1_General_CI_AS");
    EXPECT_TRUE(fixture.continueAfterError);
    EXPECT_EQ(fixture.faults,
              (sqlstandin::Faults{true, true, true, std::chrono::milliseconds(250), true}));
    ASSERT_EQ(fixture.logins.size(), 1u);
    EXPECT_FALSE(fixture.logins[0].privileged);
    EXPECT_EQ(fixture.logins[0].defaultDatabase, "d");
    const auto* table = fixture.findDatabase("D")->findTable("T");
    ASSERT_NE(table, nullptr) << "names compare case-insensitively";
    ASSERT_EQ(table->rows.size(), 1u);
    EXPECT_EQ(table->rows[0][0], "x");
    EXPECT_EQ(table->rows[0][1], std::nullopt);
}

TEST(Fixture, SaysWhatIsWrongWithABadFixture) {
    const std::string logins = R"("logins": [{"name": "sa", "password": "p"}])";
    const std::string dbs = R"("databases": [{"name": "master"}])";
    struct Case {
        const char* name;
        std::string json;
        std::string mentions;
    };
    const std::vector<Case> cases = {
        {"not JSON", "{", "not valid JSON"},
        {"not an object", "[]", "expected an object"},
        {"no version", "{" + logins + "," + dbs + "}", "\"version\" is missing"},
        {"bad version", R"({"version": "nine", )" + logins + "," + dbs + "}", "version"},
        {"version with two parts", R"({"version": "9.0", )" + logins + "," + dbs + "}", "version"},
        {"misspelt key", R"({"version": "9.0.1", "lgins": [], )" + logins + "," + dbs + "}",
         "unknown key \"lgins\""},
        {"unknown collation",
         R"({"version": "9.0.1", "collation": "Klingon_CI", )" + logins + "," + dbs + "}",
         "collation"},
        {"login without password",
         R"({"version": "9.0.1", "logins": [{"name": "sa"}], )" + dbs + "}",
         "\"password\" is missing"},
        {"duplicate login",
         R"({"version": "9.0.1", "logins": [{"name": "sa", "password": "a"}, {"name": "SA", "password": "b"}], )" +
             dbs + "}",
         "appears twice"},
        {"duplicate database",
         R"({"version": "9.0.1", )" + logins + R"(, "databases": [{"name": "a"}, {"name": "A"}]})",
         "appears twice"},
        {"row of the wrong width",
         R"({"version": "9.0.1", )" + logins +
             R"(, "databases": [{"name": "a", "tables": [{"name": "t", "columns": ["x"], "rows": [["1", "2"]]}]}]})",
         "rows[0]"},
        {"number as a value",
         R"({"version": "9.0.1", )" + logins +
             R"(, "databases": [{"name": "a", "tables": [{"name": "t", "columns": ["x"], "rows": [[1]]}]}]})",
         "strings or null"},
        {"table without columns",
         R"({"version": "9.0.1", )" + logins +
             R"(, "databases": [{"name": "a", "tables": [{"name": "t", "columns": []}]}]})",
         "at least one column"},
        {"negative delay",
         R"({"version": "9.0.1", "faults": {"responseDelayMs": -5}, )" + logins + "," + dbs + "}",
         "responseDelayMs"},
        {"switch of the wrong type",
         R"({"version": "9.0.1", "switches": {"continueAfterError": "yes"}, )" + logins + "," +
             dbs + "}",
         "continueAfterError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Fixture::fromJson(c.json);
            ADD_FAILURE() << "accepted";
        } catch (const FixtureError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

TEST(Fixture, AMissingFileNamesThePath) {
    try {
        Fixture::fromFile("/nonexistent/fixture.json");
        FAIL() << "accepted";
    } catch (const FixtureError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/fixture.json"), std::string::npos);
    }
}

} // namespace
