// The data module as a Windows program: Windows' own driver manager (Wine's
// odbc32, which hands the calls on to this machine's unixODBC and FreeTDS)
// takes and gives every text as 16-bit wchar_t, so names, statements and the
// server's messages cross the boundary in both directions here.
#include "DatabaseList.h"
#include "Standin.h"
#include "TextUtil.h"
#include "odbc/ConnectionString.h"
#include "odbc/Error.h"

#include <algorithm>

namespace {

using Strings = std::vector<std::string>;

class DataModule : public standin::DataModuleTest {};

TEST_F(DataModule, FindsASqlServerDriverAndLogsInToMaster) {
    const auto driver = odbc::pickDriver(odbc::installedDrivers());
    ASSERT_TRUE(driver) << "the driver manager lists no SQL Server driver";
    open();
    EXPECT_TRUE(dm.conn1.connected());
    EXPECT_EQ(dm.conn1.defaultDatabase(), "master");
    EXPECT_EQ(serverCurrentDatabase(), "master");
    dm.conn1.setConnected(false);
    EXPECT_FALSE(dm.conn1.connected());
}

// The name goes out in USE, comes back from the driver as the current
// catalog, and from the server as DB_NAME().
TEST_F(DataModule, MakesDatabasesWithChineseNamesAndBracketsCurrent) {
    open();
    for (const std::string name : {"账套2024", "Shop]Data", "ERP2024", "master"}) {
        dm.conn1.setDefaultDatabase(name);
        EXPECT_EQ(dm.conn1.defaultDatabase(), name);
        EXPECT_EQ(serverCurrentDatabase(), name);
    }
}

TEST_F(DataModule, ARememberedChineseNameIsCurrentAgainAfterReopening) {
    open();
    dm.conn1.setDefaultDatabase("账套2024");
    dm.conn1.setConnected(false);
    EXPECT_EQ(dm.conn1.defaultDatabase(), "账套2024");
    dm.conn1.setConnected(true);
    EXPECT_EQ(serverCurrentDatabase(), "账套2024");
}

// Beyond the basic plane too: a character outside it is a surrogate pair in
// UTF-16 and must stay one character.
TEST_F(DataModule, TextComesBackAsItWasSent) {
    open();
    for (const std::string text : {"账套2024", "Shop]Data", "a'b", "𠀀𝄞 x", ""}) {
        std::string literal;
        for (char c : text)
            literal += c == '\'' ? std::string("''") : std::string(1, c);
        EXPECT_EQ(column("SELECT N'" + literal + "' AS v", "v"), Strings{text});
    }
}

TEST_F(DataModule, ReadsTheRegisteredDatabasesTrimmedInTheServersOrder) {
    open();
    const Strings raw = column("SELECT dbname FROM ymzt", "dbname");

    struct Names : NameList {
        Strings items{"left over"};
        void clear() override { items.clear(); }
        void append(const std::string& name) override { items.push_back(name); }
    } list;
    readRegisteredDatabases(dm, list);

    ASSERT_EQ(list.items.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        EXPECT_EQ(list.items[i], trimmed(raw[i])) << i;
    for (const std::string name : {"账套2024", "Shop]Data"})
        EXPECT_NE(std::find(list.items.begin(), list.items.end(), name), list.items.end()) << name;
}

struct Refusal {
    const char* name;
    std::string database;
    std::string words; // of the server's message
};
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class RefusedDatabase : public DataModule, public testing::WithParamInterface<Refusal> {};

// 911, worded as the server's version words it; both wordings end alike.
TEST_P(RefusedDatabase, RaisesTheServersWordsAndKeepsTheCurrentOne) {
    open();
    dm.conn1.setDefaultDatabase("ERP2024");
    try {
        dm.conn1.setDefaultDatabase(GetParam().database);
        FAIL() << "accepted";
    } catch (const odbc::Error& e) {
        const std::string what = e.what();
        EXPECT_TRUE(e.hasNativeError(911)) << what;
        EXPECT_NE(what.find(GetParam().words), std::string::npos) << what;
        EXPECT_NE(what.find("Make sure that the name is entered correctly."), std::string::npos)
            << what;
        EXPECT_FALSE(what.empty() || what.front() == '[') << "driver tags left in: " << what;
    }
    EXPECT_EQ(serverCurrentDatabase(), "ERP2024");
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedDatabase,
                         testing::Values(Refusal{"plain", "nosuchdb", "'nosuchdb'"},
                                         Refusal{"chinese", "不存在的账套", "'不存在的账套'"},
                                         Refusal{"bracket", "No]Such", "'No]Such'"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataModule, ARefusedLoginRaisesTheServersWordsAndStaysClosed) {
    for (const auto& [user, pwd] : std::vector<std::pair<std::string, std::string>>{
             {"sa", "wrong"},
             {"财务", standin::password},
             {"sa", standin::password + ";Database=x"}}) {
        try {
            open(user, pwd);
            ADD_FAILURE() << "opened as " << user;
        } catch (const odbc::Error& e) {
            EXPECT_TRUE(e.hasNativeError(18456)) << e.what();
            EXPECT_NE(std::string(e.what()).find("Login failed for user '" + user + "'."),
                      std::string::npos)
                << e.what();
            EXPECT_EQ(std::string(e.what()).find(pwd), std::string::npos) << e.what();
        }
        EXPECT_FALSE(dm.conn1.connected());
    }
}

TEST_F(DataModule, AFailingQueryRaisesTheServersWordsAndTheConnectionGoesOn) {
    open();
    try {
        column("SELECT dbname FROM 不存在", "dbname");
        FAIL() << "opened";
    } catch (const odbc::Error& e) {
        EXPECT_TRUE(e.hasNativeError(208)) << e.what();
        EXPECT_NE(std::string(e.what()).find("Invalid object name '不存在'."), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(dm.Query1.active());
    EXPECT_EQ(serverCurrentDatabase(), "master");
}

struct Slow {
    const char* name;
    bool query; // through the query, else the command
};
void PrintTo(const Slow& c, std::ostream* os) {
    *os << c.name;
}

class TimeOut : public DataModule, public testing::WithParamInterface<Slow> {};

// The server is told to stop, and the connection serves the next statement.
TEST_P(TimeOut, EndsABatchThatOutlastsItWithATimeOutError) {
    open();
    const std::string slow = "WAITFOR DELAY '00:00:05'";
    try {
        if (GetParam().query) {
            dm.Query1.commandTimeout = std::chrono::seconds(1);
            column(slow + "\r\nSELECT DB_NAME() AS name", "name");
        } else {
            dm.comm1.commandTimeout = std::chrono::seconds(1);
            dm.comm1.setCommandText(slow);
            dm.comm1.execute();
        }
        FAIL() << "no time-out";
    } catch (const odbc::Error& e) {
        EXPECT_TRUE(e.isTimeout()) << e.sqlstate() << " " << e.what();
    }
    dm.Query1.commandTimeout = std::chrono::seconds(30);
    EXPECT_EQ(serverCurrentDatabase(), "master");
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeOut,
                         testing::Values(Slow{"command", false}, Slow{"query", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
