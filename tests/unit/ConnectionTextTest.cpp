// The connection text the dialog builds, byte for byte.
#include "ConnectionText.h"
#include "odbc/ConnectionString.h"

#include <gtest/gtest.h>

namespace {

const std::string windowsHead =
    "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;User ID=sa;"
    "Initial Catalog=master;Data Source=";

struct WindowsCase {
    const char* name;
    std::string server;
    std::string expected;
};
void PrintTo(const WindowsCase& c, std::ostream* os) { *os << c.name; }

class WindowsAuthText : public testing::TestWithParam<WindowsCase> {};

TEST_P(WindowsAuthText, IsExactly) {
    EXPECT_EQ(windowsAuthConnectionText(GetParam().server), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsAuthText,
    testing::Values(WindowsCase{"design_default", "127.0.0.1", windowsHead + "127.0.0.1"},
                    WindowsCase{"trimmed", " \t127.0.0.1\r\n ", windowsHead + "127.0.0.1"},
                    WindowsCase{"empty_box", "", windowsHead},
                    WindowsCase{"blank_box", "   ", windowsHead},
                    WindowsCase{"port_and_instance", "SRV\\INST,1500", windowsHead + "SRV\\INST,1500"},
                    WindowsCase{"semicolon_quoted", "a;Initial Catalog=x", windowsHead + "\"a;Initial Catalog=x\""}),
    [](const auto& info) { return std::string(info.param.name); });

struct SqlCase {
    const char* name;
    std::string server, user, password;
    std::string expected;
};
void PrintTo(const SqlCase& c, std::ostream* os) { *os << c.name; }

class SqlServerAuthText : public testing::TestWithParam<SqlCase> {};

TEST_P(SqlServerAuthText, IsExactly) {
    const auto& c = GetParam();
    EXPECT_EQ(sqlServerAuthConnectionText(c.server, c.user, c.password), c.expected);
}

std::string sqlText(const std::string& password, const std::string& user, const std::string& server) {
    return "Provider=SQLOLEDB.1;Password=" + password + ";Persist Security Info=False;User ID=" + user +
           ";Initial Catalog=master;Data Source=" + server;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SqlServerAuthText,
    testing::Values(
        SqlCase{"ordinary", "127.0.0.1", "sa", "secret", sqlText("secret", "sa", "127.0.0.1")},
        SqlCase{"all_trimmed_password_too", " 10.0.0.5 ", "\tsa ", "  pw with inner blanks \x01",
                sqlText("pw with inner blanks", "sa", "10.0.0.5")},
        SqlCase{"empty_fields", "", "", "", sqlText("", "", "")},
        SqlCase{"chinese_and_braces_unquoted", "服务器", "用户", "{密码}=1", sqlText("{密码}=1", "用户", "服务器")},
        SqlCase{"semicolon_in_password", "127.0.0.1", "sa", "x;Data Source=elsewhere",
                sqlText("\"x;Data Source=elsewhere\"", "sa", "127.0.0.1")},
        SqlCase{"double_quote_in_password", "h", "sa", "a\"b", sqlText("\"a\"\"b\"", "sa", "h")},
        SqlCase{"single_quote_in_user", "h", "o'brien", "p", sqlText("p", "\"o'brien\"", "h")},
        SqlCase{"leading_equals", "h", "sa", "=x", sqlText("\"=x\"", "sa", "h")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SqlServerAuthText, NoValueCanAddOrChangeAKey) {
    for (const std::string hostile : {"x;Data Source=elsewhere", "\";Data Source=evil;\"", "';User ID=admin",
                                      "a\";Provider=MSDASQL;b=\"", "=;Initial Catalog=other"}) {
        const auto login = odbc::parseSqlServerText(sqlServerAuthConnectionText("127.0.0.1", "sa", hostile));
        EXPECT_EQ(login.password, hostile);
        EXPECT_EQ(login.user, "sa");
        EXPECT_EQ(login.host, "127.0.0.1");
        EXPECT_EQ(login.database, "master");
    }
}

} // namespace
