// The stand-in through FreeTDS's own command-line client.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "sqlstandin/BaseFixture.h"
#include "sqlstandin/Server.h"

namespace {

using sqlstandin::Server;

class Tsql : public ::testing::Test {
protected:
    void SetUp() override {
        tsql = standin_test::findProgram("tsql");
        if (!tsql)
            GTEST_SKIP() << "tsql (Debian package freetds-bin) is not installed";
    }

    standin_test::CommandResult run(const std::string& password, const std::string& script) {
        return standin_test::runCommand({*tsql, "-H", "127.0.0.1", "-p",
                                         std::to_string(server.port()), "-U", "sa", "-P", password},
                                        script);
    }

    std::optional<std::string> tsql;
    Server server{sqlstandin::baseFixture()};
};

TEST_F(Tsql, ListsTheRegisteredNames) {
    const auto result = run("Standin#2026", "SELECT   dbname    From   ymzt\ngo\nexit\n");
    ASSERT_TRUE(result.exitCode) << result.output;
    EXPECT_EQ(*result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("  ERP2024 "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("账套2024"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("(6 rows affected)"), std::string::npos) << result.output;
    const auto batches = server.journal().lastLoggedIn().batches();
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches.back().find("SELECT   dbname    From   ymzt"), 0u) << batches.back();
}

TEST_F(Tsql, ShowsTheServersErrors) {
    const auto result = run("Standin#2026", "USE [nosuch]\ngo\nSELECT x FROM ymzt\ngo\nexit\n");
    EXPECT_NE(result.output.find("Msg 911"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Msg 207"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Invalid column name 'x'."), std::string::npos) << result.output;
}

TEST_F(Tsql, AWrongPasswordIsRefused) {
    const auto result = run("not-the-password", "exit\n");
    EXPECT_NE(result.output.find("Login failed for user 'sa'."), std::string::npos)
        << result.output;
    ASSERT_TRUE(result.exitCode);
    EXPECT_NE(*result.exitCode, 0);
    EXPECT_FALSE(server.journal().last().login->accepted);
}

} // namespace
