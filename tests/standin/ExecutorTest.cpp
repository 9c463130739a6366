#include <gtest/gtest.h>

#include "ExecutorHarness.h"

namespace {

using namespace sqlstandin;
using standin_test::BatchRun;
using standin_test::DoneToken;
using standin_test::MessageToken;
using standin_test::sessionFor;

class Executor : public ::testing::Test {
protected:
    BatchRun run(const std::string& sql, Catalogue& catalogue, Session& session) {
        return standin_test::runBatch(sql, catalogue, session, waiter);
    }

    BatchRun run(const std::string& sql) { return run(sql, catalogue, session); }

    static std::vector<int> numbers(const std::vector<MessageToken>& messages) {
        std::vector<int> out;
        for (const auto& m : messages)
            out.push_back(m.number);
        return out;
    }

    Catalogue catalogue{baseFixture()};
    Catalogue of2005{standin_test::baseFixtureOfVersion(9)}; // accepts NO_LOG
    Session session = sessionFor("sa", true);
    standin_test::FakeWaiter waiter;
};

TEST_F(Executor, UseChangesTheDatabaseAsTheServerReportsIt) {
    const auto r = run("USE [shop]]data]");
    ASSERT_EQ(r.tokens.size(), 3u);
    const auto& env = std::get<standin_test::EnvChangeToken>(r.tokens[0]);
    EXPECT_EQ(env.type, 1);
    EXPECT_EQ(env.newValue, "Shop]Data") << "the catalogue's own spelling";
    EXPECT_EQ(env.oldValue, "master");
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].number, 5701);
    EXPECT_EQ(r.messages[0].state, 1);
    EXPECT_EQ(r.messages[0].severity, 0);
    EXPECT_EQ(r.messages[0].text, "Changed database context to 'Shop]Data'.");
    EXPECT_EQ(r.dones.back().status, 0);
    EXPECT_EQ(session.database, "Shop]Data");
}

TEST_F(Executor, ACloudDatabaseRefusesUseOfAnotherDatabase) {
    auto fixture = baseFixture();
    fixture.engineEdition = 5;
    Catalogue cloud(fixture);
    auto here = sessionFor("sa", true, "ERP2024");
    struct Case {
        std::string sql;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"USE [master]", true},
        {"USE [nosuch]", true},
        {"USE [erp2024]", false}, // the database it is in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto r = run(c.sql + "\r\nSELECT SERVERPROPERTY('EngineEdition') AS edition", cloud,
                           here);
        EXPECT_EQ(here.database, "ERP2024");
        if (!c.refused) {
            EXPECT_EQ(numbers(r.messages), std::vector<int>{5701});
            EXPECT_EQ(r.resultSets(),
                      (std::vector<std::vector<std::vector<std::optional<std::string>>>>{{{"5"}}}));
            continue;
        }
        ASSERT_EQ(numbers(r.messages), std::vector<int>{40508});
        EXPECT_EQ(r.messages[0].severity, 16);
        EXPECT_EQ(r.messages[0].state, 1);
        EXPECT_EQ(r.messages[0].text,
                  "USE statement is not supported to switch between databases. Use a new "
                  "connection to connect to a different database.");
        EXPECT_TRUE(r.resultSets().empty()) << "the error ends the batch";
    }
    EXPECT_EQ(run("USE [master]").messages.at(0).number, 5701) << "any other edition switches";
}

TEST_F(Executor, ListQueryReturnsRowsInOrderUntrimmed) {
    const auto r = run("SELECT   dbname    From   ymzt");
    const auto& meta = std::get<standin_test::ColMetadataToken>(r.tokens.at(0));
    ASSERT_EQ(meta.columns.size(), 1u);
    EXPECT_EQ(meta.columns[0].name, "dbname");
    EXPECT_EQ(meta.columns[0].type, 0xE7);
    const auto rows = standin_test::rowsIn(r.tokens);
    EXPECT_EQ(
        rows,
        (std::vector<std::vector<std::optional<std::string>>>{
            {"  ERP2024 "}, {"账套2024"}, {"\tERP2024"}, {""}, {std::nullopt}, {"Shop]Data"}}));
    ASSERT_EQ(r.dones.size(), 1u);
    EXPECT_EQ(r.dones[0].status, done::kCount);
    EXPECT_EQ(r.dones[0].command, command::kSelect);
    EXPECT_EQ(r.dones[0].rowCount, 6u);
}

