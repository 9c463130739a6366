// Traffic between the driver and the stand-in must decode cleanly in a
// protocol analyser (tshark's TDS dissector).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include "ProgramLayer.h"
#include "TestSupport.h"
#include "sqlstandin/BaseFixture.h"
#include "sqlstandin/Server.h"

namespace {

using standin_test::errorOf;
using standin_test::execute;
using standin_test::openConnection;
using standin_test::queryColumn;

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
        sqlstandin::Server server(sqlstandin::baseFixture());
        port = server.port();
        server.captureTo(file);
        {
            // Failures are part of the session: only the bytes matter here.
            const auto connection = openConnection(server, "sa", "Standin#2026", "ERP2024");
            const auto query = [&](const std::string& sql) {
                errorOf([&] { queryColumn(*connection, sql); });
            };
            const auto command = [&](const std::string& sql, int timeout = 30) {
                errorOf([&] { execute(*connection, sql, std::chrono::seconds(timeout)); });
            };
            query("SELECT   dbname    From   master..ymzt");
            query("SELECT SERVERPROPERTY('ProductVersion')");
            query("SELECT recovery_model_desc, log_reuse_wait_desc, @@SPID FROM sys.databases "
                  "WHERE database_id = DB_ID();\r\nSELECT SUM(size) FROM sys.database_files "
                  "WHERE type = 0;\r\nSELECT SUM(size) FROM sys.database_files WHERE type = 1");
            query("SELECT percent_complete FROM sys.dm_exec_requests");
            command("ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE");
            command("CHECKPOINT");
            command("DBCC SHRINKDATABASE([ERP2024], 1)");
            command("ALTER DATABASE [nosuch] SET RECOVERY FULL");
            command("BACKUP LOG [ERP2024] WITH NO_LOG;\r\nDBCC SHRINKDATABASE([ERP2024], 1)");
            command("USE [账套2024]");
            command("truncate table bl_idxdrf\r\ntruncate table bl_nosuch");
            query("SELECT nosuch FROM bl_buydrf");
            command("WAITFOR DELAY '00:00:20'", 1);
            query("SELECT 1 AS one, @@SPID AS spid");
        }
        errorOf([&] { openConnection(server, "sa", "wrong"); });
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
