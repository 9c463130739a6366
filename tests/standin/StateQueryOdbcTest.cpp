// The state query through unixODBC and the FreeTDS driver: the bigint,
// numeric, bit and uniqueidentifier columns decode, and a login that may not
// read msdb still gets the rest of the batch.

#include <gtest/gtest.h>

#include <regex>

#include "OdbcClient.h"
#include "ProgramLayer.h"
#include "RawTds.h"
#include "TokenReader.h"
#include "Utf.h"
#include "StateQuery.h"
#include "sqlstandin/BaseFixture.h"
#include "sqlstandin/Server.h"

namespace {

using sqlstandin::Server;
using standin_test::connectionString;
using standin_test::kClerkPassword;
using standin_test::kSaPassword;
using standin_test::OdbcConnection;
using standin_test::stateQuery;
using Cell = std::optional<std::string>;
using Rows = std::vector<std::vector<Cell>>;

const std::regex kGuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

sqlstandin::Fixture ofVersion(const std::string& version) {
    auto fixture = sqlstandin::baseFixture();
    fixture.version = sqlstandin::ServerVersion::parse(version);
    auto& erp = *fixture.findDatabase("ERP2024");
    erp.files[0].sizePages = 2'000'000'000; // beyond an int once the log is added
    erp.files[0].usedPages = 12800;
    erp.published = true;
    erp.availabilityGroup = true;
    erp.mirroring = true;
    erp.logShipping = true;
    return fixture;
}

TEST(StateQueryThroughTheDriver, EveryVersionsColumnsDecode) {
    struct Case {
        std::string version;
        std::size_t resultSets;
        std::vector<std::string> firstColumns;
    };
    const std::vector<Case> cases = {
        {"16.0.1000", 6,
         {"recovery_model_desc", "log_reuse_wait_desc", "database_id", "is_published",
          "is_cdc_enabled", "replica_id", "session_id", "server_name", "engine_edition"}},
        {"10.50.1600", 6,
         {"recovery_model_desc", "log_reuse_wait_desc", "database_id", "is_published",
          "is_cdc_enabled", "session_id", "server_name", "engine_edition"}},
        {"9.0.5000", 3, {"recovery_model_desc", "log_reuse_wait_desc", "session_id"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Server server(ofVersion(c.version));
        OdbcConnection probe(connectionString(server.port(), "sa", kSaPassword, "ERP2024"));
        const int major = sqlstandin::ServerVersion::parse(c.version).major;
        const auto e = probe.execute(stateQuery(major));
        ASSERT_TRUE(e.succeeded) << e.describe();
        ASSERT_EQ(e.results.size(), c.resultSets);
        EXPECT_EQ(e.results[0].columns, c.firstColumns);
        const auto& state = e.results[0].rows.at(0);
        EXPECT_EQ(state[0], "FULL");
        EXPECT_EQ(state[1], "NOTHING");
        const auto& sizes = major >= 10 ? std::vector{e.results[3], e.results[4]}
                                        : std::vector{e.results[1], e.results[2]};
        EXPECT_EQ(sizes[0].rows, (Rows{{"2000000000"}}));
        EXPECT_EQ(sizes[1].rows, (Rows{{"131072"}}));
        if (major < 10)
            continue;
        EXPECT_EQ(state[2], "5");
        EXPECT_EQ(state[3], "1") << "published";
        EXPECT_EQ(state[4], "0") << "no change data capture";
        if (major >= 11) {
            ASSERT_TRUE(state[5]);
            EXPECT_TRUE(std::regex_match(*state[5], kGuid)) << *state[5];
        }
        EXPECT_EQ(state.back(), "3") << "Enterprise";
        const auto& lsn = e.results[1].rows.at(0).at(0);
        ASSERT_TRUE(lsn);
        EXPECT_TRUE(std::regex_match(*lsn, std::regex("[1-9][0-9]{0,24}"))) << *lsn;
        const auto& mirroring = e.results[2].rows.at(0).at(0);
        ASSERT_TRUE(mirroring);
        EXPECT_TRUE(std::regex_match(*mirroring, kGuid)) << *mirroring;
        EXPECT_EQ(e.results[5].rows, (Rows{{"ERP2024"}}));
    }
}

TEST(StateQueryThroughTheDriver, TheDriverReadsTheValuesTheWireCarries) {
    Server server(ofVersion("16.0.1000"));
    const auto query = stateQuery(16);

    standin_test::RawTdsClient raw(server.port());
    standin_test::Login7Fields login;
    login.database = "ERP2024";
    ASSERT_TRUE(raw.login(login));
    ASSERT_TRUE(raw.sendMessage(0x01, standin_test::buildBatch(sqlstandin::toUtf16(query))));
    const auto reply = raw.readReply();
    ASSERT_TRUE(reply);
    std::vector<Rows> onTheWire;
    for (const auto& token : standin_test::readTokens(reply->payload)) {
        if (std::holds_alternative<standin_test::ColMetadataToken>(token))
            onTheWire.emplace_back();
        else if (const auto* row = std::get_if<standin_test::RowToken>(&token))
            onTheWire.back().push_back(row->values);
    }

    OdbcConnection probe(connectionString(server.port(), "sa", kSaPassword, "ERP2024"));
    const auto e = probe.execute(query);
    ASSERT_TRUE(e.succeeded) << e.describe();
    ASSERT_EQ(e.results.size(), onTheWire.size());
    for (std::size_t i = 0; i < onTheWire.size(); ++i) {
        SCOPED_TRACE("result set " + std::to_string(i));
        auto expected = onTheWire[i];
        if (i == 0)
            expected.at(0).at(6) = e.results[0].rows.at(0).at(6); // each connection its own @@SPID
        EXPECT_EQ(e.results[i].rows, expected);
    }
}

TEST(StateQueryThroughTheDriver, TheSimpleDatabasesIncludeTheSystemOnes) {
    Server server(sqlstandin::baseFixture());
    OdbcConnection probe(connectionString(server.port(), "sa", kSaPassword));
    const auto e = probe.execute(standin_test::kSimpleDatabasesQuery);
    ASSERT_TRUE(e.succeeded) << e.describe();
    ASSERT_EQ(e.results.size(), 1u);
    EXPECT_EQ(e.results[0].rows,
              (Rows{{"master", "STANDIN"}, {"tempdb", "STANDIN"}, {"msdb", "STANDIN"}}));
}

TEST(StateQueryThroughTheDriver, WithoutMsdbTheBatchStillAnswersTheRest) {
    auto fixture = sqlstandin::baseFixture();
    fixture.findDatabase("ERP2024")->logShipping = true;
    Server server(fixture);
    OdbcConnection probe(connectionString(server.port(), "clerk", kClerkPassword, "ERP2024"));
    const auto e = probe.execute(stateQuery(16) + ";\r\nSELECT DB_NAME() AS here");
    EXPECT_FALSE(e.succeeded) << "the log shipping query failed";
    ASSERT_TRUE(e.hasNative(229)) << e.describe();
    ASSERT_EQ(e.results.size(), 6u) << e.describe();
    EXPECT_EQ(e.results[4].rows, (Rows{{"131072"}}));
    EXPECT_EQ(e.results[5].columns, std::vector<std::string>{"here"});
    EXPECT_EQ(e.results[5].rows, (Rows{{"ERP2024"}}));
    for (const auto& d : e.diagnostics) {
        if (d.native == 229) {
            EXPECT_NE(d.message.find("The SELECT permission was denied on the object "
                                     "'log_shipping_primary_databases', database 'msdb', schema "
                                     "'dbo'."),
                      std::string::npos)
                << d.message;
        }
    }
}

} // namespace
