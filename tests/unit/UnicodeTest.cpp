#include "odbc/Unicode.h"

#include <gtest/gtest.h>

namespace {

TEST(Unicode, RoundTripsChineseAndAstralText) {
    const std::string text = "日志压缩 Quorvel软件 \xF0\x9F\x98\x80 ]]";
    const std::u16string wide = odbc::toUtf16(text);
    EXPECT_EQ(wide, u"日志压缩 Quorvel软件 \U0001F600 ]]");
    EXPECT_EQ(odbc::toUtf8(wide), text);
}

TEST(Unicode, BrokenInputBecomesReplacementCharacters) {
    EXPECT_EQ(odbc::toUtf16("a\xff" "b"), u"a\uFFFDb");
    EXPECT_EQ(odbc::toUtf16("\xe6\x95"), u"\uFFFD");                // cut short: one piece
    EXPECT_EQ(odbc::toUtf16("\xc0\xaf"), u"\uFFFD\uFFFD");          // C0 never leads: two
    EXPECT_EQ(odbc::toUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD"); // lone surrogate
}

} // namespace
