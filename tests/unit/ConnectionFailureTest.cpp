// The database layer's failures that need no server, through the real
// driver manager and driver.
#include "Data.h"
#include "odbc/Error.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port with nothing listening on it.
unsigned short refusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string sqlAuthText(const std::string& dataSource) {
    return "Provider=SQLOLEDB.1;Password=x;Persist Security Info=False;User ID=sa;"
           "Initial Catalog=master;Data Source=" + dataSource;
}

struct OpenFailure {
    const char* name;
    std::string text;
};
void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class OpenFails : public testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFails, RaisesTheErrorTypeAndStaysClosed) {
    TDM dm;
    dm.conn1.setConnectionString(GetParam().text);
    try {
        dm.conn1.setConnected(true);
        FAIL() << "opened";
    } catch (const odbc::Error& e) {
        EXPECT_FALSE(e.records().empty());
        EXPECT_FALSE(std::string(e.what()).empty());
        EXPECT_EQ(std::string(e.what()).find("Password=x"), std::string::npos);
    }
    EXPECT_FALSE(dm.conn1.connected());
    EXPECT_THROW(dm.Query1.open(), odbc::Error);
    EXPECT_THROW(dm.comm1.execute(), odbc::Error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFails,
    testing::Values(OpenFailure{"refused_port", sqlAuthText("127.0.0.1," + std::to_string(refusedPort()))},
                    OpenFailure{"empty_text", ""},
                    OpenFailure{"malformed_text", "Provider=SQLOLEDB.1;Data Source"},
                    OpenFailure{"unsupported_provider", "Provider=MSDASQL;Data Source=127.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClosedConnection, ClosingItAgainDoesNothing) {
    TDM dm;
    EXPECT_FALSE(dm.conn1.connected());
    dm.conn1.setConnected(false);
    dm.conn1.close();
    EXPECT_FALSE(dm.conn1.connected());
    EXPECT_EQ(dm.connStr, "");
}

TEST(ClosedConnection, RemembersTheDefaultDatabaseUntilTheTextChanges) {
    TDM dm;
    dm.conn1.setDefaultDatabase("ERP2024");
    EXPECT_EQ(dm.conn1.defaultDatabase(), "ERP2024");
    dm.conn1.setConnectionString(sqlAuthText("127.0.0.1"));
    EXPECT_EQ(dm.conn1.defaultDatabase(), "");
}

TEST(DataModule, UsesTheDesignTimeOuts) {
    TDM dm;
    EXPECT_EQ(dm.conn1.connectionTimeout.count(), 15);
    EXPECT_EQ(dm.conn1.commandTimeout.count(), 30);
    EXPECT_EQ(dm.comm1.commandTimeout.count(), 30);
    EXPECT_EQ(dm.Query1.commandTimeout.count(), 30);
}

} // namespace
