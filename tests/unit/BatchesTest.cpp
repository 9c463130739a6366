// The statement texts of the maintenance batches.
#include "Batches.h"
#include "odbc/Connection.h"

#include <gtest/gtest.h>

namespace {

TEST(LogShrinkBatch, IsTwoLinesWithTheNameBracketQuoted) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"ERP2024", "[ERP2024]"},
        {"财务 2024", "[财务 2024]"},
        {"a]b", "[a]]b]"},
        {"]]", "[]]]]]"},
        {"x];DROP DATABASE y;--", "[x]];DROP DATABASE y;--]"},
        {"[x]", "[[x]]]"},
    };
    for (const auto& [name, quoted] : cases) {
        const std::vector<std::string> expected{"BACKUP LOG " + quoted + " WITH NO_LOG;",
                                                "DBCC SHRINKDATABASE(" + quoted + ", 1)"};
        EXPECT_EQ(logShrinkBatch(name), expected) << name;
    }
}

TEST(DraftPurgeBatch, IsTheNineTablesInOrder) {
    const std::vector<std::string> expected{
        "truncate table bl_idxdrf",   "truncate table bl_buydrf",   "truncate table bl_saledrf",
        "truncate table bl_sfkmxdrf", "truncate table bl_snmxdrf",  "truncate table bl_swtdrf",
        "truncate table bl_pdddrf",   "truncate table bl_whiodrf",  "truncate table bl_acctcrsdrf"};
    EXPECT_EQ(draftPurgeBatch(), expected);
}

TEST(CommandText, JoinsLinesWithCrLfAndTrimsTheWhole) {
    EXPECT_EQ(commandText({"a;", "b"}), "a;\r\nb");
    EXPECT_EQ(commandText({"", " a ", "b", ""}), "a \r\nb");
    EXPECT_EQ(commandText({}), "");
    EXPECT_EQ(commandText(logShrinkBatch("db")), "BACKUP LOG [db] WITH NO_LOG;\r\nDBCC SHRINKDATABASE([db], 1)");
}

TEST(QuoteIdentifier, DoublesEveryClosingBracket) {
    EXPECT_EQ(odbc::quoteIdentifier(""), "[]");
    EXPECT_EQ(odbc::quoteIdentifier("a]]b"), "[a]]]]b]");
    EXPECT_EQ(odbc::quoteIdentifier("a[b"), "[a[b]");
}

} // namespace
