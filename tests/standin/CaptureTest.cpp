// Traffic between the driver and the stand-in must decode cleanly in a
// protocol analyser (tshark's TDS dissector).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include "OdbcClient.h"
#include "TestSupport.h"
#include "sqlstandin/Server.h"

namespace {

using standin_test::connectionString;
using standin_test::OdbcConnection;

// One line per frame that the filter matches.
std::vector<std::string> tsharkLines(const std::string& tshark, const std::string& file,
                                     std::uint16_t port, const std::string& filter,
                                     const std::vector<std::string>& fields) {
    std::vector<std::string> argv = {
        tshark, "-n",   "-r", file,    "-d", "tcp.port==" + std::to_string(port) + ",tds",
        "-Y",   filter, "-T", "fields"};
    for (const auto& f : fields) {
        argv.push_back("-e");
        argv.push_back(f);
    }
    const auto result = standin_test::runCommand(argv, "");
    EXPECT_TRUE(result.exitCode && *result.exitCode == 0) << result.output;
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.find("Running as user") == std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

TEST(Capture, ASessionOfTheProgramDecodesWithoutErrors) {
    const auto tshark = standin_test::findProgram("tshark");
    if (!tshark)
        GTEST_SKIP() << "tshark is not installed";

    const auto file = (std::filesystem::temp_directory_path() /
                       ("standin-capture-" + std::to_string(::getpid()) + ".pcap"))
                          .string();
    std::uint16_t port = 0;
    {
        sqlstandin::Server server(standin_test::loadFixture("sample.json"));
        port = server.port();
        server.captureTo(file);
        {
            OdbcConnection connection(connectionString(server.port(), "sa", "Standin#2026"));
            connection.execute("SELECT   dbname    From   ymzt");
            connection.execute("USE [账套2024]");
            connection.execute(
                "BACKUP LOG [账套2024] WITH NO_LOG;\r\nDBCC SHRINKDATABASE([账套2024], 1)");
            connection.execute("truncate table bl_idxdrf\r\ntruncate table bl_nosuch");
            connection.execute("SELECT nosuch FROM bl_buydrf");
            connection.execute("WAITFOR DELAY '00:00:20'", 1);
            connection.execute("SELECT 1 AS one, @@SPID AS spid");
        }
        try {
            OdbcConnection refused(connectionString(server.port(), "sa", "wrong"));
        } catch (const standin_test::OdbcFailure&) {
        }
    } // the server flushes and closes the capture as it stops

    // Every kind of message of the session was recognised as TDS.
    const auto types = tsharkLines(*tshark, file, port, "tds", {"tds.type"});
    for (const char* type : {"18", "16", "1", "6", "4"}) {
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end())
            << "no TDS message of type " << type;
    }
    // Nothing malformed and no error anywhere.
    EXPECT_EQ(tsharkLines(*tshark, file, port, "_ws.malformed || _ws.expert.severity >= 8388608",
                          {"frame.number", "_ws.expert.message"}),
              std::vector<std::string>{});
    // Nor a warning about anything the server sent. (The dissector does warn
    // about the feature extension in FreeTDS's own LOGIN7.)
    EXPECT_EQ(
        tsharkLines(*tshark, file, port,
                    "tcp.srcport == " + std::to_string(port) + " && _ws.expert.severity >= 6291456",
                    {"frame.number", "_ws.expert.message"}),
        std::vector<std::string>{});
    std::filesystem::remove(file);
}

} // namespace
