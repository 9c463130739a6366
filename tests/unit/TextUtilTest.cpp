#include "TextUtil.h"

#include <gtest/gtest.h>

namespace {

struct TrimCase {
    const char* name;
    std::string input;
    std::string expected;
};
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class Trimmed : public testing::TestWithParam<TrimCase> {};

TEST_P(Trimmed, RemovesCodesUpTo32FromBothEndsOnly) {
    EXPECT_EQ(trimmed(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Trimmed,
    testing::Values(
        TrimCase{"empty", "", ""},
        TrimCase{"only_blanks_and_controls", std::string(" \t\r\n\x01\x1f ", 7), ""},
        TrimCase{"blanks_around", "  ERP2024 ", "ERP2024"},
        TrimCase{"controls_around", "\t\x01name\x1f\n", "name"},
        TrimCase{"nul_is_code_0", std::string("\0abc\0", 5), "abc"},
        TrimCase{"inner_blanks_kept", " a  b ", "a  b"},
        TrimCase{"code_33_kept", "!x!", "!x!"},
        TrimCase{"del_127_kept", "\x7fx\x7f", "\x7fx\x7f"},
        TrimCase{"chinese_kept_whole", "  \xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93 ", "\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93"},
        TrimCase{"no_case_change", " MiXeD ", "MiXeD"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
