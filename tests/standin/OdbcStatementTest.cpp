// The statements the program sends, through unixODBC and the FreeTDS driver.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "OdbcClient.h"
#include "RawTds.h"
#include "TestSupport.h"
#include "TokenReader.h"
#include "Utf.h"
#include "sqlstandin/Server.h"

namespace {

using sqlstandin::Server;
using standin_test::connectionString;
using standin_test::Execution;
using standin_test::OdbcConnection;

const std::vector<std::string> kDraftTables = {"bl_idxdrf",   "bl_buydrf",  "bl_saledrf",
                                               "bl_sfkmxdrf", "bl_snmxdrf", "bl_swtdrf",
                                               "bl_pdddrf",   "bl_whiodrf", "bl_acctcrsdrf"};

std::string draftPurgeBatch() {
    std::string batch;
    for (const auto& table : kDraftTables)
        batch += (batch.empty() ? "" : "\r\n") + ("truncate table " + table);
    return batch;
}

const std::string kLogShrinkBatch =
    "BACKUP LOG [账套2024] WITH NO_LOG;\r\nDBCC SHRINKDATABASE([账套2024], 1)";

std::string messageText(const Execution& e, long native) {
    for (const auto& d : e.diagnostics) {
        if (d.native == native)
            return d.message;
    }
    return "<no message " + std::to_string(native) + ">";
}

class OdbcStatements : public ::testing::Test {
protected:
    explicit OdbcStatements(const std::string& fixture = "sample.json")
        : server(standin_test::loadFixture(fixture)),
          connection(connectionString(server.port(), "sa", "Standin#2026")) {}

