// The statements the program sends, through its own database layer, unixODBC
// and the FreeTDS driver.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ProgramLayer.h"
#include "RawTds.h"
#include "TokenReader.h"
#include "Utf.h"
#include "sqlstandin/BaseFixture.h"
#include "sqlstandin/Server.h"

namespace {

using sqlstandin::baseFixture;
using sqlstandin::Fixture;
using sqlstandin::Server;
using standin_test::errorOf;
using standin_test::execute;
using standin_test::messageOf;
using standin_test::nativeErrors;
using standin_test::openConnection;
using standin_test::queryColumn;

const std::vector<std::string> kDraftTables = {"bl_idxdrf",   "bl_buydrf",  "bl_saledrf",
                                               "bl_sfkmxdrf", "bl_snmxdrf", "bl_swtdrf",
                                               "bl_pdddrf",   "bl_whiodrf", "bl_acctcrsdrf"};

const std::string kListQuery = "SELECT   dbname    From   ymzt";

std::string draftPurgeBatch() {
    std::string batch;
    for (const auto& table : kDraftTables)
        batch += (batch.empty() ? "" : "\r\n") + ("truncate table " + table);
    return batch;
}

std::string noLogBatch(const std::string& db) {
    return "BACKUP LOG [" + db + "] WITH NO_LOG;\r\nDBCC SHRINKDATABASE([" + db + "], 1)";
}

Fixture withVersion(const std::string& version) {
    auto f = baseFixture();
    f.version = sqlstandin::ServerVersion::parse(version);
    return f;
}

class OdbcStatements : public ::testing::Test {
protected:
    Server server{baseFixture()};
    std::unique_ptr<odbc::Connection> connection = openConnection(server);
};

TEST_F(OdbcStatements, UseMakesTheNamedDatabaseCurrent) {
    for (const std::string name : {"Shop]Data", "账套2024"}) {
        SCOPED_TRACE(name);
        execute(*connection, "USE " + odbc::quoteIdentifier(name));
        EXPECT_EQ(connection->defaultDatabase(), name) << "the driver follows the ENVCHANGE";
    }
}

TEST_F(OdbcStatements, UseOfAMissingDatabaseFailsAndLeavesTheCatalog) {
    const auto error = errorOf([&] { execute(*connection, "USE [nosuch]"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(messageOf(*error, 911),
              "Database 'nosuch' does not exist. Make sure that the name is entered correctly.");
    EXPECT_EQ(connection->defaultDatabase(), "master");
}

TEST_F(OdbcStatements, ListQueryReturnsEveryRowInOrderUntrimmed) {
    EXPECT_EQ(
        queryColumn(*connection, kListQuery, "dbname"),
        (std::vector<std::string>{"  ERP2024 ", "账套2024", "\tERP2024", "", "", "Shop]Data"}))
        << "the layer reads NULL as empty";
    EXPECT_EQ(server.journal().batchesOfLast(), std::vector<std::string>{kListQuery});
}

TEST(OdbcStatementsOnA2005EraServer, TheNoLogBatchTruncatesAndShrinksAndIsJournaledByteExact) {
    Server server(withVersion("9.0.5000"));
    auto connection = openConnection(server, "sa", standin_test::kSaPassword, "账套2024");
    server.clearJournal();
    execute(*connection, noLogBatch("账套2024"));

    const auto journal = server.journal();
    ASSERT_EQ(journal.last().rawBatches().size(), 1u);
    EXPECT_EQ(journal.last().rawBatches()[0], sqlstandin::toUtf16(noLogBatch("账套2024")));
    EXPECT_EQ(journal.last().roundTrips, 1);

    const auto db = server.database("账套2024");
    ASSERT_TRUE(db);
    for (const auto& file : db->files) {
        SCOPED_TRACE(file.name);
        const bool log = file.type == sqlstandin::DatabaseFile::Type::Log;
        // Default files: data 1024 pages with 512 used, log 2048 with 256 used.
        EXPECT_LT(file.sizePages, log ? 2048 : 1024);
        if (log) {
            EXPECT_LT(file.usedPages, 256) << "NO_LOG truncated the log before the shrink";
        }
    }
}

TEST_F(OdbcStatements, CurrentServersRefuseNoLogWithTheOptionNamed) {
    const auto before = server.database("账套2024")->files;
    execute(*connection, "USE [账套2024]");
    const auto error = errorOf([&] { execute(*connection, noLogBatch("账套2024")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(nativeErrors(*error), std::vector<long>{3032});
    EXPECT_EQ(messageOf(*error, 3032), "One or more of the options (no_log) are not supported for "
                                       "this statement. Review the documentation for supported "
                                       "options.");
    EXPECT_EQ(server.database("账套2024")->files, before) << "the shrink after it never ran";
}

TEST_F(OdbcStatements, DraftPurgeEmptiesTheNineTablesOfTheCurrentDatabaseOnly) {
    execute(*connection, "USE [Shop]]Data]");
    execute(*connection, draftPurgeBatch());
    for (const auto& table : kDraftTables) {
        SCOPED_TRACE(table);
        EXPECT_EQ(server.tableRows("Shop]Data", table)->size(), 0u);
        EXPECT_FALSE(server.tableRows("ERP2024", table)->empty());
    }
    EXPECT_FALSE(server.tableRows("Shop]Data", "nosuch"));
    EXPECT_FALSE(server.tableRows("nosuch", "bl_idxdrf"));
}

TEST(OdbcStatementsOnSwitches, AFailingStatementEndsTheBatchUnlessTheSwitchSaysGoOn) {
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "continueAfterError" : "default");
        auto fixture = baseFixture();
        fixture.continueAfterError = goOn;
        Server server(fixture);
        auto connection = openConnection(server, "sa", standin_test::kSaPassword, "ERP2024");
        const auto error = errorOf([&] {
            execute(*connection,
                    "truncate table bl_idxdrf\r\ntruncate table bl_gone\r\ntruncate table "
                    "bl_buydrf");
        });
        ASSERT_TRUE(error) << "the failure is reported either way";
        EXPECT_EQ(messageOf(*error, 4701), "Cannot find the object \"bl_gone\" because it does "
                                           "not exist or you do not have permissions.");
        EXPECT_TRUE(server.tableRows("ERP2024", "bl_idxdrf")->empty());
        EXPECT_EQ(server.tableRows("ERP2024", "bl_buydrf")->empty(), goOn);
    }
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
        const auto error = errorOf([&] { queryColumn(*connection, c.sql); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->nativeError(), c.native) << error->what();
        EXPECT_EQ(error->sqlstate(), c.sqlState) << error->what();
    }
}

TEST(OdbcStatementsOnOtherRegistries, EmptyAndMissingRegistry) {
    {
        auto fixture = baseFixture();
        fixture.findDatabase("master")->findTable("ymzt")->rows.clear();
        Server server(fixture);
        auto connection = openConnection(server);
        EXPECT_TRUE(queryColumn(*connection, kListQuery, "dbname").empty());
    }
    {
        auto fixture = baseFixture();
        fixture.findDatabase("master")->tables.clear();
        Server server(fixture);
        auto connection = openConnection(server);
        const auto error = errorOf([&] { queryColumn(*connection, kListQuery, "dbname"); });
        ASSERT_TRUE(error);
        EXPECT_EQ(messageOf(*error, 208), "Invalid object name 'ymzt'.");
    }
}

TEST(OdbcStatementsOnA2005EraServer, AnUnprivilegedLoginMayReadButNotMaintain) {
    Server server(withVersion("9.0.5000"));
    const auto before = server.database("ERP2024")->files;
    auto connection = openConnection(server, "clerk", standin_test::kClerkPassword);
    EXPECT_EQ(queryColumn(*connection, kListQuery, "dbname").size(), 6u) << "reading is allowed";
    execute(*connection, "USE [ERP2024]");
    struct Case {
        const char* name;
        std::string sql;
        std::vector<long> natives;
    };
    const std::vector<Case> cases = {
        {"log shrink", noLogBatch("ERP2024"), {262, 3013}},
        {"shrink alone", "DBCC SHRINKDATABASE([ERP2024], 1)", {7983}},
        {"draft purge", draftPurgeBatch(), {1088}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = errorOf([&] { execute(*connection, c.sql); });
        ASSERT_TRUE(error);
        EXPECT_EQ(nativeErrors(*error), c.natives) << error->what();
    }
    EXPECT_FALSE(server.tableRows("ERP2024", "bl_idxdrf")->empty());
    EXPECT_EQ(server.database("ERP2024")->files, before);
}

TEST_F(OdbcStatements, AClientTimeOutIsAnsweredAndTheConnectionGoesOn) {
    const auto error =
        errorOf([&] { execute(*connection, "WAITFOR DELAY '00:00:30'", std::chrono::seconds(1)); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isTimeout()) << error->what();
    const auto journal = server.journal();
    EXPECT_EQ(journal.attentions(), 1);
    const auto& requests = journal.last().requests;
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, "WAITFOR DELAY '00:00:30'");
    EXPECT_EQ(requests[1].kind, sqlstandin::RequestKind::Attention);

    EXPECT_EQ(queryColumn(*connection, kListQuery, "dbname").size(), 6u);
}

TEST_F(OdbcStatements, ASlowServerMakesTheClientTimeOut) {
    server.setFaults({.responseDelay = std::chrono::milliseconds(4000)});
    const auto error = errorOf([&] {
        standin_test::queryRows(*connection, kListQuery, {"dbname"}, std::chrono::seconds(1));
    });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isTimeout()) << error->what();
    EXPECT_EQ(server.journal().attentions(), 1);
    server.setFaults({});
    EXPECT_EQ(queryColumn(*connection, "SELECT 1 AS one", "one"), std::vector<std::string>{"1"});
}

TEST_F(OdbcStatements, AConnectionDroppedInTheMiddleOfAResultIsAnError) {
    server.setFaults({.dropMidResult = true});
    EXPECT_TRUE(errorOf([&] { queryColumn(*connection, kListQuery, "dbname"); }));
    EXPECT_TRUE(errorOf([&] { queryColumn(*connection, "SELECT 1 AS one", "one"); }))
        << "the connection is gone";
    EXPECT_TRUE(server.journal().last().closed);
}

TEST_F(OdbcStatements, StatementsWithoutAResultDoNotDropTheConnectionUnderTheMidResultFault) {
    server.setFaults({.dropMidResult = true});
    EXPECT_FALSE(errorOf([&] { execute(*connection, "USE [ERP2024]"); }));
    EXPECT_FALSE(errorOf([&] { execute(*connection, "truncate table bl_idxdrf"); }));
}

TEST_F(OdbcStatements, ManyClientsAtOnce) {
    constexpr int kClients = 6;
    constexpr int kQueries = 5;
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&] {
            try {
                auto c = openConnection(server);
                for (int q = 0; q < kQueries; ++q) {
                    if (queryColumn(*c, kListQuery, "dbname").size() == 6)
                        ++good;
                }
            } catch (const odbc::Error&) {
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

    Server server{baseFixture()};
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
    EXPECT_EQ(standin_test::rowsIn(tokens).size(), 6u);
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
