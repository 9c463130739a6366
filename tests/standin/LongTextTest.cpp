// Long strings and names from a client: every reply must still decode in
// step, as SQL Server's would, through the token reader, the ODBC driver and
// tsql.

#include <gtest/gtest.h>

#include "OdbcClient.h"
#include "RawTds.h"
#include "TestSupport.h"
#include "TokenReader.h"
#include "sqlstandin/BaseFixture.h"
#include "sqlstandin/Server.h"
#include "text/Utf.h"

namespace {

using sqlstandin::Server;
using standin_test::Token;

std::u16string u16(const std::string& utf8) {
    return text::toUtf16(utf8);
}

class LongTexts : public ::testing::Test {
protected:
    // The decoded reply; readTokens throws if anything is out of step.
    std::vector<Token> ask(const std::string& sql, std::uint32_t tdsVersion = 0x74000004) {
        standin_test::RawTdsClient client(server.port());
        standin_test::Login7Fields fields;
        fields.tdsVersion = tdsVersion;
        if (!client.login(fields))
            throw std::runtime_error("login failed");
        client.sendMessage(0x01, standin_test::buildBatch(u16(sql), tdsVersion >= 0x72000000));
        const auto reply = client.readReply();
        if (!reply)
            throw std::runtime_error("no reply");
        auto tokens = standin_test::readTokens(reply->payload, tdsVersion >= 0x72000000);
        const auto* last = std::get_if<standin_test::DoneToken>(&tokens.back());
        if (!last || (last->status & 0x01) != 0)
            throw std::runtime_error("the reply does not end with a final DONE");
        return tokens;
    }

    Server server{sqlstandin::baseFixture()};
};

TEST_F(LongTexts, MessagesAboutLongTextsAreCutAndDecodeInStep) {
    const std::string longName(40000, 'n');
    struct Case {
        const char* name;
        std::string sql;
        int number;
        std::string text; // exact, or the start when cut is true
        bool cut;
    };
    const std::vector<Case> cases = {
        {"unclosed quote of 40,000", "SELECT N'" + std::string(40000, 'q'), 105,
         "Unclosed quotation mark after the character string 'qqq", true},
        {"missing table of 40,000", "SELECT * FROM [" + longName + "]", 208,
         "Invalid object name 'nnn", true},
        {"missing database of 40,000", "USE [" + longName + "]", 911,
         "Database '" + std::string(128, 'n') +
             "' does not exist. Make sure that the name is entered correctly.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto messages = standin_test::messagesIn(ask(c.sql));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].number, c.number);
        if (c.cut) {
            EXPECT_EQ(messages[0].text.rfind(c.text, 0), 0u) << messages[0].text.substr(0, 80);
            EXPECT_EQ(messages[0].text.size(), 2047u);
            EXPECT_EQ(messages[0].text.substr(2044), "...");
        } else {
            EXPECT_EQ(messages[0].text, c.text);
        }
    }
}

TEST_F(LongTexts, LiteralsWiderThan4000GoOutAsNvarcharMax) {
    std::string chinese;
    for (int i = 0; i < 2500; ++i)
        chinese += "账套";
    struct Case {
        const char* name;
        std::string literal;
        int declaredLength; // bytes; 0xFFFF for nvarchar(max)
    };
    const std::vector<Case> cases = {
        {"4,000 characters", std::string(4000, 'w'), 8000},
        {"4,001 characters", std::string(4001, 'w'), 0xFFFF},
        {"5,000 Chinese characters", chinese, 0xFFFF},
        {"70,000 characters", std::string(70000, 'w'), 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tokens = ask("SELECT N'" + c.literal + "' AS v");
        const auto& meta = std::get<standin_test::ColMetadataToken>(tokens.at(0));
        EXPECT_EQ(meta.columns.at(0).length, c.declaredLength);
        const auto rows = standin_test::rowsIn(tokens);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], c.literal);
    }
}

TEST_F(LongTexts, AnOldClientGetsTheFirst4000Characters) {
    const auto tokens = ask("SELECT N'" + std::string(5000, 'o') + "'", 0x71000001);
    const auto rows = standin_test::rowsIn(tokens);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], std::string(4000, 'o'));
}

TEST_F(LongTexts, AColumnNameIsCutTo128Characters) {
    const auto tokens = ask("SELECT 1 AS [" + std::string(300, 'c') + "]");
    const auto& meta = std::get<standin_test::ColMetadataToken>(tokens.at(0));
    EXPECT_EQ(meta.columns.at(0).name, std::string(128, 'c'));
}

TEST_F(LongTexts, TheOdbcDriverReadsThemAndTheConnectionGoesOn) {
    standin_test::OdbcConnection connection(
        standin_test::connectionString(server.port(), "sa", "Standin#2026"));
    std::string literal;
    for (int i = 0; i < 2000; ++i)
        literal += "账套𝄞";
    const auto wide = connection.execute("SELECT N'" + literal + "' AS v");
    ASSERT_TRUE(wide.succeeded) << wide.describe().substr(0, 500);
    ASSERT_EQ(wide.results.size(), 1u);
    ASSERT_EQ(wide.results[0].rows.size(), 1u);
    EXPECT_EQ(wide.results[0].rows[0][0], literal);

    const auto unclosed = connection.execute("SELECT N'" + std::string(40000, 'q'));
    EXPECT_FALSE(unclosed.succeeded);
    EXPECT_TRUE(unclosed.hasNative(105)) << unclosed.describe().substr(0, 500);

    const auto after = connection.execute("SELECT   dbname    From   ymzt");
    EXPECT_TRUE(after.succeeded) << after.describe();
}

TEST_F(LongTexts, TsqlReadsThemInStep) {
    const auto tsql = standin_test::findProgram("tsql");
    if (!tsql)
        GTEST_SKIP() << "tsql (Debian package freetds-bin) is not installed";
    const std::string literal(5000, 'w');
    const auto result = standin_test::runCommand(
        {*tsql, "-H", "127.0.0.1", "-p", std::to_string(server.port()), "-U", "sa", "-P",
         "Standin#2026"},
        "SELECT N'" + std::string(40000, 'q') + "\ngo\nSELECT N'" + literal +
            "' AS v\ngo\nSELECT 'still in step' AS s\ngo\nexit\n");
    ASSERT_TRUE(result.exitCode) << result.output.substr(0, 2000);
    EXPECT_EQ(*result.exitCode, 0) << result.output.substr(0, 2000);
    EXPECT_EQ(result.output.find("out of sync"), std::string::npos)
        << result.output.substr(0, 2000);
    EXPECT_NE(result.output.find("Msg 105"), std::string::npos) << result.output.substr(0, 2000);
    EXPECT_NE(result.output.find(literal), std::string::npos) << result.output.substr(0, 2000);
    EXPECT_NE(result.output.find("still in step"), std::string::npos)
        << result.output.substr(0, 2000);
}

} // namespace
