// Logins through unixODBC and the FreeTDS driver: as the program connects,
// through its own database layer, and with connection texts written by hand
// to see what the driver makes of them.

#include <gtest/gtest.h>

#include <algorithm>

#include "OdbcClient.h"
#include "ProgramLayer.h"
#include "RawTds.h"
#include "TestSupport.h"
#include "TokenReader.h"
#include "sqlstandin/BaseFixture.h"
#include "sqlstandin/Server.h"

namespace {

using sqlstandin::baseFixture;
using sqlstandin::Server;
using standin_test::connectionString;
using standin_test::errorOf;
using standin_test::OdbcConnection;
using standin_test::OdbcFailure;
using standin_test::openConnection;

class OdbcLogin : public ::testing::Test {
protected:
    Server server{baseFixture()};
};

TEST_F(OdbcLogin, AnAcceptedLoginIsJournaledWithoutThePassword) {
    OdbcConnection connection(
        connectionString(server.port(), "sa", "Standin#2026", "master", "APP={logcompress};"));
    EXPECT_EQ(connection.currentCatalog(), "master");

    const auto journal = server.journal();
    const auto& record = journal.lastLoggedIn();
    ASSERT_TRUE(record.login);
    const auto& login = *record.login;
    EXPECT_EQ(login.userName, "sa");
    EXPECT_EQ(login.database, "master");
    EXPECT_EQ(login.appName, "logcompress");
    EXPECT_FALSE(login.hostName.empty());
    EXPECT_EQ(login.serverName, "127.0.0.1");
    EXPECT_EQ(login.tdsVersion, 0x74000004u) << "FreeTDS with TDS version auto sends 7.4";
    EXPECT_FALSE(login.integratedSecurity);
    EXPECT_TRUE(login.accepted);
    for (const auto* field : {&login.userName, &login.database, &login.appName, &login.hostName,
                              &login.serverName, &login.libraryName, &login.language}) {
        EXPECT_EQ(field->find("Standin#2026"), std::string::npos);
    }
    EXPECT_EQ(record.roundTrips, 2) << "PRELOGIN and LOGIN7";
    EXPECT_TRUE(record.batches().empty()) << "the driver sends nothing by itself after logging in";
}

TEST_F(OdbcLogin, RefusedLoginsGetTheServersErrors) {
    struct Case {
        const char* name;
        std::string user;
        std::string password;
        std::string database;
        bool refuseAll;
        std::vector<long> natives;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"wrong password",
         "sa",
         "standin#2026",
         "master",
         false,
         {18456},
         "Login failed for user 'sa'."},
        {"unknown login",
         "nobody",
         "x",
         "master",
         false,
         {18456},
         "Login failed for user 'nobody'."},
        {"unknown database",
         "sa",
         "Standin#2026",
         "nosuch",
         false,
         {4060, 18456},
         "Cannot open database \"nosuch\" requested by the login. The login failed."},
        {"refusing every login",
         "sa",
         "Standin#2026",
         "master",
         true,
         {18456},
         "Login failed for user 'sa'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setFaults({.refuseLogins = c.refuseAll});
        server.clearJournal();
        const auto error = errorOf([&] { openConnection(server, c.user, c.password, c.database); });
        ASSERT_TRUE(error) << "connected";
        EXPECT_EQ(standin_test::nativeErrors(*error), c.natives) << error->what();
        EXPECT_EQ(standin_test::messageOf(*error, c.natives.front()), c.text) << error->what();
        const auto journal = server.journal();
        ASSERT_EQ(journal.connections.size(), 1u);
        ASSERT_TRUE(journal.last().login);
        EXPECT_FALSE(journal.last().login->accepted);
        EXPECT_EQ(journal.last().login->userName, c.user);
    }
}

TEST_F(OdbcLogin, TheDatabaseNamedInTheLoginIsCurrent) {
    const auto connection = openConnection(server, "sa", "Standin#2026", "账套2024");
    EXPECT_EQ(connection->defaultDatabase(), "账套2024");
    EXPECT_EQ(server.journal().lastLoggedIn().login->database, "账套2024");
}

TEST_F(OdbcLogin, DataSourceWithACommaWorksAndReachesTheLoginWithANulForTheComma) {
    const std::string dataSource = server.dataSource();
    EXPECT_EQ(dataSource, "127.0.0.1," + std::to_string(server.port()));
    OdbcConnection connection(
        "DRIVER={FreeTDS};Server=" + dataSource +
        ";Database={master};UID={sa};PWD={Standin#2026};ClientCharset=UTF-8;");
    EXPECT_TRUE(connection.execute("SELECT 1").succeeded);
    // FreeTDS cuts the text at the comma with a NUL and sends it all.
    EXPECT_EQ(server.journal().lastLoggedIn().login->serverName,
              std::string("127.0.0.1") + '\0' + std::to_string(server.port()));
}

// FreeTDS 1.3 ends a braced value at the first '}' that is followed by ';' or
// the end, and keeps doubled braces as they are written.
TEST_F(OdbcLogin, BracedValuesReachTheServerAsFreeTdsReadsThem) {
    struct Case {
        const char* name;
        std::string written;  // after PWD=
        std::string received; // the password the server then sees
    };
    const std::vector<Case> cases = {
        {"semicolon inside", "{a;b}", "a;b"},
        {"blanks kept", "{ sp }", " sp "},
        {"lone closing brace", "{a}b}", "a}b"},
        {"doubled brace stays doubled", "{a}}b;}", "a}}b;"},
        {"ending in a doubled brace", "{ends}}}", "ends}}"},
        {"brace then semicolon ends the value", "{a}};b}", "a}"},
    };
    sqlstandin::Fixture fixture = baseFixture();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        fixture.logins.push_back({"user" + std::to_string(i), cases[i].received, true, "master"});
    }
    Server custom(fixture);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string text =
            "DRIVER={FreeTDS};Server=127.0.0.1;Port=" + std::to_string(custom.port()) +
            ";Database={master};UID={user" + std::to_string(i) + "};PWD=" + cases[i].written +
            ";ClientCharset=UTF-8;";
        EXPECT_NO_THROW(OdbcConnection{text});
    }

    // And a user name written the ODBC way arrives with its brace still doubled.
    try {
        OdbcConnection connection(connectionString(custom.port(), "we}ird", "x"));
    } catch (const OdbcFailure&) {
    }
    EXPECT_EQ(custom.journal().last().login->userName, "we}}ird");
}