TEST_F(Executor, ErrorsCarrySqlServersNumbersSeveritiesAndTexts) {
    struct Case {
        const char* name;
        std::string sql;
        std::vector<int> numbers;
        std::string firstText;
        int firstState;
        int firstSeverity;
        bool on2005 = false;
    };
    const std::vector<Case> cases = {
        {"missing table",
         "SELECT dbname FROM nosuch",
         {208},
         "Invalid object name 'nosuch'.",
         1,
         16},
        {"missing table in another database",
         "SELECT x FROM ERP2024.dbo.nosuch",
         {208},
         "Invalid object name 'ERP2024.dbo.nosuch'.",
         1,
         16},
        {"other schema",
         "SELECT dbname FROM sales.ymzt",
         {208},
         "Invalid object name 'sales.ymzt'.",
         1,
         16},
        {"missing columns, each named",
         "SELECT a, dbname, b FROM ymzt",
         {207, 207},
         "Invalid column name 'a'.",
         1,
         16},
        {"unknown database",
         "USE nosuch",
         {911},
         "Database 'nosuch' does not exist. Make sure that the name is entered correctly.",
         1,
         16},
        {"unknown database (2005 wording)",
         "USE nosuch",
         {911},
         "Could not locate entry in sysdatabases for database 'nosuch'. No entry found with that "
         "name. Make sure that "
         "the name is entered correctly.",
         1,
         16,
         true},
        {"missing table to truncate",
         "TRUNCATE TABLE bl_nosuch",
         {4701},
         "Cannot find the object \"bl_nosuch\" because it does not exist or you do not have "
         "permissions.",
         1,
         16},
        {"backup of a missing database",
         "BACKUP LOG nosuch WITH NO_LOG",
         {911, 3013},
         "Could not locate entry in sysdatabases for database 'nosuch'. No entry found with that "
         "name. Make sure that "
         "the name is entered correctly.",
         1,
         16,
         true},
        {"shrink of a missing database",
         "DBCC SHRINKDATABASE(nosuch, 1)",
         {2520},
         "Could not find database 'nosuch'. The database either does not exist, or was dropped "
         "before a statement "
         "tried to use it. Verify if the database exists by querying the sys.databases catalog "
         "view.",
         11,
         16},
        {"bad WAITFOR time",
         "WAITFOR DELAY '25:00:00'",
         {148},
         "Incorrect time syntax in time string '25:00:00' used with WAITFOR.",
         1,
         15},
        {"syntax error", "SELEKT 1", {102}, "Incorrect syntax near 'SELEKT'.", 1, 15},
        {"undeclared variable",
         "SELECT @x",
         {137},
         "Must declare the scalar variable \"@x\".",
         2,
         15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.database = "master";
        const auto r = run(c.sql, c.on2005 ? of2005 : catalogue, session);
        EXPECT_EQ(numbers(r.messages), c.numbers);
        ASSERT_FALSE(r.messages.empty());
        EXPECT_TRUE(r.messages[0].error);
        EXPECT_EQ(r.messages[0].text, c.firstText);
        EXPECT_EQ(r.messages[0].state, c.firstState);
        EXPECT_EQ(r.messages[0].severity, c.firstSeverity);
        EXPECT_EQ(r.messages[0].server, "STANDIN");
        ASSERT_FALSE(r.dones.empty());
        EXPECT_TRUE(r.dones.back().status & done::kError);
        EXPECT_FALSE(r.dones.back().status & done::kMore);
    }
}

TEST_F(Executor, LogShrinkSucceedsOnA2005EraServer) {
    session.database = "账套2024";
    const auto r = run("BACKUP LOG [账套2024] WITH NO_LOG;\r\nDBCC SHRINKDATABASE([账套2024], 1)",
                       of2005, session);
    EXPECT_EQ(numbers(r.messages), std::vector<int>{2528});
    EXPECT_EQ(r.messages.at(0).severity, 10);
    EXPECT_EQ(r.messages.at(0).text, "DBCC execution completed. If DBCC printed error messages, "
                                     "contact your system administrator.");
    EXPECT_EQ(r.messages.at(0).line, 2);
    const auto& meta = std::get<standin_test::ColMetadataToken>(r.tokens.at(1));
    std::vector<std::string> names;
    for (const auto& c : meta.columns)
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"DbId", "FileId", "CurrentSize", "MinimumSize",
                                               "UsedPages", "EstimatedPages"}));
    const auto rows = standin_test::rowsIn(r.tokens);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "6") << "user databases count from 5 in fixture order";
    ASSERT_EQ(r.dones.size(), 2u);
    EXPECT_EQ(r.dones[0].status, done::kMore);
    EXPECT_EQ(r.dones[1].status, done::kCount);
    EXPECT_EQ(r.dones[1].rowCount, 2u);
}

