// The log shrink as the program does it on SQL Server 2008 and later: read
// the sizes, switch to SIMPLE, checkpoint, shrink, switch back, read the sizes
// again; end to end through the program's database layer, unixODBC and the
// FreeTDS driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "OdbcClient.h"
#include "ProgramLayer.h"
#include "sqlstandin/BaseFixture.h"
#include "sqlstandin/Server.h"

namespace {

using sqlstandin::baseFixture;
using sqlstandin::Fixture;
using sqlstandin::Server;
using standin_test::errorOf;
using standin_test::execute;
using standin_test::kClerkPassword;
using standin_test::kSaPassword;
using standin_test::messageOf;
using standin_test::nativeErrors;
using standin_test::openConnection;
using standin_test::queryColumn;

const std::string kSizeBatch =
    "SELECT recovery_model_desc, log_reuse_wait_desc, @@SPID FROM sys.databases WHERE "
    "database_id = DB_ID();\r\nSELECT SUM(size) FROM sys.database_files WHERE type = "
    "0;\r\nSELECT SUM(size) FROM sys.database_files WHERE type = 1";

struct Sizes {
    std::string recoveryModel;
    std::string logReuseWait;
    long long dataPages = 0;
    long long logPages = 0;
};

// The size batch has three result sets and the program's layer reads a
// query's first only, so the raw probe reads them.
Sizes readSizes(const Server& server, const std::string& database = "ERP2024") {
    standin_test::OdbcConnection probe(
        standin_test::connectionString(server.port(), "sa", kSaPassword, database));
    const auto e = probe.execute(kSizeBatch);
    if (!e.succeeded || e.results.size() != 3)
        throw std::runtime_error("the size batch failed: " + e.describe());
    const auto cell = [&](std::size_t set, std::size_t column) {
        return e.results[set].rows.at(0).at(column).value_or("<null>");
    };
    if (cell(0, 2).empty() || cell(0, 2).find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("no session id: " + cell(0, 2));
    return {cell(0, 0), cell(0, 1), std::stoll(cell(1, 0)), std::stoll(cell(2, 0))};
}

std::vector<std::string> sequence(const std::string& model) {
    return {"ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE", "CHECKPOINT",
            "DBCC SHRINKDATABASE([ERP2024], 1)", "ALTER DATABASE [ERP2024] SET RECOVERY " + model};
}

Fixture withErp(const std::function<void(sqlstandin::Database&)>& change) {
    auto fixture = baseFixture();
    change(*fixture.findDatabase("ERP2024"));
    return fixture;
}

TEST(LogShrink, EachRecoveryModelIsSwitchedBackAndTheLogEndsSmall) {
    struct Case {
        std::string model;
        long long logUsed;
        long long logAfter;
    };
    const std::vector<Case> cases = {
        {"FULL", 1024, 1035}, // 1024 used pages and 1% free
        {"BULK_LOGGED", 1024, 1035},
        {"SIMPLE", 1024, 1035},
        // The checkpoint under SIMPLE leaves 2% of the log, 2622 pages.
        {"FULL", 100000, 2649},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model + ", " + std::to_string(c.logUsed) + " log pages used");
        Server server(withErp([&](auto& db) {
            db.recoveryModel = c.model;
            db.files[1].usedPages = c.logUsed;
        }));
        auto connection = openConnection(server, "sa", kSaPassword, "ERP2024");
        EXPECT_EQ(queryColumn(*connection, "SELECT SERVERPROPERTY('ProductVersion')"),
                  std::vector<std::string>{"16.0.1000.0"});

        const auto before = readSizes(server);
        EXPECT_EQ(before.recoveryModel, c.model);
        EXPECT_EQ(before.logReuseWait, "NOTHING");
        EXPECT_EQ(before.dataPages, 25600);
        EXPECT_EQ(before.logPages, 131072);

        server.clearJournal();
        for (const auto& sql : sequence(c.model))
            execute(*connection, sql);
        EXPECT_EQ(server.journal().allBatches(), sequence(c.model));

        const auto after = readSizes(server);
        EXPECT_EQ(after.recoveryModel, c.model);
        EXPECT_EQ(after.dataPages, 12930) << "12800 used pages and 1% free";
        EXPECT_EQ(after.logPages, c.logAfter);
        EXPECT_EQ(server.database("ERP2024")->recoveryModel, c.model);
    }
}

TEST(LogShrink, ALogSomethingHoldsKeepsItsSizeAndSaysWhy) {
    Server server(withErp([](auto& db) { db.logReuseWait = "ACTIVE_TRANSACTION"; }));
    auto connection = openConnection(server, "sa", kSaPassword, "ERP2024");
    execute(*connection, "ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE");
    execute(*connection, "CHECKPOINT");
    // The info message before the result set reaches an ODBC client; the
    // program's layer does not pass info messages on, the raw probe does.
    standin_test::OdbcConnection probe(
        standin_test::connectionString(server.port(), "sa", kSaPassword, "ERP2024"));
    const auto shrink = probe.execute("DBCC SHRINKDATABASE([ERP2024], 1)");
    EXPECT_TRUE(shrink.succeeded) << shrink.describe();
    EXPECT_TRUE(shrink.hasNative(9008)) << shrink.describe();
    execute(*connection, "ALTER DATABASE [ERP2024] SET RECOVERY FULL");

    const auto after = readSizes(server);
    EXPECT_EQ(after.logReuseWait, "ACTIVE_TRANSACTION");
    EXPECT_EQ(after.logPages, 131072);
    EXPECT_EQ(after.dataPages, 12930) << "the data file still shrinks";
    EXPECT_EQ(after.recoveryModel, "FULL");
}

TEST(LogShrink, RefusalsCarryTheServersMessages) {
    const std::string denied = "User does not have permission to alter database 'ERP2024', the "
                               "database does not exist, or the database is not in a state that "
                               "allows access checks.";
    const auto none = [](Fixture&) {};
    const auto erp = [](void (*change)(sqlstandin::Database&)) {
        return [change](Fixture& f) { change(*f.findDatabase("ERP2024")); };
    };
    const std::string inSession =
        "The operation cannot be performed on database \"ERP2024\" because it is involved in a "
        "database mirroring session or an availability group. Some operations are not allowed "
        "on a database that is participating in a database mirroring session or in an "
        "availability group.";
    struct Case {
        const char* name;
        std::function<void(Fixture&)> setUp;
        std::string user;
        std::string sql;
        std::vector<long> natives;
        std::string firstText;
    };
    const std::vector<Case> cases = {
        {"availability group",
         erp([](auto& db) { db.availabilityGroup = true; }),
         "sa",
         "ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE",
         {1468, 5069},
         inSession},
        {"mirroring session",
         erp([](auto& db) { db.mirroring = true; }),
         "sa",
         "ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE",
         {1468, 5069},
         inSession},
        {"managed instance",
         [](Fixture& f) { f.engineEdition = 8; },
         "sa",
         "ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE",
         {5008, 5069},
         "This ALTER DATABASE statement is not supported. Correct the syntax and execute the "
         "statement again."},
        {"cloud database",
         [](Fixture& f) { f.engineEdition = 5; },
         "sa",
         "USE [master]",
         {40508},
         "USE statement is not supported to switch between databases. Use a new connection to "
         "connect to a different database."},
        {"unprivileged switch",
         none,
         "clerk",
         "ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE",
         {5011, 5069},
         denied},
        {"missing database",
         none,
         "sa",
         "ALTER DATABASE [nosuch] SET RECOVERY SIMPLE",
         {5011, 5069},
         "User does not have permission to alter database 'nosuch', the database does not "
         "exist, or the database is not in a state that allows access checks."},
        {"unprivileged checkpoint",
         none,
         "clerk",
         "CHECKPOINT",
         {262},
         "CHECKPOINT permission denied in database 'ERP2024'."},
        {"unprivileged shrink",
         none,
         "clerk",
         "DBCC SHRINKDATABASE([ERP2024], 1)",
         {7983},
         "User 'clerk' does not have permission to run DBCC shrinkdatabase for database "
         "'ERP2024'."},
        {"progress without VIEW SERVER STATE",
         none,
         "clerk",
         "SELECT percent_complete FROM sys.dm_exec_requests WHERE session_id = 51",
         {300},
         "VIEW SERVER STATE permission was denied on object 'server', database 'master'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fixture = baseFixture();
        c.setUp(fixture);
        Server server(fixture);
        const auto files = server.database("ERP2024")->files;
        auto connection = openConnection(server, c.user,
                                         c.user == "sa" ? kSaPassword : kClerkPassword, "ERP2024");
        const auto error = errorOf([&] { execute(*connection, c.sql); });
        ASSERT_TRUE(error);
        EXPECT_EQ(nativeErrors(*error), c.natives) << error->what();
        EXPECT_EQ(messageOf(*error, c.natives.front()), c.firstText);
        if (c.natives.size() == 2) {
            EXPECT_EQ(messageOf(*error, 5069), "ALTER DATABASE statement failed.");
        }
        const auto after = server.database("ERP2024");
        EXPECT_EQ(after->recoveryModel, "FULL");
        EXPECT_EQ(after->files, files);
    }
}

TEST(LogShrink, BackInFullTheLogHasNoBackupChainAndACheckpointFreesIt) {
    Server server(withErp([](auto& db) { db.files[1].usedPages = 100000; }));
    standin_test::OdbcConnection probe(
        standin_test::connectionString(server.port(), "sa", kSaPassword, "ERP2024"));
    const auto lastLogBackup = [&] {
        const auto e = probe.execute(
            "SELECT last_log_backup_lsn FROM sys.database_recovery_status WHERE database_id = "
            "DB_ID()");
        if (!e.succeeded || e.results.size() != 1)
            throw std::runtime_error("the chain query failed: " + e.describe());
        return e.results[0].rows.at(0).at(0);
    };
    const auto log = [&] { return server.database("ERP2024")->files[1].usedPages; };
    auto connection = openConnection(server, "sa", kSaPassword, "ERP2024");

    const auto lsn = lastLogBackup();
    ASSERT_TRUE(lsn);
    EXPECT_EQ(lsn->find_first_not_of("0123456789"), std::string::npos) << *lsn;
    execute(*connection, "CHECKPOINT");
    EXPECT_EQ(log(), 100000) << "the log waits for its backup";
    EXPECT_EQ(server.database("ERP2024")->logReuseWait, "LOG_BACKUP");

    execute(*connection, "ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE");
    EXPECT_FALSE(lastLogBackup()) << "SIMPLE has no chain";
    execute(*connection, "ALTER DATABASE [ERP2024] SET RECOVERY FULL");
    EXPECT_FALSE(lastLogBackup()) << "nor FULL until the next full backup";
    EXPECT_FALSE(server.database("ERP2024")->lastLogBackup);
    EXPECT_EQ(server.database("ERP2024")->recoveryModel, "FULL");

    execute(*connection, "CHECKPOINT");
    EXPECT_EQ(log(), 2622) << "truncated as under SIMPLE";
    EXPECT_EQ(server.database("ERP2024")->logReuseWait, "NOTHING");
}

TEST(LogShrink, ASecondConnectionSeesTheShrinkProgress) {
    Server server(withErp([](auto& db) { db.shrinkSeconds = 3; }));
    auto worker = openConnection(server, "sa", kSaPassword, "ERP2024");
    const auto spid = queryColumn(*worker, "SELECT @@SPID AS spid", "spid").at(0);
    const std::string progress =
        "SELECT percent_complete FROM sys.dm_exec_requests WHERE session_id = " + spid;

    std::atomic<bool> finished{false};
    std::optional<odbc::Error> failure;
    std::thread shrink([&] {
        failure = errorOf([&] { execute(*worker, "DBCC SHRINKDATABASE([ERP2024], 1)"); });
        finished = true;
    });
    auto watcher = openConnection(server);
    std::vector<double> seen;
    while (!finished) {
        for (const auto& value : queryColumn(*watcher, progress, "percent_complete"))
            seen.push_back(std::stod(value));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    shrink.join();

    EXPECT_FALSE(failure) << failure->what();
    ASSERT_GE(seen.size(), 3u) << "a 3-second shrink, read every 0.2 s";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LT(seen.front(), seen.back());
    EXPECT_GE(seen.front(), 0);
    EXPECT_LE(seen.back(), 100);
    EXPECT_TRUE(queryColumn(*watcher, progress, "percent_complete").empty())
        << "the request is gone once the shrink is done";
    EXPECT_EQ(server.database("ERP2024")->files[1].sizePages, 1035);
}

TEST(LogShrink, ATimeOutMidShrinkLeavesItPartlyDoneAndTheConnectionUsable) {
    Server server(withErp([](auto& db) { db.shrinkSeconds = 20; }));
    auto connection = openConnection(server, "sa", kSaPassword, "ERP2024");
    execute(*connection, "ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE");
    execute(*connection, "CHECKPOINT");
    const auto error = errorOf([&] {
        execute(*connection, "DBCC SHRINKDATABASE([ERP2024], 1)", std::chrono::seconds(2));
    });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isTimeout()) << error->what();
    EXPECT_EQ(server.journal().attentions(), 1);

    const auto files = server.database("ERP2024")->files;
    EXPECT_GT(files[0].sizePages, 12930) << "not all the way";
    EXPECT_LT(files[0].sizePages, 25600) << "but some of it";
    EXPECT_GT(files[1].sizePages, 1035);
    EXPECT_LT(files[1].sizePages, 131072);

    execute(*connection, "ALTER DATABASE [ERP2024] SET RECOVERY FULL");
    EXPECT_EQ(server.database("ERP2024")->recoveryModel, "FULL");
    EXPECT_EQ(queryColumn(*connection, "SELECT 1 AS one", "one"), std::vector<std::string>{"1"});
}

TEST(LogShrink, ASlowStatementCutShortNeverRuns) {
    auto fixture = baseFixture();
    fixture.faults.slowStatement = sqlstandin::StatementKind::ShrinkDatabase;
    fixture.faults.slowStatementDelay = std::chrono::seconds(40);
    Server server(fixture);
    const auto files = server.database("ERP2024")->files;
    auto connection = openConnection(server, "sa", kSaPassword, "ERP2024");
    const auto error = errorOf([&] {
        execute(*connection, "DBCC SHRINKDATABASE([ERP2024], 1)", std::chrono::seconds(1));
    });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isTimeout()) << error->what();
    EXPECT_EQ(server.database("ERP2024")->files, files);
}

TEST(LogShrink, ADropAfterTheSwitchFiresOnceAndTheClientCanSwitchBack) {
    auto fixture = baseFixture();
    fixture.faults.dropAfterStatement = sqlstandin::StatementKind::AlterDatabase;
    Server server(fixture);
    auto connection = openConnection(server, "sa", kSaPassword, "ERP2024");
    EXPECT_TRUE(errorOf([&] { execute(*connection, sequence("FULL")[0]); }))
        << "the connection closed before the reply";
    EXPECT_EQ(server.database("ERP2024")->recoveryModel, "SIMPLE");
    EXPECT_FALSE(server.faults().dropAfterStatement);

    connection->close();
    connection->open();
    execute(*connection, "ALTER DATABASE [ERP2024] SET RECOVERY FULL");
    EXPECT_EQ(server.database("ERP2024")->recoveryModel, "FULL");
}

TEST(LogShrink, ServersBefore2005AnswerTheSizeQueryWithInvalidObjectName) {
    auto fixture = baseFixture();
    fixture.version = sqlstandin::ServerVersion::parse("8.0.2039");
    Server server(fixture);
    auto connection = openConnection(server, "sa", kSaPassword, "ERP2024");
    EXPECT_EQ(queryColumn(*connection, "SELECT SERVERPROPERTY('ProductVersion')"),
              std::vector<std::string>{"8.0.2039.0"});
    const auto error = errorOf([&] { queryColumn(*connection, kSizeBatch); });
    ASSERT_TRUE(error);
    EXPECT_EQ(messageOf(*error, 208), "Invalid object name 'sys.databases'.");
}

} // namespace