TEST_F(OdbcLogin, TrustedConnectionFailsInTheDriverBeforeAnyLoginArrives) {
    const std::string text =
        "DRIVER={FreeTDS};Server=127.0.0.1;Port=" + std::to_string(server.port()) +
        ";Database={master};Trusted_Connection=Yes;ClientCharset=UTF-8;";
    try {
        OdbcConnection connection(text, 5);
        ADD_FAILURE() << "connected";
    } catch (const OdbcFailure& failure) {
        EXPECT_TRUE(std::any_of(failure.diagnostics.begin(), failure.diagnostics.end(),
                                [](const auto& d) { return d.sqlState == "08001"; }))
            << failure.what();
    }
    const auto journal = server.journal();
    ASSERT_FALSE(journal.connections.empty());
    for (const auto& c : journal.connections) {
        EXPECT_FALSE(c.login) << "no LOGIN7 reached the server";
        EXPECT_EQ(c.roundTrips, 1) << "only the PRELOGIN was answered";
    }
}

TEST_F(OdbcLogin, AnIntegratedLoginIsAlwaysRefused) {
    standin_test::RawTdsClient client(server.port());
    standin_test::Login7Fields fields;
    fields.user = "";
    fields.password = "";
    fields.integratedSecurity = true;
    fields.sspi = {0x4E, 0x54, 0x4C, 0x4D, 0x53, 0x53, 0x50, 0x00};
    const auto reply = client.login(fields);
    ASSERT_TRUE(reply);
    const auto tokens = standin_test::readTokens(reply->payload);
    const auto messages = standin_test::messagesIn(tokens);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].number, 18456);
    EXPECT_EQ(messages[0].severity, 14);
    EXPECT_TRUE(standin_test::donesIn(tokens).back().status & 0x02);
    EXPECT_TRUE(client.serverClosed());
    const auto login = server.journal().last().login;
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->integratedSecurity);
    EXPECT_FALSE(login->accepted);
}

