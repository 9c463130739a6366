#include "odbc/Error.h"

#include <gtest/gtest.h>

namespace {

TEST(Error, SpeaksInTheServersOwnWordsAndKeepsEveryRecord) {
    const odbc::Error error({{"42S02", 208, "[FreeTDS][SQL Server]Invalid object name 'ymzt'."},
                             {"01000", 2528, "[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]DBCC done."}});
    EXPECT_STREQ(error.what(), "Invalid object name 'ymzt'.\nDBCC done.");
    EXPECT_EQ(error.sqlstate(), "42S02");
    EXPECT_EQ(error.nativeError(), 208);
    EXPECT_TRUE(error.hasNativeError(2528));
    EXPECT_FALSE(error.hasNativeError(911));
    EXPECT_FALSE(error.isTimeout());
    EXPECT_EQ(error.records().size(), 2u);
}

TEST(Error, OwnWordsLeavesUntaggedTextAlone) {
    EXPECT_EQ(odbc::ownWords("plain [text]"), "plain [text]");
    EXPECT_EQ(odbc::ownWords("[only tags]"), "[only tags]");
    EXPECT_EQ(odbc::ownWords("[unclosed tag"), "[unclosed tag");
    EXPECT_TRUE(odbc::Error({{"HYT00", 0, "[FreeTDS]Timeout expired"}}).isTimeout());
}

} // namespace