TEST_F(Executor, CurrentServersRefuseNoLogAndEndTheBatch) {
    const auto r = run("BACKUP LOG [ERP2024] WITH NO_LOG;\r\nDBCC SHRINKDATABASE([ERP2024], 1)");
    ASSERT_EQ(numbers(r.messages), std::vector<int>{3032});
    EXPECT_EQ(r.messages[0].state, 2);
    EXPECT_EQ(r.messages[0].severity, 16);
    EXPECT_EQ(r.messages[0].text, "One or more of the options (no_log) are not supported for this "
                                  "statement. Review the documentation for "
                                  "supported options.");
    EXPECT_TRUE(standin_test::rowsIn(r.tokens).empty()) << "the shrink did not run";
    ASSERT_EQ(r.dones.size(), 1u);
    EXPECT_EQ(r.dones[0].status, done::kError);
}

TEST_F(Executor, TheSwitchRunsTheNextStatementAfterAnError) {
    auto goesOn = baseFixture();
    goesOn.continueAfterError = true;
    Catalogue current(goesOn);
    const auto r = run("BACKUP LOG [ERP2024] WITH NO_LOG;\r\nDBCC SHRINKDATABASE([ERP2024], 1)",
                       current, session);
    EXPECT_EQ(numbers(r.messages), (std::vector<int>{3032, 2528}));
    EXPECT_EQ(standin_test::rowsIn(r.tokens).size(), 2u);
    ASSERT_EQ(r.dones.size(), 2u);
    EXPECT_EQ(r.dones[0].status, done::kMore | done::kError);
    EXPECT_EQ(r.dones[1].status, done::kCount);
}

TEST_F(Executor, DraftPurgeEmptiesTheTablesUpToTheFirstFailure) {
    session.database = "ERP2024";
    const auto r =
        run("truncate table bl_idxdrf\r\ntruncate table bl_gone\r\ntruncate table bl_buydrf");
    EXPECT_EQ(numbers(r.messages), std::vector<int>{4701});
    EXPECT_EQ(r.messages[0].line, 2);
    EXPECT_TRUE(catalogue.table("ERP2024", "bl_idxdrf")->rows.empty());
    EXPECT_FALSE(catalogue.table("ERP2024", "bl_buydrf")->rows.empty())
        << "the batch ended at the error";
    EXPECT_FALSE(catalogue.table("账套2024", "bl_idxdrf")->rows.empty())
        << "another database is untouched";

    auto fixture = baseFixture();
    fixture.continueAfterError = true;
    Catalogue goesOn(fixture);
    run("truncate table bl_idxdrf\r\ntruncate table bl_gone\r\ntruncate table bl_buydrf", goesOn,
        session);
    EXPECT_TRUE(goesOn.table("ERP2024", "bl_buydrf")->rows.empty())
        << "the switch ran the third line";
}

