// The connection dialog's texts as the ODBC drivers that Windows has get
// them. No connection: under Wine the driver found is FreeTDS, so the
// Windows drivers are seen only here. On Windows, a dialog left empty (or
// ".", "(local)") means this machine, "(local)" to Microsoft's drivers.
#include "ConnectionText.h"
#include "odbc/ConnectionString.h"
#include "odbc/Error.h"

#include <gtest/gtest.h>

namespace {

using odbc::Driver;
using odbc::DriverKind;

const Driver windowsOwn{"SQL Server", DriverKind::WindowsSqlServer};
const Driver msOdbc17{"ODBC Driver 17 for SQL Server", DriverKind::MsOdbc};
const Driver msOdbc18{"ODBC Driver 18 for SQL Server", DriverKind::MsOdbc};
const Driver freeTds{"FreeTDS", DriverKind::FreeTds};

TEST(WindowsDrivers, TheBestOneInstalledIsPicked) {
    using Names = std::vector<std::string>;
    // What a Windows machine lists: its own "SQL Server" driver always, the
    // newer ODBC Drivers for SQL Server when installed, among drivers of
    // other kinds.
    const Names bare{"PostgreSQL Unicode", "SQL Server", "SQLite3"};
    Names with17 = bare;
    with17.push_back("ODBC Driver 17 for SQL Server");
    Names with18 = with17;
    with18.insert(with18.begin(), "ODBC Driver 18 for SQL Server");

    const auto picked = [](const Names& names) {
        const auto driver = odbc::pickDriver(names);
        return driver ? driver->name : std::string("(none)");
    };
    EXPECT_EQ(picked(bare), "SQL Server");
    EXPECT_EQ(odbc::pickDriver(bare)->kind, DriverKind::WindowsSqlServer);
    EXPECT_EQ(picked(with17), "ODBC Driver 17 for SQL Server");
    EXPECT_EQ(picked(with18), "ODBC Driver 18 for SQL Server");
    EXPECT_EQ(odbc::pickDriver(with18)->kind, DriverKind::MsOdbc);
}

struct Case {
    const char* name;
    std::string dialogText;
    Driver driver;
    std::string expected;
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class WindowsDriverText : public testing::TestWithParam<Case> {};

TEST_P(WindowsDriverText, IsExactlyThis) {
    const Case& c = GetParam();
    EXPECT_EQ(odbc::toOdbcText(odbc::parseSqlServerText(c.dialogText), c.driver), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsDriverText,
    testing::Values(
        Case{"own_driver_this_machine", windowsAuthConnectionText(""), windowsOwn,
             "DRIVER={SQL Server};Server={(local)};Database={master};Trusted_Connection=Yes;"},
        Case{
            "own_driver_dot_and_instance", sqlServerAuthConnectionText(".\\SQLEXPRESS", "sa", "p"),
            windowsOwn,
            "DRIVER={SQL Server};Server={(local)\\SQLEXPRESS};Database={master};UID={sa};PWD={p};"},
        Case{"own_driver_host_and_port", sqlServerAuthConnectionText(" srv01,1500 ", "sa", "p"),
             windowsOwn,
             "DRIVER={SQL Server};Server={srv01,1500};Database={master};UID={sa};PWD={p};"},
        Case{"own_driver_brace_without_semicolon_goes_bare",
             sqlServerAuthConnectionText("srv01", "sa", "a}b"), windowsOwn,
             "DRIVER={SQL Server};Server={srv01};Database={master};UID={sa};PWD=a}b;"},
        Case{"odbc17_this_machine_chinese_login",
             sqlServerAuthConnectionText("(local)", "财务", "密码;}x"), msOdbc17,
             "DRIVER={ODBC Driver 17 for SQL Server};Server={(local)};Database={master};UID={财务};"
             "PWD={密码;}}x};"},
        Case{"odbc17_windows_auth_instance", windowsAuthConnectionText("srv01\\ERP"), msOdbc17,
             "DRIVER={ODBC Driver 17 for SQL Server};Server={srv01\\ERP};Database={master};"
             "Trusted_Connection=Yes;"},
        Case{"odbc18_this_machine", windowsAuthConnectionText(""), msOdbc18,
             "DRIVER={ODBC Driver 18 for SQL Server};Server={(local)};Database={master};"
             "Trusted_Connection=Yes;Encrypt=Optional;"},
        Case{"odbc18_instance_and_port", sqlServerAuthConnectionText("srv01\\ERP,1500", "sa", "p"),
             msOdbc18,
             "DRIVER={ODBC Driver 18 for SQL Server};Server={srv01\\ERP,1500};Database={master};"
             "UID={sa};PWD={p};Encrypt=Optional;"},
        // FreeTDS has no "(local)": this machine is the IPv4 loopback there.
        Case{"freetds_this_machine", windowsAuthConnectionText(""), freeTds,
             "DRIVER={FreeTDS};Server={127.0.0.1};Port=1433;Database={master};Trusted_Connection="
             "Yes;"
             "ClientCharset=UTF-8;TDS_Version=7.4;"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsDriverText, AValueTheOwnDriverCannotTakeIsRefusedWithoutShowingIt) {
    const std::string password = "x};Server=elsewhere";
    try {
        odbc::toOdbcText(
            odbc::parseSqlServerText(sqlServerAuthConnectionText("srv01", "sa", password)),
            windowsOwn);
        FAIL() << "accepted";
    } catch (const odbc::Error& e) {
        EXPECT_EQ(std::string(e.what()).find(password), std::string::npos) << e.what();
    }
}

} // namespace
