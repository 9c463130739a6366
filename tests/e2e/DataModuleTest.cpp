// The data module's connection, query and command against the SQL Server
// stand-in, through unixODBC and the FreeTDS driver.
#include "ConnectionText.h"
#include "Data.h"
#include "StandinFixture.h"
#include "odbc/Error.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Strings = std::vector<std::string>;

class DataModule : public testing::Test {
protected:
    void SetUp() override { server = std::make_unique<sqlstandin::Server>(e2e::fixture(version())); }
    virtual std::string version() const { return "9.0.5000"; }

    std::string text(const std::string& user = "sa", const std::string& pwd = e2e::password) const {
        return sqlServerAuthConnectionText(server->dataSource(), user, pwd);
    }
    void open(const std::string& user = "sa", const std::string& pwd = e2e::password) {
        dm.conn1.setConnectionString(text(user, pwd));
        dm.conn1.setConnected(true);
    }
    Strings batches() const { return server->journal().batchesOfLast(); }
    Strings names() {
        dm.Query1.close();
        dm.Query1.clearSql();
        dm.Query1.addSql("SELECT   dbname    From   ymzt");
        dm.Query1.open();
        Strings out;
        for (; !dm.Query1.eof(); dm.Query1.next())
            out.push_back(dm.Query1.fieldAsString("dbname"));
        return out;
    }

    std::unique_ptr<sqlstandin::Server> server;
    TDM dm;
};

TEST_F(DataModule, OpensWithTheTextsLoginAndClosesOnce) {
    open();
    EXPECT_TRUE(dm.conn1.connected());
    const auto login = server->journal().lastLoggedIn().login;
    ASSERT_TRUE(login);
    EXPECT_EQ(login->userName, "sa");
    EXPECT_EQ(login->database, "master");
    EXPECT_FALSE(login->integratedSecurity);
    EXPECT_EQ(dm.conn1.defaultDatabase(), "master");
    dm.conn1.setConnected(false);
    EXPECT_FALSE(dm.conn1.connected());
    dm.conn1.setConnected(false);
    EXPECT_FALSE(dm.conn1.connected());
}

struct LoginFailure {
    const char* name;
    std::string user, password, expectedWords;
};
void PrintTo(const LoginFailure& c, std::ostream* os) { *os << c.name; }

class RefusedLogin : public DataModule, public testing::WithParamInterface<LoginFailure> {};