TEST_F(OdbcLogin, TheServersVersionDecidesTheTdsVersionAcknowledged) {
    struct Case {
        const char* version;
        std::uint32_t acknowledged;
        int major;
    };
    for (const auto& c : {Case{"9.0.5000", 0x72090002, 9}, Case{"10.50.1600", 0x730B0003, 10},
                          Case{"15.0.2000", 0x74000004, 15}}) {
        SCOPED_TRACE(c.version);
        auto fixture = baseFixture();
        fixture.version = sqlstandin::ServerVersion::parse(c.version);
        Server versioned(fixture);
        standin_test::RawTdsClient client(versioned.port());
        const auto reply = client.login();
        ASSERT_TRUE(reply);
        const auto tokens = standin_test::readTokens(reply->payload);
        const auto ack = std::find_if(tokens.begin(), tokens.end(), [](const auto& t) {
            return std::holds_alternative<standin_test::LoginAckToken>(t);
        });
        ASSERT_NE(ack, tokens.end());
        const auto& loginAck = std::get<standin_test::LoginAckToken>(*ack);
        EXPECT_EQ(loginAck.interface, 1);
        EXPECT_EQ(loginAck.tdsVersion, c.acknowledged);
        EXPECT_EQ(loginAck.major, c.major);
        // And the driver copes with each.
        const auto connection = openConnection(versioned);
        EXPECT_EQ(standin_test::queryColumn(*connection, "SELECT   dbname    From   ymzt", "dbname")
                      .size(),
                  6u);
    }
}

TEST_F(OdbcLogin, TheLoginReplyIsTheOneSqlServerSends) {
    standin_test::RawTdsClient client(server.port());
    const auto reply = client.login();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, 0x04);
    const auto tokens = standin_test::readTokens(reply->payload);
    std::vector<int> envTypes;
    for (const auto& t : tokens) {
        if (const auto* e = std::get_if<standin_test::EnvChangeToken>(&t))
            envTypes.push_back(e->type);
    }
    EXPECT_EQ(envTypes, (std::vector<int>{1, 7, 2, 4}))
        << "database, collation, language, packet size";
    const auto messages = standin_test::messagesIn(tokens);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].number, 5701);
    EXPECT_EQ(messages[0].state, 2);
    EXPECT_EQ(messages[0].text, "Changed database context to 'master'.");
    EXPECT_EQ(messages[1].number, 5703);
    EXPECT_EQ(messages[1].text, "Changed language setting to us_english.");
    const auto dones = standin_test::donesIn(tokens);
    ASSERT_EQ(dones.size(), 1u);
    EXPECT_EQ(dones[0].status, 0);
}

TEST_F(OdbcLogin, RepliesKeepToTheAgreedPacketSize) {
    sqlstandin::Fixture fixture = baseFixture();
    auto& ymzt = *fixture.findDatabase("master")->findTable("ymzt");
    for (int i = 0; i < 200; ++i)
        ymzt.rows.push_back({"database number " + std::to_string(i)});
    Server big(fixture);
    standin_test::RawTdsClient client(big.port());
    standin_test::Login7Fields fields;
    fields.packetSize = 512;
    const auto login = client.login(fields);
    ASSERT_TRUE(login);
    const auto tokens = standin_test::readTokens(login->payload);
    const auto size = std::find_if(tokens.begin(), tokens.end(), [](const auto& t) {
        const auto* e = std::get_if<standin_test::EnvChangeToken>(&t);
        return e && e->type == 4;
    });
    ASSERT_NE(size, tokens.end());
    EXPECT_EQ(std::get<standin_test::EnvChangeToken>(*size).newValue, "512");

    ASSERT_TRUE(
        client.sendMessage(0x01, standin_test::buildBatch(u"SELECT dbname FROM ymzt"), 512));
    const auto reply = client.readReply();
    ASSERT_TRUE(reply);
    EXPECT_LE(reply->largestPacket, 512u);
    EXPECT_GT(reply->payload.size(), 512u);
    EXPECT_EQ(standin_test::rowsIn(standin_test::readTokens(reply->payload)).size(), 206u);
}

TEST_F(OdbcLogin, DroppingTheConnectionAfterLoginIsReportedOnTheNextStatement) {
    server.setFaults({.dropAfterLogin = true});
    const auto connection = openConnection(server);
    EXPECT_TRUE(errorOf([&] { standin_test::queryColumn(*connection, "SELECT 1 AS one", "one"); }));
    EXPECT_TRUE(server.journal().lastLoggedIn().closed);
}

} // namespace
