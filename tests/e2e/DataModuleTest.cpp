// The data module's connection, query and command against the SQL Server
// stand-in, through unixODBC and the FreeTDS driver.
#include "ConnectionText.h"
#include "Data.h"
#include "DatabaseList.h"
#include "StandinSession.h"
#include "odbc/Error.h"
#include "odbc/detail/Trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// A database with a registry table of its own, so that a list read from
// the wrong database shows.
sqlstandin::Fixture withOther(sqlstandin::Fixture f) {
    f.databases.push_back({"other", {{"ymzt", {"dbname"}, {{std::string("from other")}}}}});
    return f;
}

class DataModule : public testing::Test {
protected:
    void SetUp() override { server = std::make_unique<sqlstandin::Server>(withOther(e2e::fixture(version()))); }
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
    dm.conn1.setDefaultDatabase("Shop]Data");
    dm.conn1.setDefaultDatabase("账套2024");
    EXPECT_EQ(server->journal().allBatches(), (Strings{"USE [ERP2024]", "USE [Shop]]Data]", "USE [账套2024]"}));
    EXPECT_EQ(dm.conn1.defaultDatabase(), "账套2024");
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
    sqlstandin::Server second(e2e::fixture()); // a server without "other"
    dm.conn1.setConnectionString(sqlServerAuthConnectionText(second.dataSource(), "sa", e2e::password));
    dm.conn1.setConnected(true);
    EXPECT_EQ(dm.conn1.defaultDatabase(), "master");
    EXPECT_EQ(second.journal().allBatches(), Strings{});
    EXPECT_EQ(names().front(), "  ERP2024 ");
}

TEST_F(DataModule, QueryFetchesEveryRowInTheServersOrder) {
    open();
    const Strings expected{"  ERP2024 ", "账套2024", "\tERP2024", "", "", "Shop]Data"};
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
    f.findDatabase("master")->findTable("ymzt")->rows.clear();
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

// --- the list reader, without a window -------------------------------------

struct Names : NameList {
    Strings items{"left over"};
    void clear() override { items.clear(); }
    void append(const std::string& name) override { items.push_back(name); }
};

TEST_F(DataModule, TheListReaderTrimsKeepsTheServersOrderAndReadsFromMaster) {
    open();
    dm.conn1.setDefaultDatabase("other"); // as a batch would; it has a ymzt of its own
    Names list;
    readRegisteredDatabases(dm, list);
    EXPECT_EQ(list.items, (Strings{"ERP2024", "账套2024", "ERP2024", "", "", "Shop]Data"}));
    EXPECT_EQ(dm.conn1.defaultDatabase(), "master");
    // The rows are not kept: the connection is free for the next command.
    dm.comm1.setCommandText("SET TEXTSIZE 1000");
    dm.comm1.execute();
}

TEST_F(DataModule, AListThatCannotBeReadLeavesTheNamesOfBefore) {
    auto f = e2e::fixture();
    f.findDatabase("master")->tables.clear();
    server = std::make_unique<sqlstandin::Server>(f);
    open();
    Names list;
    EXPECT_THROW(readRegisteredDatabases(dm, list), odbc::Error);
    EXPECT_EQ(list.items, Strings{"left over"});
}

// --- servers that say nothing ----------------------------------------------

// Accepts connections on a loopback port and never answers: a hung server,
// or a firewall that lets the connection through and drops what follows.
class SilentListener {
public:
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(fd_, 8); // the kernel accepts on our behalf; nobody reads
    }
    ~SilentListener() { close(fd_); }
    std::string dataSource() const { return "127.0.0.1," + std::to_string(port_); }

private:
    int fd_ = -1;
    unsigned short port_ = 0;
};

// The login time-out holds whatever the server does after accepting: no
// endless retries inside the driver.
TEST(SilentServer, ALoginThatGetsNoAnswerFailsWithATimeOut) {
    for (const std::string where : {"silent listener", "answers PRELOGIN only"}) {
        SilentListener silent;
        std::unique_ptr<sqlstandin::Server> standin;
        std::string dataSource = silent.dataSource();
        if (where == "answers PRELOGIN only") {
            auto fixture = sqlstandin::baseFixture();
            fixture.faults.silentAfterPrelogin = true;
            standin = std::make_unique<sqlstandin::Server>(fixture);
            dataSource = standin->dataSource();
        }
        TDM dm;
        dm.conn1.connectionTimeout = 2s;
        dm.conn1.setConnectionString(sqlServerAuthConnectionText(dataSource, "sa", e2e::password));
        try {
            dm.conn1.open();
            ADD_FAILURE() << where << ": opened";
        } catch (const odbc::Error& e) {
            EXPECT_TRUE(e.isTimeout()) << where << ": " << e.sqlstate() << " " << e.what();
        }
        EXPECT_FALSE(dm.conn1.connected()) << where;
    }
}

// --- what the program needs of the layer beyond the list and the batch ----

TEST_F(DataModule, TheServerVersionComesFromTheLoginWithoutARoundTrip) {
    for (const auto& [version, expected] : std::vector<std::pair<std::string, odbc::ServerVersion>>{
             {"9.0.5000", {9, 0, 5000}}, {"10.50.1600", {10, 50, 1600}}, {"16.0.1000", {16, 0, 1000}}}) {
        server = std::make_unique<sqlstandin::Server>(e2e::fixture(version));
        dm.conn1.close();
        open();
        const int before = server->journal().lastLoggedIn().roundTrips;
        EXPECT_EQ(dm.conn1.serverVersion(), expected) << version;
        EXPECT_EQ(server->journal().lastLoggedIn().roundTrips, before) << version;
    }
}