    Server server;
    OdbcConnection connection;
};

class OdbcStatementsOnCurrentServer : public OdbcStatements {
protected:
    OdbcStatementsOnCurrentServer() : OdbcStatements("current.json") {}
};

class OdbcStatementsContinuingAfterErrors : public OdbcStatements {
protected:
    OdbcStatementsContinuingAfterErrors() : OdbcStatements("continue-after-error.json") {}
};

TEST_F(OdbcStatements, UseWithADoubledBracketChangesTheCatalog) {
    const auto e = connection.execute("USE [Shop]]Data]");
    EXPECT_TRUE(e.succeeded) << e.describe();
    EXPECT_TRUE(e.hasNative(5701));
    EXPECT_NE(messageText(e, 5701).find("Changed database context to 'Shop]Data'."),
              std::string::npos);
    EXPECT_EQ(connection.currentCatalog(), "Shop]Data")
        << "the driver follows the database ENVCHANGE";
}

TEST_F(OdbcStatements, UseWithAChineseName) {
    EXPECT_TRUE(connection.execute("USE [账套2024]").succeeded);
    EXPECT_EQ(connection.currentCatalog(), "账套2024");
}

TEST_F(OdbcStatements, UseOfAMissingDatabaseFailsAndLeavesTheCatalog) {
    const auto e = connection.execute("USE [nosuch]");
    EXPECT_FALSE(e.succeeded);
    EXPECT_NE(
        messageText(e, 911).find("Could not locate entry in sysdatabases for database 'nosuch'."),
        std::string::npos)
        << e.describe();
    EXPECT_EQ(connection.currentCatalog(), "master");
}

TEST_F(OdbcStatements, ListQueryReturnsEveryRowInOrderWithBlanksAndDuplicates) {
    const auto e = connection.execute("SELECT   dbname    From   ymzt");
    ASSERT_TRUE(e.succeeded) << e.describe();
    ASSERT_EQ(e.results.size(), 1u);
    EXPECT_EQ(e.results[0].columns, std::vector<std::string>{"dbname"});
    std::vector<std::string> names;
    for (const auto& row : e.results[0].rows)
        names.push_back(row.at(0).value_or("<null>"));
    EXPECT_EQ(names, (std::vector<std::string>{"  ERP2024 ", "ERP2023", "账套2024", "ERP2023",
                                               "\tShop]Data "}));
    EXPECT_EQ(server.journal().batchesOfLast(),
              std::vector<std::string>{"SELECT   dbname    From   ymzt"});
}

TEST_F(OdbcStatements, JournalKeepsTheBatchByteExact) {
    ASSERT_TRUE(connection.execute("USE [账套2024]").succeeded);
    server.clearJournal();
    const auto e = connection.execute(kLogShrinkBatch);
    const auto journal = server.journal();
    ASSERT_EQ(journal.last().rawBatches().size(), 1u);
    EXPECT_EQ(journal.last().rawBatches()[0], sqlstandin::toUtf16(kLogShrinkBatch));
    EXPECT_EQ(journal.allBatches(), std::vector<std::string>{kLogShrinkBatch});
    EXPECT_EQ(journal.last().roundTrips, 1);
}

TEST_F(OdbcStatements, LogShrinkSucceedsOnA2005EraServer) {
    ASSERT_TRUE(connection.execute("USE [账套2024]").succeeded);
    const auto e = connection.execute(kLogShrinkBatch);
    EXPECT_TRUE(e.succeeded) << e.describe();
    ASSERT_EQ(e.results.size(), 1u);
    EXPECT_EQ(e.results[0].columns,
              (std::vector<std::string>{"DbId", "FileId", "CurrentSize", "MinimumSize", "UsedPages",
                                        "EstimatedPages"}));
    EXPECT_EQ(e.results[0].rows.size(), 2u);
    // The 2528 that follows the rows does reach the driver, but unixODBC asks
    // for no diagnostics after a fetch that returns SQL_NO_DATA, so an ODBC
    // client never sees it.
}

TEST_F(OdbcStatementsOnCurrentServer, LogShrinkIsRefusedWithTheOptionNamed) {
    ASSERT_TRUE(connection.execute("USE [账套2024]").succeeded);
    const auto e = connection.execute(kLogShrinkBatch);
    EXPECT_FALSE(e.succeeded);
    EXPECT_EQ(messageText(e, 3032), "[FreeTDS][SQL Server]One or more of the options (no_log) are "
                                    "not supported for this statement. "
                                    "Review the documentation for supported options.");
    EXPECT_TRUE(e.results.empty());
}

TEST_F(OdbcStatements, DraftPurgeEmptiesTheNineTablesOfTheCurrentDatabaseOnly) {
    ASSERT_TRUE(connection.execute("USE [ERP2023]").succeeded);
    const auto e = connection.execute(draftPurgeBatch());
    EXPECT_TRUE(e.succeeded) << e.describe();
    for (const auto& table : kDraftTables) {
        SCOPED_TRACE(table);
        EXPECT_EQ(server.tableRows("ERP2023", table)->size(), 0u);
        EXPECT_FALSE(server.tableRows("ERP2024", table)->empty());
    }
    EXPECT_FALSE(server.tableRows("ERP2023", "nosuch"));
    EXPECT_FALSE(server.tableRows("nosuch", "bl_idxdrf"));
}

TEST_F(OdbcStatements, AFailingStatementEndsTheBatch) {
    ASSERT_TRUE(connection.execute("USE [ERP2024]").succeeded);
    const auto e = connection.execute(
        "truncate table bl_idxdrf\r\ntruncate table bl_gone\r\ntruncate table bl_buydrf");
    EXPECT_FALSE(e.succeeded);
    EXPECT_EQ(messageText(e, 4701), "[FreeTDS][SQL Server]Cannot find the object \"bl_gone\" "
                                    "because it does not exist or you do not have "
                                    "permissions.");
    EXPECT_TRUE(server.tableRows("ERP2024", "bl_idxdrf")->empty());
    EXPECT_FALSE(server.tableRows("ERP2024", "bl_buydrf")->empty());
}

TEST_F(OdbcStatementsContinuingAfterErrors, AFailingStatementDoesNotStopTheNext) {
    ASSERT_TRUE(connection.execute("USE [ERP2024]").succeeded);
    const auto e = connection.execute(
        "truncate table bl_idxdrf\r\ntruncate table bl_gone\r\ntruncate table bl_buydrf");
    EXPECT_FALSE(e.succeeded) << "the failure is still reported";
    EXPECT_TRUE(e.hasNative(4701));
    EXPECT_TRUE(server.tableRows("ERP2024", "bl_buydrf")->empty());
}

TEST_F(OdbcStatements, FailuresTheProgramMustHandle) {
    struct Case {
        const char* name;
        std::string sql;
        long native;
        std::string sqlState;
    };
    const std::vector<Case> cases = {
        {"missing table", "SELECT dbname FROM nosuch", 208, "42S02"},
        {"missing column", "SELECT name FROM ymzt", 207, "42S22"},
        {"unknown statement", "COMPRESS LOG NOW", 102, "42000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = connection.execute(c.sql);
        EXPECT_FALSE(e.succeeded);
        EXPECT_TRUE(e.hasNative(c.native)) << e.describe();
        EXPECT_TRUE(e.hasState(c.sqlState)) << e.describe();
    }
}

TEST(OdbcStatementsOnOtherFixtures, EmptyAndMissingRegistry) {
    {
        Server server(standin_test::loadFixture("empty-ymzt.json"));
        OdbcConnection connection(connectionString(server.port(), "sa", "Standin#2026"));
        const auto e = connection.execute("SELECT   dbname    From   ymzt");
        ASSERT_TRUE(e.succeeded) << e.describe();
        ASSERT_EQ(e.results.size(), 1u);
        EXPECT_TRUE(e.results[0].rows.empty());
    }
    {
        Server server(standin_test::loadFixture("no-ymzt.json"));
        OdbcConnection connection(connectionString(server.port(), "sa", "Standin#2026"));
        const auto e = connection.execute("SELECT   dbname    From   ymzt");
        EXPECT_FALSE(e.succeeded);
        EXPECT_NE(messageText(e, 208).find("Invalid object name 'ymzt'."), std::string::npos);
    }
}

TEST(OdbcStatementsOnOtherFixtures, AnUnprivilegedLoginIsRefusedMaintenance) {
    Server server(standin_test::loadFixture("unprivileged.json"));
    OdbcConnection connection(connectionString(server.port(), "clerk", "Clerk#2026"));
    EXPECT_TRUE(connection.execute("SELECT   dbname    From   ymzt").succeeded)
        << "reading is allowed";
    ASSERT_TRUE(connection.execute("USE [ERP2024]").succeeded);
    struct Case {
        const char* name;
        std::string sql;
        long native;
    };
    const std::vector<Case> cases = {
        {"log shrink", "BACKUP LOG [ERP2024] WITH NO_LOG;\r\nDBCC SHRINKDATABASE([ERP2024], 1)",
         262},
        {"shrink alone", "DBCC SHRINKDATABASE([ERP2024], 1)", 7983},
        {"draft purge", draftPurgeBatch(), 1088},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = connection.execute(c.sql);
        EXPECT_FALSE(e.succeeded);
        EXPECT_TRUE(e.hasNative(c.native)) << e.describe();
    }
    EXPECT_FALSE(server.tableRows("ERP2024", "bl_idxdrf")->empty());
}

TEST_F(OdbcStatements, AClientTimeOutIsAnsweredAndTheConnectionGoesOn) {
    const auto e = connection.execute("WAITFOR DELAY '00:00:30'", 1);
    EXPECT_FALSE(e.succeeded);
    EXPECT_TRUE(e.hasState("HYT00")) << e.describe();
    const auto journal = server.journal();
    EXPECT_EQ(journal.attentions(), 1);
    const auto& requests = journal.last().requests;
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, "WAITFOR DELAY '00:00:30'");
    EXPECT_EQ(requests[1].kind, sqlstandin::RequestKind::Attention);

    const auto after = connection.execute("SELECT   dbname    From   ymzt");
    EXPECT_TRUE(after.succeeded) << after.describe();
    EXPECT_EQ(after.results.at(0).rows.size(), 5u);
}

TEST_F(OdbcStatements, ASlowServerMakesTheClientTimeOut) {
    server.setFaults({false, false, false, std::chrono::milliseconds(4000)});
    const auto e = connection.execute("SELECT   dbname    From   ymzt", 1);
    EXPECT_FALSE(e.succeeded);
    EXPECT_TRUE(e.hasState("HYT00")) << e.describe();
    EXPECT_EQ(server.journal().attentions(), 1);
    server.setFaults({});
    EXPECT_TRUE(connection.execute("SELECT 1").succeeded);
}

TEST_F(OdbcStatements, AConnectionDroppedInTheMiddleOfAResultIsAnError) {
    server.setFaults({false, false, true, {}});
    const auto e = connection.execute("SELECT   dbname    From   ymzt");
    EXPECT_FALSE(e.succeeded) << e.describe();
    EXPECT_LE(e.results.size(), 1u);
    const auto next = connection.execute("SELECT 1");
    EXPECT_FALSE(next.succeeded) << "the connection is gone";
    EXPECT_TRUE(server.journal().last().closed);
}

TEST_F(OdbcStatements, StatementsWithoutAResultDoNotDropTheConnectionUnderTheMidResultFault) {
    server.setFaults({false, false, true, {}});
    EXPECT_TRUE(connection.execute("USE [ERP2024]").succeeded);
    EXPECT_TRUE(connection.execute("truncate table bl_idxdrf").succeeded);
}

TEST_F(OdbcStatements, ManyClientsAtOnce) {
    constexpr int kClients = 6;
    constexpr int kQueries = 5;
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&] {
            try {
                OdbcConnection c(connectionString(server.port(), "sa", "Standin#2026"));
                for (int q = 0; q < kQueries; ++q) {
                    const auto e = c.execute("SELECT   dbname    From   ymzt");
                    if (e.succeeded && e.results.size() == 1 && e.results[0].rows.size() == 5)
                        ++good;
                }
            } catch (const std::exception&) {
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), kClients * kQueries);
    EXPECT_EQ(server.journal().allBatches().size(), static_cast<std::size_t>(kClients * kQueries));
}

