// Malformed traffic closes the connection that sent it; the server goes on
// serving everyone else.

#include <gtest/gtest.h>

#include <random>

#include "ProgramLayer.h"
#include "RawTds.h"
#include "TestSupport.h"
#include "sqlstandin/BaseFixture.h"
#include "sqlstandin/Server.h"

namespace {

using sqlstandin::Server;
using standin_test::RawTdsClient;
using Bytes = std::vector<std::uint8_t>;

Bytes packet(std::uint8_t type, std::uint8_t status, std::uint16_t length, const Bytes& body) {
    Bytes out = {type,
                 status,
                 static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length),
                 0,
                 0,
                 1,
                 0};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes whole(std::uint8_t type, const Bytes& payload) {
    return standin_test::framed(type, payload);
}

// What to do before the bad bytes go out.
enum class Stage { Fresh, AfterPrelogin, LoggedIn };

struct Abuse {
    std::string name;
    Stage stage;
    Bytes bytes;
    bool halfClose = false; // then stop sending, as a client that hangs up mid-packet
};

std::vector<Abuse> abuses() {
    std::vector<Abuse> out;
    out.push_back({"LengthShorterThanTheHeader", Stage::Fresh, packet(0x12, 1, 4, {})});
    out.push_back({"LengthZero", Stage::LoggedIn, packet(0x01, 1, 0, {})});
    out.push_back(
        {"LengthBeyondTheLargestPacket", Stage::Fresh, packet(0x12, 1, 0xFFFF, Bytes(64, 0))});
    out.push_back({"UnknownPacketType", Stage::Fresh, packet(0x55, 1, 12, {1, 2, 3, 4})});
    out.push_back({"UnknownPacketTypeAfterLogin", Stage::LoggedIn, packet(0x2A, 1, 8, {})});
    out.push_back({"OldStyleLogin", Stage::Fresh, whole(0x02, Bytes(200, 'x'))});
    out.push_back(
        {"PreloginWithoutTerminator", Stage::Fresh, whole(0x12, {0x00, 0x00, 0x05, 0x00, 0x01})});
    out.push_back({"PreloginOptionOutsideTheMessage", Stage::Fresh,
                   whole(0x12, {0x01, 0x40, 0x00, 0x00, 0x10, 0xFF})});
    {
        auto login = standin_test::buildLogin7({});
        login.resize(login.size() / 2); // the length field still claims it all
        out.push_back({"TruncatedLogin7", Stage::AfterPrelogin, whole(0x10, login)});
    }
    out.push_back(
        {"Login7ShorterThanItsFixedPart", Stage::AfterPrelogin, whole(0x10, Bytes(40, 0))});
    {
        auto login = standin_test::buildLogin7({});
        login[68] = 0xFF; // database offset far outside
        login[69] = 0x7F;
        out.push_back({"Login7FieldOutsideTheMessage", Stage::AfterPrelogin, whole(0x10, login)});
    }
    out.push_back({"BatchBeforeLogin", Stage::AfterPrelogin,
                   whole(0x01, standin_test::buildBatch(u"SELECT 1"))});
    out.push_back({"AttentionBeforeLogin", Stage::Fresh, whole(0x06, {})});
    out.push_back({"SecondLogin", Stage::LoggedIn, whole(0x10, standin_test::buildLogin7({}))});
    out.push_back(
        {"PreloginAfterLogin", Stage::LoggedIn, whole(0x12, standin_test::buildPrelogin())});
    {
        Bytes batch = standin_test::buildBatch(u"SELECT 1");
        batch.push_back('x'); // half a UTF-16 unit
        out.push_back({"OddLengthSqlText", Stage::LoggedIn, whole(0x01, batch)});
    }
    out.push_back(
        {"AllHeadersLongerThanTheMessage", Stage::LoggedIn, whole(0x01, {0xFF, 0, 0, 0, 'S', 0})});
    out.push_back({"BatchTooShortForAllHeaders", Stage::LoggedIn, whole(0x01, {1, 0})});
    {
        Bytes bytes = packet(0x01, 0, 16, Bytes(8, 0));     // first packet of a batch...
        const auto rpc = packet(0x03, 1, 12, {0, 0, 0, 0}); // ...continued as an RPC
        bytes.insert(bytes.end(), rpc.begin(), rpc.end());
        out.push_back({"TypeChangesInsideAMessage", Stage::LoggedIn, bytes});
    }
    out.push_back({"TransactionManagerRequest", Stage::LoggedIn, whole(0x0E, Bytes(30, 0))});
    out.push_back({"HeaderCutOff", Stage::Fresh, {0x12, 0x01, 0x00}, true});
    out.push_back({"BodyCutOff", Stage::LoggedIn, packet(0x01, 1, 400, Bytes(50, 0)), true});
    {
        std::mt19937 random(2026);
        Bytes noise(3000);
        for (auto& b : noise)
            b = static_cast<std::uint8_t>(random());
        noise[0] = 0x77; // not a packet type
        out.push_back({"RandomNoise", Stage::Fresh, noise});
    }
    return out;
}

class Robustness : public ::testing::TestWithParam<Abuse> {
protected:
    Server server{sqlstandin::baseFixture()};
};

TEST_P(Robustness, ClosesThatConnectionAndServesOthers) {
    const auto& abuse = GetParam();
    // A healthy client connected before the abuse must survive it.
    const auto bystander = standin_test::openConnection(server);
    {
        RawTdsClient client(server.port());
        if (abuse.stage != Stage::Fresh) {
            ASSERT_TRUE(client.sendMessage(0x12, standin_test::buildPrelogin()));
            ASSERT_TRUE(client.readReply());
        }
        if (abuse.stage == Stage::LoggedIn) {
            ASSERT_TRUE(client.sendMessage(0x10, standin_test::buildLogin7({})));
            ASSERT_TRUE(client.readReply());
        }
        client.send(abuse.bytes);
        if (abuse.halfClose)
            client.shutdownWrite();
        EXPECT_TRUE(client.serverClosed()) << "the server kept a broken connection open";
    }
    const std::string list = "SELECT   dbname    From   ymzt";
    EXPECT_EQ(standin_test::queryColumn(*bystander, list, "dbname").size(), 6u);
    const auto newcomer = standin_test::openConnection(server);
    EXPECT_EQ(standin_test::queryColumn(*newcomer, list, "dbname").size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(MalformedTraffic, Robustness, ::testing::ValuesIn(abuses()),
                         [](const ::testing::TestParamInfo<Abuse>& info) {
                             return info.param.name;
                         });

TEST(RobustnessOfShutdown, StoppingTheServerEndsIdleAndWaitingConnections) {
    auto server = std::make_unique<Server>(sqlstandin::baseFixture());
    RawTdsClient idle(server->port());
    RawTdsClient waiting(server->port());
    ASSERT_TRUE(waiting.login());
    ASSERT_TRUE(waiting.sendMessage(0x01, standin_test::buildBatch(u"WAITFOR DELAY '01:00:00'")));
    server.reset(); // must not wait for the hour
    EXPECT_TRUE(idle.serverClosed());
    EXPECT_TRUE(waiting.serverClosed());
}

TEST(RobustnessOfShutdown, AClientThatNeverReadsDoesNotHoldTheServer) {
    sqlstandin::Fixture fixture = sqlstandin::baseFixture();
    auto& ymzt = *fixture.findDatabase("master")->findTable("ymzt");
    for (int i = 0; i < 2000; ++i)
        ymzt.rows.push_back({std::string(200, 'x')});
    auto server = std::make_unique<Server>(fixture);
    RawTdsClient greedy(server->port());
    ASSERT_TRUE(greedy.login());
    // Ask for a large result many times over and never read it.
    for (int i = 0; i < 20; ++i)
        greedy.sendMessage(0x01, standin_test::buildBatch(u"SELECT dbname FROM ymzt"));
    server.reset(); // must not block on the full socket
    EXPECT_TRUE(greedy.serverClosed());
}

} // namespace
