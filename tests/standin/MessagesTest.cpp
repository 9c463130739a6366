// Texts the server sends are cut as a server cuts them, so that no length
// field overflows however long the name or string a client sent.

#include <gtest/gtest.h>

#include "Messages.h"
#include "text/Utf.h"

namespace {

namespace messages = sqlstandin::messages;

TEST(MessageCut, AMessageKeepsAtMost2047Characters) {
    const std::string prefix = "Incorrect time syntax in time string '";
    const std::string suffix = "' used with WAITFOR.";
    const std::size_t fixedChars = prefix.size() + suffix.size();
    struct Case {
        const char* name;
        std::string argument;
        std::string expected;
    };
    const std::string fits(2047 - fixedChars, 't');
    const std::string oneMore(2048 - fixedChars, 't');
    const std::vector<Case> cases = {
        {"exactly 2047", fits, prefix + fits + suffix},
        {"2048 becomes 2044 and an ellipsis", oneMore,
         (prefix + oneMore + suffix).substr(0, 2044) + "..."},
        {"40,000", std::string(40000, 't'),
         (prefix + std::string(2044, 't')).substr(0, 2044) + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = messages::waitforTimeSyntax(c.argument).text;
        EXPECT_EQ(text, c.expected);
        EXPECT_LE(text::utf16Length(text), 2047u);
    }
}

TEST(MessageCut, CountsCharactersAsUtf16AndSplitsNoPair) {
    // 2,043 characters, then a pair that would be the 2,044th and 2,045th.
    const std::string start = "Unclosed quotation mark after the character string '";
    const std::string rest = std::string(2043 - start.size(), 'x') + "𝄞" + std::string(100, 'y');
    const auto text = messages::unclosedQuotation(rest).text;
    EXPECT_EQ(text, start + std::string(2043 - start.size(), 'x') + "...");
}

TEST(MessageCut, AnEchoedNameKeepsItsFirst128Characters) {
    const std::string name(40000, 'n');
    const std::string cut(128, 'n');
    EXPECT_EQ(messages::databaseDoesNotExist(name, 15).text,
              "Database '" + cut +
                  "' does not exist. Make sure that the name is entered correctly.");
    EXPECT_EQ(messages::invalidColumnName(name).text, "Invalid column name '" + cut + "'.");
    EXPECT_EQ(messages::loginFailed(name).text, "Login failed for user '" + cut + "'.");
    EXPECT_EQ(messages::sysname(std::string(127, 'a') + "𝄞"), std::string(127, 'a'));
    EXPECT_EQ(messages::sysname("账套2024"), "账套2024");
}

} // namespace
