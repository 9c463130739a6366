#include <gtest/gtest.h>

#include "Utf.h"

namespace {

using sqlstandin::toUtf16;
using sqlstandin::toUtf8;

TEST(Utf, RoundTripsTextOfEveryWidth) {
    const std::vector<std::string> cases = {"",    "ymzt",   "  ERP2024 ", "账套2024",
                                            "é]ü", "𝄞 clef", "a\r\nb"};
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(toUtf8(toUtf16(text)), text);
    }
}

TEST(Utf, EncodesToTheExpectedCodeUnits) {
    EXPECT_EQ(toUtf16("账"), std::u16string(1, char16_t(0x8D26)));
    EXPECT_EQ(toUtf16("𝄞"), (std::u16string{char16_t(0xD834), char16_t(0xDD1E)}));
    EXPECT_EQ(sqlstandin::toUtf16Length("账套2024"), 6u);
}

TEST(Utf, ReplacesBrokenInputInsteadOfFailing) {
    struct Case {
        const char* name;
        std::u16string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"lone high surrogate", std::u16string{u'a', char16_t(0xD800), u'b'},
         "a\xEF\xBF\xBD"
         "b"},
        {"lone low surrogate", std::u16string{char16_t(0xDC00)}, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf8(c.input), c.expected);
    }
    EXPECT_EQ(toUtf16("a\xFF"
                      "b"),
              (std::u16string{u'a', char16_t(0xFFFD), u'b'}));
    EXPECT_EQ(toUtf16("\xE8\xB4"),
              std::u16string(1, char16_t(0xFFFD)) + char16_t(0xFFFD));   // cut off
    EXPECT_EQ(toUtf16("\xC0\xAF"), std::u16string(2, char16_t(0xFFFD))); // overlong
}

TEST(Utf, ReadsAndWritesLittleEndianWireText) {
    std::vector<std::uint8_t> bytes;
    sqlstandin::appendUtf16le(bytes, u"A账");
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x41, 0x00, 0x26, 0x8D}));
    EXPECT_EQ(sqlstandin::readUtf16le(bytes.data(), bytes.size()), u"A账");
}

} // namespace
