// The log shrink's state query as each server version answers it: the
// sys.databases columns each version has, the log backup chain, mirroring,
// log shipping, msdb's permission and the system databases.

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "ExecutorHarness.h"
#include "StateQuery.h"

namespace {

using namespace sqlstandin;
using standin_test::BatchRun;
using standin_test::sessionFor;
using standin_test::stateQuery;
using Cell = std::optional<std::string>;
using Rows = std::vector<std::vector<Cell>>;

constexpr Cell null = std::nullopt;

bool isGuid(const Cell& cell) {
    static const std::regex guid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    return cell && std::regex_match(*cell, guid);
}

bool isLsn(const Cell& cell) {
    static const std::regex lsn("[1-9][0-9]{0,24}");
    return cell && std::regex_match(*cell, lsn);
}

BatchRun run(const Fixture& fixture, const std::string& sql, Session session) {
    Catalogue catalogue(fixture);
    standin_test::FakeWaiter waiter;
    return standin_test::runBatch(sql, catalogue, session, waiter);
}

Fixture ofVersion(int major, const std::function<void(Database&)>& change) {
    auto fixture = standin_test::baseFixtureOfVersion(major);
    change(*fixture.findDatabase("ERP2024"));
    return fixture;
}

TEST(StateQuery, EachVersionAnswersWithTheColumnsItHas) {
    struct Case {
        const char* name;
        int major;
        std::function<void(Database&)> change;
        bool published, cdc, replica, chain, mirrored, logShipped;
    };
    const auto none = [](Database&) {};
    const std::vector<Case> cases = {
        {"FULL with a log backup chain", 16, none, false, false, false, true, false, false},
        {"every flag set",
         16,
         [](Database& db) {
             db.published = true;
             db.cdc = true;
             db.availabilityGroup = true;
             db.mirroring = true;
             db.logShipping = true;
         },
         true, true, true, true, true, true},
        {"SIMPLE has no chain", 16, [](Database& db) { db.recoveryModel = "SIMPLE"; }, false,
         false, false, false, false, false},
        {"FULL without a log backup yet", 11, [](Database& db) { db.lastLogBackup = false; },
         false, false, false, false, false, false},
        {"BULK_LOGGED with a chain, on 2012", 11,
         [](Database& db) { db.recoveryModel = "BULK_LOGGED"; }, false, false, false, true, false,
         false},
        {"2008 has no replica_id", 10,
         [](Database& db) {
             db.availabilityGroup = true;
             db.cdc = true;
         },
         false, true, false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fixture = ofVersion(c.major, c.change);
        const auto r = run(fixture, stateQuery(c.major), sessionFor("sa", true, "ERP2024", 53));
        EXPECT_TRUE(r.messages.empty()) << r.messages.at(0).text;
        const auto sets = r.resultSets();
        ASSERT_EQ(sets.size(), 6u);
        const std::string model = fixture.findDatabase("ERP2024")->recoveryModel;

        ASSERT_EQ(sets[0].size(), 1u);
        const auto& state = sets[0][0];
        std::vector<Cell> expected = {model.empty() ? "FULL" : model, "NOTHING", "5",
                                      c.published ? "1" : "0", c.cdc ? "1" : "0"};
        if (c.major >= 11)
            expected.push_back(state.at(5));
        expected.insert(expected.end(), {"53", "STANDIN", "3"});
        EXPECT_EQ(state, expected);
        if (c.major >= 11) {
            EXPECT_EQ(isGuid(state[5]), c.replica) << state[5].value_or("NULL");
            EXPECT_EQ(state[5].has_value(), c.replica);
        }

        ASSERT_EQ(sets[1].size(), 1u);
        EXPECT_EQ(isLsn(sets[1][0][0]), c.chain) << sets[1][0][0].value_or("NULL");
        EXPECT_EQ(sets[1][0][0].has_value(), c.chain);
        ASSERT_EQ(sets[2].size(), 1u);
        EXPECT_EQ(isGuid(sets[2][0][0]), c.mirrored) << sets[2][0][0].value_or("NULL");
        EXPECT_EQ(sets[2][0][0].has_value(), c.mirrored);

        EXPECT_EQ(sets[3], (Rows{{"25600"}}));
        EXPECT_EQ(sets[4], (Rows{{"131072"}}));
        EXPECT_EQ(sets[5], c.logShipped ? Rows{{"ERP2024"}} : Rows{});
    }
}

TEST(StateQuery, GuidsAndLsnsDifferBetweenDatabasesAndStayPut) {
    auto fixture = baseFixture();
    for (auto& db : fixture.databases) {
        db.availabilityGroup = true;
        db.mirroring = true;
    }
    Catalogue catalogue(fixture);
    standin_test::FakeWaiter waiter;
    const auto read = [&](const std::string& database) {
        auto session = sessionFor("sa", true, database);
        const auto sets = standin_test::runBatch(stateQuery(16), catalogue, session, waiter)
                              .resultSets();
        return std::vector<Cell>{sets.at(0).at(0).at(5), sets.at(1).at(0).at(0),
                                 sets.at(2).at(0).at(0)};
    };
    const auto erp = read("ERP2024");
    const auto shop = read("Shop]Data");
    EXPECT_EQ(read("ERP2024"), erp) << "the same values on a second reading";
    for (std::size_t i = 0; i < erp.size(); ++i) {
        ASSERT_TRUE(erp[i] && shop[i]);
        EXPECT_NE(*erp[i], *shop[i]) << "column " << i;
    }
}

TEST(StateQuery, OlderServersLackTheNewerColumns) {
    struct Case {
        int major;
        std::string sql;
        std::vector<int> numbers;
        std::vector<std::string> texts;
    };
    const std::string cdc = "Invalid column name 'is_cdc_enabled'.";
    const std::string replica = "Invalid column name 'replica_id'.";
    const std::vector<Case> cases = {
        {9, "SELECT is_cdc_enabled FROM sys.databases", {207}, {cdc}},
        {9, stateQuery(11), {207, 207}, {cdc, replica}},
        {10, "SELECT name, replica_id FROM sys.databases WHERE database_id = DB_ID()", {207},
         {replica}},
        {8, "SELECT last_log_backup_lsn FROM sys.database_recovery_status", {208},
         {"Invalid object name 'sys.database_recovery_status'."}},
        {8, "SELECT mirroring_guid FROM sys.database_mirroring", {208},
         {"Invalid object name 'sys.database_mirroring'."}},
        {8, "SELECT primary_database FROM msdb.dbo.log_shipping_primary_databases", {208},
         {"Invalid object name 'msdb.dbo.log_shipping_primary_databases'."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ": " + c.sql.substr(0, 60));
        const auto r = run(standin_test::baseFixtureOfVersion(c.major), c.sql,
                           sessionFor("sa", true, "ERP2024"));
        EXPECT_EQ(r.numbers(), c.numbers);
        for (std::size_t i = 0; i < c.texts.size() && i < r.messages.size(); ++i) {
            EXPECT_EQ(r.messages[i].text, c.texts[i]);
            EXPECT_EQ(r.messages[i].severity, 16);
        }
        EXPECT_TRUE(r.resultSets().empty());
    }
    // What 9.x does have of the replication flags.
    const auto flags =
        run(standin_test::baseFixtureOfVersion(9),
            "SELECT is_published, is_merge_published, is_distributor FROM sys.databases WHERE "
            "database_id = DB_ID()",
            sessionFor("sa", true, "ERP2024"));
    EXPECT_TRUE(flags.messages.empty());
    EXPECT_EQ(flags.resultSets(), (std::vector<Rows>{{{"0", "0", "0"}}}));
    const auto older = run(standin_test::baseFixtureOfVersion(9), stateQuery(9),
                           sessionFor("sa", true, "ERP2024", 60));
    EXPECT_EQ(older.resultSets(), (std::vector<Rows>{{{"FULL", "NOTHING", "60"}}, {{"25600"}},
                                                     {{"131072"}}}));
}

TEST(StateQuery, ALoginThatMayNotReadMsdbGets229AndTheBatchGoesOn) {
    const std::string denied = "The SELECT permission was denied on the object "
                               "'log_shipping_primary_databases', database 'msdb', schema 'dbo'.";
    for (const bool continueAfterError : {false, true}) {
        SCOPED_TRACE(continueAfterError ? "continueAfterError" : "the batch ends at an error");
        auto fixture = baseFixture();
        fixture.continueAfterError = continueAfterError;
        fixture.findDatabase("ERP2024")->logShipping = true;
        auto clerk = sessionFor("clerk", false, "ERP2024");
        const auto r = run(fixture, stateQuery(16) + ";\r\nSELECT DB_NAME() AS here", clerk);
        ASSERT_EQ(r.numbers(), std::vector<int>{229});
        EXPECT_EQ(r.messages[0].severity, 14);
        EXPECT_EQ(r.messages[0].state, 5);
        EXPECT_EQ(r.messages[0].line, 6);
        EXPECT_EQ(r.messages[0].text, denied);
        const auto sets = r.resultSets();
        ASSERT_EQ(sets.size(), 6u) << "five before it and one after";
        EXPECT_EQ(sets[4], (Rows{{"131072"}}));
        EXPECT_EQ(sets[5], (Rows{{"ERP2024"}}));
        ASSERT_EQ(r.dones.size(), 7u);
        EXPECT_EQ(r.dones[5].status, done::kMore | done::kError);
        EXPECT_EQ(r.dones[6].status, done::kFinal | done::kCount);

        clerk.readsMsdb = true;
        const auto allowed = run(fixture, stateQuery(16), clerk);
        EXPECT_TRUE(allowed.messages.empty());
        EXPECT_EQ(allowed.resultSets().at(5), (Rows{{"ERP2024"}}));
    }
}

TEST(StateQuery, TheSystemDatabasesAreAlwaysThere) {
    const Rows system = {{"master", "1", "SIMPLE"},
                         {"tempdb", "2", "SIMPLE"},
                         {"model", "3", "FULL"},
                         {"msdb", "4", "SIMPLE"}};
    const std::string sql =
        "SELECT name, database_id, recovery_model_desc FROM sys.databases";
    {
        SCOPED_TRACE("the base fixture names master only");
        const auto rows = run(baseFixture(), sql, sessionFor("sa", true)).resultSets().at(0);
        ASSERT_EQ(rows.size(), 7u);
        EXPECT_EQ(Rows(rows.begin(), rows.begin() + 4), system);
        EXPECT_EQ(Rows(rows.begin() + 4, rows.end()),
                  (Rows{{"ERP2024", "5", "FULL"}, {"账套2024", "6", "FULL"}, {"Shop]Data", "7", "FULL"}}));
    }
    {
        SCOPED_TRACE("a fixture's own msdb between user databases, and no master");
        auto fixture = baseFixture();
        fixture.databases.erase(fixture.databases.begin());
        Database msdb;
        msdb.name = "MSDB";
        msdb.recoveryModel = "FULL";
        fixture.databases.insert(fixture.databases.begin() + 1, msdb);
        Catalogue catalogue(fixture);
        standin_test::FakeWaiter waiter;
        auto session = sessionFor("sa", true, "ERP2024");
        const auto rows = standin_test::runBatch(sql, catalogue, session, waiter).resultSets();
        EXPECT_EQ(rows.at(0).at(3), (std::vector<Cell>{"MSDB", "4", "FULL"}));
        EXPECT_EQ(rows.at(0).at(0), (std::vector<Cell>{"master", "1", "SIMPLE"}));
        EXPECT_EQ(rows.at(0).at(5), (std::vector<Cell>{"账套2024", "6", "FULL"}))
            << "user databases keep their order and ids";
        EXPECT_EQ(catalogue.database("master")->files.size(), 2u) << "with files of its own";
    }
    const auto simple = run(baseFixture(), standin_test::kSimpleDatabasesQuery,
                            sessionFor("sa", true));
    EXPECT_EQ(simple.resultSets(), (std::vector<Rows>{{{"master", "STANDIN"},
                                                       {"tempdb", "STANDIN"},
                                                       {"msdb", "STANDIN"}}}));
    const auto names = run(baseFixture(),
                           "USE tempdb; SELECT DB_NAME(), DB_NAME(3), DB_ID(N'msdb'), "
                           "SERVERPROPERTY('EngineEdition')",
                           sessionFor("sa", true));
    EXPECT_EQ(names.numbers(), std::vector<int>{5701});
    EXPECT_EQ(names.resultSets(), (std::vector<Rows>{{{"tempdb", "model", "4", "3"}}}));
}

} // namespace
