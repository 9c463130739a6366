// What the server takes on at most: messages before a login, connections at
// once, and a server that goes silent after the PRELOGIN.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "OdbcClient.h"
#include "Packet.h"
#include "RawTds.h"
#include "TestSupport.h"
#include "TokenReader.h"
#include "sqlstandin/BaseFixture.h"
#include "sqlstandin/Server.h"

namespace {

using sqlstandin::Server;
using standin_test::RawTdsClient;
using Bytes = std::vector<std::uint8_t>;

// A valid PRELOGIN followed by padding up to `size` bytes.
Bytes preloginOf(std::size_t size) {
    Bytes payload = standin_test::buildPrelogin();
    payload.resize(size, 0);
    return payload;
}

TEST(PreloginLimit, NothingLargerThanALogin7MayBeIsTakenBeforeALogin) {
    Server server(sqlstandin::baseFixture());
    {
        RawTdsClient client(server.port());
        ASSERT_TRUE(client.sendMessage(0x12, preloginOf(sqlstandin::kMaxPreloginMessageSize)));
        const auto reply = client.readReply();
        ASSERT_TRUE(reply) << "128K-1 bytes is still a PRELOGIN";
        EXPECT_EQ(reply->type, 0x04);
    }
    {
        RawTdsClient client(server.port());
        client.sendMessage(0x12, preloginOf(sqlstandin::kMaxPreloginMessageSize + 1));
        EXPECT_TRUE(client.serverClosed());
    }
    {
        RawTdsClient client(server.port());
        ASSERT_TRUE(client.sendMessage(0x12, standin_test::buildPrelogin()));
        ASSERT_TRUE(client.readReply());
        client.sendMessage(0x10, Bytes(200'000, 0)); // not even parsed
        EXPECT_TRUE(client.serverClosed());
    }
    // Once logged in, a client may send far more.
    RawTdsClient client(server.port());
    ASSERT_TRUE(client.login());
    const std::string literal(150'000, 'b'); // a 300 KB batch
    ASSERT_TRUE(client.sendMessage(
        0x01, standin_test::buildBatch(u"SELECT N'" +
                                       std::u16string(literal.begin(), literal.end()) + u"'")));
    const auto reply = client.readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(standin_test::rowsIn(standin_test::readTokens(reply->payload)),
              (std::vector<std::vector<std::optional<std::string>>>{{literal}}));
}

// Tries to log in until a slot is free: a connection's slot comes free only
// once its thread has ended, a moment after its close is journaled.
bool logsInWhenASlotIsFree(std::uint16_t port) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        RawTdsClient client(port);
        if (client.login())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(ConnectionLimit, PeersBeyondTheLimitAreClosedAndTheOthersServed) {
    sqlstandin::ServerLimits limits;
    limits.maxConnections = 3;
    Server server(sqlstandin::baseFixture(), 0, "127.0.0.1", limits);
    // Two slow peers that never finish their PRELOGIN, and one logged in.
    const Bytes halfPrelogin = {0x12, 0x01, 0x00, 0x40, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    auto slow1 = std::make_unique<RawTdsClient>(server.port());
    auto slow2 = std::make_unique<RawTdsClient>(server.port());
    ASSERT_TRUE(slow1->send(halfPrelogin));
    ASSERT_TRUE(slow2->send(halfPrelogin));
    RawTdsClient working(server.port());
    ASSERT_TRUE(working.login());

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        RawTdsClient extra(server.port());
        extra.send(standin_test::framed(0x12, standin_test::buildPrelogin()));
        EXPECT_TRUE(extra.serverClosed()) << "a fourth connection must not be served";
    }
    // A served connection is journaled once its thread starts; refused ones never are.
    for (int wait = 0; wait < 400 && server.journal().connections.size() < 3; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(server.journal().connections.size(), 3u) << "the refused ones are not journaled";
    std::size_t refusals = 0;
    for (const auto& entry : server.journalSince(0).entries) {
        if (entry.kind == sqlstandin::JournalEntry::Kind::Refused) {
            ++refusals;
            EXPECT_EQ(entry.connectionLimit, 3u);
        }
    }
    EXPECT_EQ(refusals, 3u);

    ASSERT_TRUE(working.sendMessage(0x01, standin_test::buildBatch(u"SELECT 1")));
    const auto reply = working.readReply();
    ASSERT_TRUE(reply) << "those inside the limit are still served";
    EXPECT_EQ(standin_test::rowsIn(standin_test::readTokens(reply->payload)).size(), 1u);

    slow1.reset(); // hangs up, and frees its slot
    EXPECT_TRUE(logsInWhenASlotIsFree(server.port()));
}

TEST(SilentAfterPrelogin, AClientsLoginTimeOutFires) {
    Server server(sqlstandin::baseFixture());
    sqlstandin::Faults faults;
    faults.silentAfterPrelogin = true;
    server.setFaults(faults);

    try {
        standin_test::OdbcConnection connection(
            standin_test::connectionString(server.port(), "sa", "Standin#2026"), 2);
        FAIL() << "the login succeeded against a silent server";
    } catch (const standin_test::OdbcFailure& failure) {
        ASSERT_FALSE(failure.diagnostics.empty());
        bool timedOut = false;
        for (const auto& d : failure.diagnostics)
            timedOut = timedOut || d.sqlState == "HYT00";
        EXPECT_TRUE(timedOut) << failure.what();
    }
    const auto journal = server.journal();
    ASSERT_EQ(journal.connections.size(), 1u);
    EXPECT_FALSE(journal.last().login) << "the LOGIN7 was never answered";
    EXPECT_EQ(journal.last().roundTrips, 1) << "only the PRELOGIN was";

    // A fresh client is served normally once the fault is off.
    server.setFaults({});
    standin_test::OdbcConnection connection(
        standin_test::connectionString(server.port(), "sa", "Standin#2026"), 2);
    EXPECT_TRUE(connection.execute("SELECT 1").succeeded);
}

} // namespace