// Raw protocol cases the driver does not produce on demand.

class RawStatements : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(client.login()); }

    std::vector<standin_test::Token> batch(const std::u16string& sql,
                                           std::size_t packetSize = 4096) {
        EXPECT_TRUE(client.sendMessage(0x01, standin_test::buildBatch(sql), packetSize));
        const auto reply = client.readReply();
        if (!reply)
            throw std::runtime_error("no reply");
        return standin_test::readTokens(reply->payload);
    }

    Server server{standin_test::loadFixture("sample.json")};
    standin_test::RawTdsClient client{server.port()};
};

TEST_F(RawStatements, AnAttentionAfterTheReplyStillGetsItsAcknowledgement) {
    batch(u"SELECT 1");
    ASSERT_TRUE(client.sendMessage(0x06, {}));
    const auto reply = client.readReply();
    ASSERT_TRUE(reply);
    const auto tokens = standin_test::readTokens(reply->payload);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(std::get<standin_test::DoneToken>(tokens[0]).status, 0x20);
    EXPECT_EQ(standin_test::rowsIn(batch(u"SELECT 2")).size(), 1u) << "the connection goes on";
    EXPECT_EQ(server.journal().attentions(), 1);
}

TEST_F(RawStatements, AnAttentionDuringWaitforCutsItShort) {
    ASSERT_TRUE(client.sendMessage(
        0x01, standin_test::buildBatch(u"SELECT 1\r\nWAITFOR DELAY '00:10:00'")));
    ASSERT_TRUE(client.sendMessage(0x06, {}));
    const auto reply = client.readReply();
    ASSERT_TRUE(reply);
    const auto dones = standin_test::donesIn(standin_test::readTokens(reply->payload));
    ASSERT_FALSE(dones.empty());
    EXPECT_EQ(dones.back().status, 0x20);
}

