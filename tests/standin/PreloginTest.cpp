#include <gtest/gtest.h>

#include "Prelogin.h"
#include "RawTds.h"

namespace {

TEST(Prelogin, ReadsTheClientsOptions) {
    const auto request = sqlstandin::parsePrelogin(standin_test::buildPrelogin(), nullptr);
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->encryption);
    EXPECT_EQ(*request->encryption, 0x00);
    EXPECT_FALSE(request->mars);
    EXPECT_EQ(request->instance, "");
}

TEST(Prelogin, ReplyCarriesVersionAndNoEncryption) {
    const auto reply = sqlstandin::buildPreloginReply(9, 0, 5000);
    // The reply has the same layout as a request, so the same parser reads it.
    const auto parsed = sqlstandin::parsePrelogin(reply, nullptr);
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(parsed->encryption);
    EXPECT_EQ(*parsed->encryption, 0x02) << "encryption not supported";
    // VERSION is the first option: major, minor, then the build big-endian.
    const std::size_t offset = (reply[1] << 8) | reply[2];
    ASSERT_EQ(reply[0], 0x00);
    EXPECT_EQ(reply[offset], 9);
    EXPECT_EQ(reply[offset + 1], 0);
    EXPECT_EQ((reply[offset + 2] << 8) | reply[offset + 3], 5000);
}

TEST(Prelogin, RefusesBrokenOptionTables) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"no terminator", {0x00, 0x00, 0x05, 0x00, 0x01, 0x09}},
        {"entry cut off", {0x00, 0x00}},
        {"data outside the message", {0x01, 0x00, 0x06, 0x00, 0x20, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(sqlstandin::parsePrelogin(c.bytes, &why));
        EXPECT_FALSE(why.empty());
    }
}

} // namespace