TEST_F(DataModule, CancelFromAnotherThreadStopsTheRunningBatchAndLeavesTheConnectionUsable) {
    open();
    dm.comm1.commandTimeout = 0s; // only the cancel can end it
    dm.comm1.setCommandText("WAITFOR DELAY '00:00:30'");
    std::thread canceller([&] {
        std::this_thread::sleep_for(500ms);
        dm.conn1.cancel();
    });
    try {
        dm.comm1.execute();
        ADD_FAILURE() << "not cancelled";
    } catch (const odbc::Error& e) {
        EXPECT_TRUE(e.isCancelled()) << e.sqlstate() << " " << e.what();
    }
    canceller.join();
    EXPECT_EQ(server->journal().attentions(), 1);
    // A cancel stays until reset, so nothing else starts in between...
    EXPECT_THROW(names(), odbc::Error);
    // ...and afterwards the connection serves as before.
    dm.conn1.resetCancel();
    EXPECT_EQ(names().size(), 6u);
}

TEST_F(DataModule, AQueryHoldsOneRowAtATimeUntilItIsCounted) {
    open();
    dm.Query1.clearSql();
    dm.Query1.addSql("SELECT dbname FROM ymzt");
    dm.Query1.open();
    dm.Query1.next();
    EXPECT_EQ(dm.Query1.fieldAsString("dbname"), "账套2024");
    // Counting reads the rest in, and the rows passed still count.
    EXPECT_EQ(dm.Query1.recordCount(), 6u);
    EXPECT_EQ(dm.Query1.fieldAsString("dbname"), "账套2024");
    Strings rest;
    for (; !dm.Query1.eof(); dm.Query1.next())
        rest.push_back(dm.Query1.fieldAsString("dbname"));
    EXPECT_EQ(rest, (Strings{"账套2024", "\tERP2024", "", "", "Shop]Data"}));
    EXPECT_EQ(dm.Query1.recordCount(), 6u);
    // The connection is free again: a command runs at once.
    dm.comm1.setCommandText("SET TEXTSIZE 1000");
    dm.comm1.execute();
}

TEST_F(DataModule, AQueryReadsEveryResultSetOfItsBatch) {
    open();
    dm.Query1.clearSql();
    dm.Query1.addSql("SELECT DB_NAME() AS here;");
    dm.Query1.addSql("SELECT dbname FROM ymzt;");
    dm.Query1.addSql("SELECT @@SPID AS spid");
    dm.Query1.open();
    EXPECT_EQ(dm.Query1.fieldAsString("here"), "master");
    ASSERT_TRUE(dm.Query1.nextRecordset());
    EXPECT_EQ(dm.Query1.fieldAsString("dbname"), "  ERP2024 "); // the rest of it is skipped
    ASSERT_TRUE(dm.Query1.nextRecordset());
    EXPECT_FALSE(dm.Query1.fieldAsString("spid").empty());
    dm.Query1.next();
    EXPECT_TRUE(dm.Query1.eof());
    EXPECT_FALSE(dm.Query1.nextRecordset());
    EXPECT_EQ(server->journal().attentions(), 0); // nothing had to be cancelled
}

TEST_F(DataModule, AFailureInALaterStatementOfAQueryBatchIsRaisedWhenReached) {
    open();
    dm.Query1.clearSql();
    dm.Query1.addSql("SELECT DB_NAME() AS here;");
    dm.Query1.addSql("SELECT dbname FROM nosuch");
    dm.Query1.open();
    EXPECT_EQ(dm.Query1.fieldAsString("here"), "master");
    try {
        dm.Query1.nextRecordset();
        FAIL() << "no error";
    } catch (const odbc::Error& e) {
        EXPECT_TRUE(e.hasNativeError(208)) << e.what();
    }
    EXPECT_EQ(names().size(), 6u);
}

// The trace shows every call with its outcome and the server's words, and
// the connection string without its password.
TEST_F(DataModule, TheTraceRecordsTheConversationButNeverThePassword) {
    const std::string path = testing::TempDir() + "odbc-trace.txt";
    std::remove(path.c_str());
    odbc::detail::traceTo(path);
    open();
    EXPECT_THROW(dm.conn1.setDefaultDatabase("gone"), odbc::Error);
    dm.conn1.close();
    odbc::detail::traceTo("");
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string trace = text.str();
    EXPECT_NE(trace.find("-> SQLDriverConnect"), std::string::npos) << trace;
    EXPECT_NE(trace.find("PWD={***}"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(e2e::password), std::string::npos) << trace;
    EXPECT_NE(trace.find("USE [gone]"), std::string::npos) << trace;
    EXPECT_NE(trace.find("SQL_ERROR"), std::string::npos) << trace;
    EXPECT_NE(trace.find("911"), std::string::npos) << trace;
    EXPECT_NE(trace.find("<- SQLDisconnect SQL_SUCCESS"), std::string::npos) << trace;
}

} // namespace
