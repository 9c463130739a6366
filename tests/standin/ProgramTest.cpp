// The sqlstandin program as a person or the start script runs it.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include <unistd.h>

#include "ProgramLayer.h"
#include "TestSupport.h"
#include "sqlstandin/BaseFixture.h"
#include "sqlstandin/Server.h"

namespace {

using standin_test::Subprocess;

constexpr auto kLimit = std::chrono::seconds(20);

std::uint16_t listeningPort(Subprocess& program) {
    const auto line = program.readLine(kLimit);
    if (!line)
        throw std::runtime_error("the program printed no line");
    std::smatch match;
    static const std::regex pattern("sqlstandin listening on 127\\.0\\.0\\.1:([0-9]+)");
    if (!std::regex_match(*line, match, pattern))
        throw std::runtime_error("unexpected first line: " + *line);
    return static_cast<std::uint16_t>(std::stoi(match[1]));
}

TEST(Program, ServesTheFixtureUntilASignal) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Subprocess program({SQLSTANDIN_PROGRAM, "--fixture",
                            standin_test::fixturePath("sample.json"), "--port", "0"});
        const auto port = listeningPort(program);
        {
            const auto connection = standin_test::openConnection(port);
            EXPECT_EQ(
                standin_test::queryColumn(*connection, "SELECT   dbname    From   ymzt", "dbname")
                    .size(),
                6u);
        }
        program.signal(signal);
        EXPECT_EQ(program.wait(kLimit), 0);
    }
}

TEST(Program, WritesACaptureWhenAsked) {
    const auto file = (std::filesystem::temp_directory_path() /
                       ("standin-program-" + std::to_string(::getpid()) + ".pcap"))
                          .string();
    Subprocess program({SQLSTANDIN_PROGRAM, "--fixture", standin_test::fixturePath("sample.json"),
                        "--port", "0", "--capture", file});
    const auto port = listeningPort(program);
    {
        const auto connection = standin_test::openConnection(port);
        EXPECT_EQ(standin_test::queryColumn(*connection, "SELECT 1 AS one", "one"),
                  std::vector<std::string>{"1"});
    }
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(kLimit), 0);
    // A pcap file with a header and some frames.
    EXPECT_GT(std::filesystem::file_size(file), 24u + 10 * 54u);
    std::filesystem::remove(file);
}

TEST(Program, ExitsWithADistinctStatusForEachKindOfFailure) {
    // Hold a port so the program finds it taken.
    sqlstandin::Server holder(sqlstandin::baseFixture());
    const std::string taken = std::to_string(holder.port());
    const std::string sample = standin_test::fixturePath("sample.json");
    const auto brokenFixture =
        (std::filesystem::temp_directory_path() / "standin-broken-fixture.json").string();
    { std::ofstream(brokenFixture) << R"({"version": "9.0.5000", "logins": []})"; }
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"port taken",
         {"--fixture", sample, "--port", taken},
         4,
         "port " + taken + " on 127.0.0.1 is already in use"},
        {"fixture missing", {"--fixture", "/nonexistent.json"}, 3, "/nonexistent.json"},
        {"fixture broken", {"--fixture", brokenFixture}, 3, "\"databases\" is missing"},
        {"no fixture", {"--port", "0"}, 2, "--fixture is required"},
        {"port not a number", {"--fixture", sample, "--port", "14x"}, 2, "--port"},
        {"port too large", {"--fixture", sample, "--port", "70000"}, 2, "--port"},
        {"unknown option", {"--fixture", sample, "--verbose", "1"}, 2, "unknown option --verbose"},
        {"address of no interface here",
         {"--fixture", sample, "--port", "0", "--host", "::2"},
         5,
         "cannot listen on ::2:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {SQLSTANDIN_PROGRAM};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const auto result = standin_test::runCommand(argv, "", kLimit);
        EXPECT_EQ(result.exitCode, c.status) << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    }
    std::filesystem::remove(brokenFixture);
}

} // namespace