TEST_P(RefusedLogin, RaisesTheServersWordsAndStaysClosed) {
    try {
        open(GetParam().user, GetParam().password);
        FAIL() << "opened";
    } catch (const odbc::Error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().expectedWords), std::string::npos) << e.what();
        EXPECT_TRUE(e.hasNativeError(18456)) << e.what();
    }
    EXPECT_FALSE(dm.conn1.connected());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedLogin,
                         testing::Values(LoginFailure{"wrong_password", "sa", "wrong", "Login failed for user 'sa'."},
                                         LoginFailure{"unknown_user", "nobody", "x", "Login failed for user 'nobody'."},
                                         LoginFailure{"password_that_tries_to_add_a_key", "sa",
                                                      e2e::password + ";Data Source=elsewhere",
                                                      "Login failed for user 'sa'."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataModule, APasswordWithKeyCharactersReachesTheServerLiterally) {
    auto f = e2e::fixture();
    f.logins.push_back({"odd", "x;Data Source=elsewhere;'\"{=", true, "master"});
    server = std::make_unique<sqlstandin::Server>(f);
    open("odd", "x;Data Source=elsewhere;'\"{=");
    EXPECT_TRUE(dm.conn1.connected());
    EXPECT_EQ(server->journal().lastLoggedIn().login->userName, "odd");
}

TEST_F(DataModule, AServerThatRefusesEveryLoginLeavesItClosed) {
    server->setFaults({.refuseLogins = true});
    EXPECT_THROW(open(), odbc::Error);
    EXPECT_FALSE(dm.conn1.connected());
}

TEST_F(DataModule, AnUnknownInitialCatalogIsRefused) {
    dm.conn1.setConnectionString("Provider=SQLOLEDB.1;Password=" + e2e::password +
                                 ";User ID=sa;Initial Catalog=nosuchdb;Data Source=" + server->dataSource());
    try {
        dm.conn1.setConnected(true);
        FAIL() << "opened";
    } catch (const odbc::Error& e) {
        EXPECT_TRUE(e.hasNativeError(4060)) << e.what();
    }
    EXPECT_FALSE(dm.conn1.connected());
}

TEST_F(DataModule, DefaultDatabaseSendsUseOnlyWhenTheNameDiffers) {
    open();
    server->clearJournal();
    dm.conn1.setDefaultDatabase("ERP2024");
    dm.conn1.setDefaultDatabase("ERP2024");
    dm.conn1.setDefaultDatabase("a]b");
    dm.conn1.setDefaultDatabase("财务数据");
    EXPECT_EQ(server->journal().allBatches(), (Strings{"USE [ERP2024]", "USE [a]]b]", "USE [财务数据]"}));
    EXPECT_EQ(dm.conn1.defaultDatabase(), "财务数据");
}

TEST_F(DataModule, ARefusedDefaultDatabaseRaisesAndKeepsTheCurrentOne) {
    open();
    dm.conn1.setDefaultDatabase("ERP2024");
    try {
        dm.conn1.setDefaultDatabase("gone");
        FAIL() << "accepted";
    } catch (const odbc::Error& e) {
        EXPECT_TRUE(e.hasNativeError(911)) << e.what();
        EXPECT_NE(std::string(e.what()).find("'gone'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(dm.conn1.defaultDatabase(), "ERP2024");
    EXPECT_TRUE(dm.conn1.connected());
}

TEST_F(DataModule, ReopeningWithTheSameTextMakesTheRememberedDatabaseCurrentAgain) {
    open();
    dm.conn1.setDefaultDatabase("other");
    dm.conn1.setConnected(false);
    dm.conn1.setConnected(true);
    EXPECT_EQ(dm.conn1.defaultDatabase(), "other");
    EXPECT_EQ(names(), (Strings{"from other"}));
}

TEST_F(DataModule, ANewConnectionTextStartsInTheDatabaseItNames) {
    open();
    dm.conn1.setDefaultDatabase("other");
    dm.conn1.setConnected(false);
    auto elsewhere = e2e::fixture();
    elsewhere.databases.pop_back(); // a server without "other"
    sqlstandin::Server second(elsewhere);
    dm.conn1.setConnectionString(sqlServerAuthConnectionText(second.dataSource(), "sa", e2e::password));
    dm.conn1.setConnected(true);
    EXPECT_EQ(dm.conn1.defaultDatabase(), "master");
    EXPECT_EQ(second.journal().allBatches(), Strings{});
    EXPECT_EQ(names().front(), "  ERP2024 ");
}

TEST_F(DataModule, QueryFetchesEveryRowInTheServersOrder) {
    open();
    const Strings expected{"  ERP2024 ", "财务数据", "\tERP2024", "", "", "a]b"};
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(dm.Query1.recordCount(), 6u);
    EXPECT_EQ(batches().back(), "SELECT   dbname    From   ymzt");
}

TEST_F(DataModule, QueryColumnsAreFoundWhateverTheirCase) {
    open();
    names();
    dm.Query1.close();
    dm.Query1.open();
    EXPECT_EQ(dm.Query1.fieldAsString("DBNAME"), "  ERP2024 ");
    EXPECT_THROW(dm.Query1.fieldAsString("nosuch"), odbc::Error);
}

TEST_F(DataModule, AnEmptyResultOpensWithNoRows) {
    auto f = e2e::fixture();
    f.databases[0].tables[0].rows.clear();
    server = std::make_unique<sqlstandin::Server>(f);
    open();
    EXPECT_EQ(names(), Strings{});
    EXPECT_EQ(dm.Query1.recordCount(), 0u);
    EXPECT_TRUE(dm.Query1.eof());
}

struct QueryFailure {
    const char* name;
    std::string statement;
    long nativeError;
};
void PrintTo(const QueryFailure& c, std::ostream* os) { *os << c.name; }

class FailingQuery : public DataModule, public testing::WithParamInterface<QueryFailure> {};

TEST_P(FailingQuery, RaisesTheServersError) {
    open();
    dm.Query1.clearSql();
    dm.Query1.addSql(GetParam().statement);
    try {
        dm.Query1.open();
        FAIL() << "opened";
    } catch (const odbc::Error& e) {
        EXPECT_TRUE(e.hasNativeError(GetParam().nativeError)) << e.what();
    }
    EXPECT_FALSE(dm.Query1.active());
    EXPECT_TRUE(dm.conn1.connected());
    EXPECT_EQ(names().size(), 6u); // the connection goes on serving
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingQuery,
                         testing::Values(QueryFailure{"missing_table", "SELECT dbname FROM nosuch", 208},
                                         QueryFailure{"missing_column", "SELECT nosuch FROM ymzt", 207},
                                         QueryFailure{"not_sql", "SELEKT dbname FROM ymzt", 102}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataModule, CommandSendsTheBatchAsOneText) {
    open();
    dm.conn1.setDefaultDatabase("ERP2024");
    server->clearJournal();
    dm.comm1.setCommandText("BACKUP LOG [ERP2024] WITH NO_LOG;\r\nDBCC SHRINKDATABASE([ERP2024], 1)");
    dm.comm1.execute(); // the DBCC message is information, not a failure
    EXPECT_EQ(batches(), (Strings{"BACKUP LOG [ERP2024] WITH NO_LOG;\r\nDBCC SHRINKDATABASE([ERP2024], 1)"}));
    EXPECT_EQ(server->journal().lastLoggedIn().roundTrips, 1);
}

TEST_F(DataModule, CommandRaisesAnErrorInAnyStatementOfTheBatch) {
    open();
    dm.conn1.setDefaultDatabase("ERP2024");
    const std::vector<std::pair<std::string, long>> cases{
        {"truncate table nosuch\r\ntruncate table bl_buydrf", 4701},
        {"truncate table bl_idxdrf\r\ntruncate table nosuch", 4701},
        {"truncate table bl_idxdrf\r\nBACKUP LOG [nosuch] WITH NO_LOG;", 911},
    };
    for (const auto& [batch, number] : cases) {
        dm.comm1.setCommandText(batch);
        try {
            dm.comm1.execute();
            ADD_FAILURE() << "no error for " << batch;
        } catch (const odbc::Error& e) {
            EXPECT_TRUE(e.hasNativeError(number)) << batch << ": " << e.what();
        }
    }
    EXPECT_TRUE(dm.conn1.connected());
}

// FreeTDS 1.3 reads no further once the batch's first statement has failed,
// so only that failure reaches the program; a failure it is, all the same.
TEST_F(DataModule, CommandReportsAFailureWhenTheServerGoesOn) {
    auto f = e2e::fixture();
    f.continueAfterError = true;
    server = std::make_unique<sqlstandin::Server>(f);
    open();
    dm.conn1.setDefaultDatabase("ERP2024");
    dm.comm1.setCommandText("truncate table nosuch1\r\ntruncate table bl_idxdrf\r\ntruncate table nosuch2");
    try {
        dm.comm1.execute();
        FAIL() << "no error";
    } catch (const odbc::Error& e) {
        EXPECT_NE(std::string(e.what()).find("nosuch1"), std::string::npos) << e.what();
    }
    EXPECT_EQ(server->tableRows("ERP2024", "bl_idxdrf")->size(), 0u);
}

class CurrentServer : public DataModule {
    std::string version() const override { return "15.0.2000"; }
};

TEST_F(CurrentServer, RefusesNoLogAndTheCommandSaysSo) {
    open();
    dm.conn1.setDefaultDatabase("ERP2024");
    dm.comm1.setCommandText("BACKUP LOG [ERP2024] WITH NO_LOG;\r\nDBCC SHRINKDATABASE([ERP2024], 1)");
    try {
        dm.comm1.execute();
        FAIL() << "no error";
    } catch (const odbc::Error& e) {
        EXPECT_TRUE(e.hasNativeError(3032)) << e.what();
    }
}

TEST_F(DataModule, ABatchThatOutlastsTheTimeOutIsEndedWithATimeOutError) {
    open();
    dm.comm1.commandTimeout = std::chrono::seconds(1);
    dm.comm1.setCommandText("WAITFOR DELAY '00:00:05'");
    try {
        dm.comm1.execute();
        FAIL() << "no time-out";
    } catch (const odbc::Error& e) {
        EXPECT_TRUE(e.isTimeout()) << e.sqlstate() << " " << e.what();
    }
    EXPECT_EQ(server->journal().attentions(), 1);
    // The cancelled batch leaves the connection usable.
    EXPECT_EQ(names().size(), 6u);
}

TEST_F(DataModule, ASlowServerTimesTheQueryOut) {
    open();
    dm.Query1.commandTimeout = std::chrono::seconds(1);
    server->setFaults({.responseDelay = std::chrono::milliseconds(2500)});
    try {
        names();
        FAIL() << "no time-out";
    } catch (const odbc::Error& e) {
        EXPECT_TRUE(e.isTimeout()) << e.sqlstate() << " " << e.what();
    }
}

TEST_F(DataModule, AConnectionDroppedMidResultIsAnError) {
    open();
    server->setFaults({.dropMidResult = true});
    EXPECT_THROW(names(), odbc::Error);
    EXPECT_FALSE(dm.Query1.active());
}

// FreeTDS reports a connection lost inside a batch's result only as a
// warning, then ends the results as if all were well.
TEST_F(DataModule, AConnectionDroppedMidBatchIsAFailureNotTheEndOfTheBatch) {
    open();
    dm.conn1.setDefaultDatabase("ERP2024");
    server->setFaults({.dropMidResult = true});
    dm.comm1.setCommandText("BACKUP LOG [ERP2024] WITH NO_LOG;\r\nDBCC SHRINKDATABASE([ERP2024], 1)");
    try {
        dm.comm1.execute();
        FAIL() << "no error";
    } catch (const odbc::Error& e) {
        EXPECT_EQ(e.records().back().sqlstate, "08S01") << e.what();
        EXPECT_NE(std::string(e.what()).find("Unexpected EOF from the server"), std::string::npos) << e.what();
    }
}

TEST_F(DataModule, AConnectionDroppedAfterLoginFailsTheNextCommand) {
    server->setFaults({.dropAfterLogin = true});
    open();
    dm.comm1.setCommandText("truncate table bl_idxdrf");
    EXPECT_THROW(dm.comm1.execute(), odbc::Error);
}

} // namespace