TEST_F(Executor, AnUnprivilegedLoginMayReadButNotMaintain) {
    Session clerk = sessionFor("clerk", false);
    clerk.database = "ERP2024";
    struct Case {
        const char* name;
        std::string sql;
        std::vector<int> numbers;
        std::string firstText;
    };
    const std::vector<Case> cases = {
        {"backup",
         "BACKUP LOG [ERP2024] WITH NO_LOG",
         {262, 3013},
         "BACKUP LOG permission denied in database 'ERP2024'."},
        {"shrink",
         "DBCC SHRINKDATABASE([ERP2024], 1)",
         {7983},
         "User 'clerk' does not have permission to run DBCC shrinkdatabase for database "
         "'ERP2024'."},
        {"truncate",
         "TRUNCATE TABLE bl_idxdrf",
         {1088},
         "Cannot find the object \"bl_idxdrf\" because it does not exist or you do not have "
         "permissions."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run(c.sql, of2005, clerk);
        EXPECT_EQ(numbers(r.messages), c.numbers);
        ASSERT_FALSE(r.messages.empty());
        EXPECT_EQ(r.messages[0].text, c.firstText);
        EXPECT_EQ(r.messages[0].severity, 14 + (c.numbers[0] == 1088 ? 2 : 0));
    }
    EXPECT_FALSE(of2005.table("ERP2024", "bl_idxdrf")->rows.empty());
    EXPECT_EQ(
        standin_test::rowsIn(run("SELECT billno FROM bl_idxdrf", of2005, clerk).tokens).size(), 1u);
}

TEST_F(Executor, WaitforWaitsAndAnAttentionEndsTheBatch) {
    auto r = run("WAITFOR DELAY '00:01:02.5'");
    ASSERT_EQ(waiter.waits.size(), 1u);
    EXPECT_EQ(waiter.waits[0], std::chrono::milliseconds(62500));
    EXPECT_FALSE(r.outcome.interrupted);
    EXPECT_EQ(r.dones.back().status, 0);

    waiter.attention = true;
    r = run("SELECT 1 WAITFOR DELAY '00:00:30' SELECT 2");
    EXPECT_TRUE(r.outcome.interrupted);
    ASSERT_EQ(r.dones.size(), 2u);
    EXPECT_EQ(r.dones[0].status, done::kMore | done::kCount);
    EXPECT_EQ(r.dones[1].status, done::kAttention) << "the reply ends with the acknowledgement";
    EXPECT_EQ(standin_test::rowsIn(r.tokens).size(), 1u)
        << "the statement after the wait never ran";
}

TEST_F(Executor, ASyntaxErrorAnywhereMeansNothingRuns) {
    session.database = "ERP2024";
    const auto r = run("truncate table bl_idxdrf\r\ntruncate tabel bl_buydrf");
    EXPECT_EQ(numbers(r.messages), std::vector<int>{102});
    EXPECT_EQ(r.messages[0].line, 2);
    EXPECT_FALSE(catalogue.table("ERP2024", "bl_idxdrf")->rows.empty());
}

TEST_F(Executor, SelectsWithoutATable) {
    const auto r = run("SELECT 1 AS one, N'账' AS s, @@SPID, DB_NAME() AS db, @@VERSION v");
    const auto rows = standin_test::rowsIn(r.tokens);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "1");
    EXPECT_EQ(rows[0][1], "账");
    EXPECT_EQ(rows[0][2], "51");
    EXPECT_EQ(rows[0][3], "master");
    EXPECT_NE(rows[0][4]->find("16.0.1000"), std::string::npos);
}

// The column of a long literal once wrapped its 16-bit width, and the row
// then ran past what the metadata announced.
TEST_F(Executor, AnEmptyTableGivesColumnsAndNoRows) {
    auto fixture = baseFixture();
    fixture.findDatabase("master")->findTable("ymzt")->rows.clear();
    Catalogue empty(fixture);
    const auto r = run("SELECT   dbname    From   ymzt", empty, session);
    EXPECT_EQ(std::get<standin_test::ColMetadataToken>(r.tokens.at(0)).columns.size(), 1u);
    EXPECT_TRUE(standin_test::rowsIn(r.tokens).empty());
    EXPECT_EQ(r.dones.at(0).status, done::kCount);
    EXPECT_EQ(r.dones.at(0).rowCount, 0u);
}

TEST_F(Executor, StarSelectsEveryColumnInOrder) {
    session.database = "ERP2024";
    const auto rows = standin_test::rowsIn(run("SELECT * FROM bl_idxdrf").tokens);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::optional<std::string>>{"A-0101", "草稿"}));
}

TEST_F(Executor, AnEmptyBatchIsOneDone) {
    const auto r = run("  -- nothing\r\n");
    ASSERT_EQ(r.tokens.size(), 1u);
    EXPECT_EQ(r.dones.at(0).status, 0);
}

} // namespace