TEST_F(RawStatements, ABatchSpanningManyPacketsArrivesWhole) {
    std::u16string sql = u"SELECT dbname FROM ymzt -- ";
    while (sql.size() < 3000)
        sql += u"账套 padding ";
    const auto tokens = batch(sql, 512);
    EXPECT_EQ(standin_test::rowsIn(tokens).size(), 5u);
    EXPECT_EQ(server.journal().last().rawBatches().back(), sql);
}

TEST_F(RawStatements, AnRpcIsRefusedAsAnUnknownProcedure) {
    std::vector<std::uint8_t> rpc = {22, 0, 0, 0, 18, 0, 0, 0, 2, 0, 0,
                                     0,  0, 0, 0, 0,  0, 0, 1, 0, 0, 0};
    rpc.insert(rpc.end(), {0xFF, 0xFF, 10, 0, 0, 0}); // sp_executesql by number, no parameters
    ASSERT_TRUE(client.sendMessage(0x03, rpc));
    const auto reply = client.readReply();
    ASSERT_TRUE(reply);
    const auto messages = standin_test::messagesIn(standin_test::readTokens(reply->payload));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].number, 2812);
    EXPECT_EQ(messages[0].text, "Could not find stored procedure 'sp_executesql'.");
    EXPECT_EQ(server.journal().last().requests.back().kind, sqlstandin::RequestKind::Rpc);
}

} // namespace
