// The maintenance batches through the data module, as the main window runs
// them but without it: the database made current, the batch written into a
// buffer, sent as one command, and what the user is to be told.
#include "Batches.h"
#include "Standin.h"
#include "odbc/Error.h"

#include <regex>

namespace {

using Strings = std::vector<std::string>;

struct Buffer : BatchBuffer {
    Strings text;
    void clear() override { text.clear(); }
    void addLine(const std::string& line) override { text.push_back(line); }
    Strings lines() const override { return text; }
};

class Maintenance : public standin::DataModuleTest {
protected:
    // The major version in @@VERSION, whichever way the server words the
    // rest: the first "major.minor.build".
    int serverMajorVersion() {
        const auto version = column("SELECT @@VERSION AS v", "v");
        std::smatch match;
        if (version.size() != 1 ||
            !std::regex_search(version.front(), match, std::regex(R"((\d+)\.\d+\.\d+)")))
            return -1;
        return std::stoi(match[1]);
    }

    std::size_t rowCount(const std::string& statement) {
        dm.Query1.close();
        dm.Query1.clearSql();
        dm.Query1.addSql(statement);
        dm.Query1.open();
        return dm.Query1.recordCount();
    }

    Buffer buffer;
};

// A server before 2008 discards the log; a newer one refuses NO_LOG (3032)
// and the user is told so in its words.
TEST_F(Maintenance, LogShrinkOfChineseAndBracketNamesIsCarriedOutOrRefusedByTheServer) {
    open();
    const int major = serverMajorVersion();
    ASSERT_GT(major, 0);
    for (const std::string name : {"账套2024", "Shop]Data"}) {
        const Batch batch = logShrinkBatch(name);
        const BatchOutcome outcome = runBatch(dm, name, batch, buffer);
        EXPECT_EQ(serverCurrentDatabase(), name);
        EXPECT_EQ(buffer.text, batch.lines);
        if (major < 10) {
            EXPECT_EQ(outcome.kind, BatchOutcome::Kind::Completed) << outcome.message;
            EXPECT_EQ(outcome.message, batch.completionMessage);
        } else {
            EXPECT_EQ(outcome.kind, BatchOutcome::Kind::Failed) << outcome.message;
            EXPECT_EQ(outcome.message.rfind(batch.failureMessage + "\r\n\r\n", 0), 0u)
                << outcome.message;
            EXPECT_NE(outcome.message.find("One or more of the options"), std::string::npos)
                << outcome.message;
        }
    }
}

// The stand-in's sample databases each hold the nine draft tables with rows.
TEST_F(Maintenance, DraftPurgeEmptiesTheDraftTablesOfTheChosenDatabase) {
    open();
    const std::vector<std::string> tables = {"[Shop]]Data].dbo.bl_idxdrf",
                                             "[Shop]]Data]..bl_acctcrsdrf"};
    for (const auto& table : tables)
        ASSERT_GT(rowCount("SELECT * FROM " + table), 0u)
            << table << " is empty already: a stand-in that served an earlier run? Restart it.";

    const Batch batch = draftPurgeBatch();
    const BatchOutcome outcome = runBatch(dm, "Shop]Data", batch, buffer);
    EXPECT_EQ(outcome.kind, BatchOutcome::Kind::Completed) << outcome.message;
    EXPECT_EQ(outcome.message, batch.completionMessage);
    for (const auto& table : tables)
        EXPECT_EQ(rowCount("SELECT * FROM " + table), 0u) << table;
}

TEST_F(Maintenance, ADatabaseTheServerRefusesStopsTheBatchBeforeItIsWritten) {
    open();
    dm.conn1.setDefaultDatabase("ERP2024");
    try {
        runBatch(dm, "不存在的账套", logShrinkBatch("不存在的账套"), buffer);
        FAIL() << "the batch ran";
    } catch (const odbc::Error& e) {
        EXPECT_TRUE(e.hasNativeError(911)) << e.what();
        EXPECT_NE(std::string(e.what()).find("'不存在的账套'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(buffer.text, Strings{});
    EXPECT_EQ(serverCurrentDatabase(), "ERP2024");
}

TEST_F(Maintenance, NothingIsSentWhileNoDatabaseIsChosen) {
    open();
    buffer.text = {"untouched"};
    const BatchOutcome outcome = runBatch(dm, "", logShrinkBatch(""), buffer);
    EXPECT_EQ(outcome.kind, BatchOutcome::Kind::NoDatabaseChosen);
    EXPECT_EQ(outcome.message, chooseDatabaseFirstMessage);
    EXPECT_EQ(buffer.text, Strings{"untouched"});
    EXPECT_EQ(serverCurrentDatabase(), "master");
}

} // namespace
