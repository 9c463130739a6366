#include <gtest/gtest.h>

#include "Login7.h"
#include "RawTds.h"
#include "Utf.h"

namespace {

using standin_test::buildLogin7;
using standin_test::Login7Fields;

TEST(Login7, ReadsEveryFieldBack) {
    Login7Fields fields;
    fields.user = "clerk";
    fields.password = "a}b;账";
    fields.database = "账套2024";
    fields.app = "logcompress";
    fields.host = "desk-7";
    fields.server = "127.0.0.1,1433";
    fields.packetSize = 8192;
    const auto bytes = buildLogin7(fields);

    std::string why;
    const auto login = sqlstandin::parseLogin7(bytes, &why);
    ASSERT_TRUE(login) << why;
    EXPECT_EQ(login->tdsVersion, 0x74000004u);
    EXPECT_EQ(login->packetSize, 8192u);
    EXPECT_EQ(login->userName, "clerk");
    EXPECT_EQ(login->password, "a}b;账");
    EXPECT_EQ(login->database, "账套2024");
    EXPECT_EQ(login->appName, "logcompress");
    EXPECT_EQ(login->hostName, "desk-7");
    EXPECT_EQ(login->serverName, "127.0.0.1,1433");
    EXPECT_EQ(login->libraryName, "raw");
    EXPECT_FALSE(login->integratedSecurity());
}

TEST(Login7, SeesIntegratedSecurityAndItsToken) {
    Login7Fields fields;
    fields.user = "";
    fields.password = "";
    fields.integratedSecurity = true;
    fields.sspi = {0x60, 0x28, 0x06, 0x06};
    const auto login = sqlstandin::parseLogin7(buildLogin7(fields), nullptr);
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->integratedSecurity());
    EXPECT_EQ(login->sspi, fields.sspi);
}

TEST(Login7, PasswordScramblingIsTheOneOnTheWire) {
    // 'a' is 0x61 0x00 in UTF-16LE: nibbles swapped then XOR 0xA5.
    const std::vector<std::uint8_t> clear = {0x61, 0x00};
    const auto wire = sqlstandin::obfuscatePassword(clear);
    EXPECT_EQ(wire, (std::vector<std::uint8_t>{0x16 ^ 0xA5, 0x00 ^ 0xA5}));
    EXPECT_EQ(sqlstandin::deobfuscatePassword(wire), clear);
}

TEST(Login7, RefusesMessagesThatLieAboutTheirSize) {
    const auto good = buildLogin7({});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"shorter than the fixed part",
                     std::vector<std::uint8_t>(good.begin(), good.begin() + 60)});
    {
        auto cut = good;
        cut.resize(good.size() - 10); // length field still claims the whole
        cases.push_back({"cut off after the fixed part", cut});
    }
    {
        auto bad = good;
        bad[40] = 0xF0; // user name offset far outside
        bad[41] = 0xFF;
        cases.push_back({"user name outside the message", bad});
    }
    {
        auto bad = good;
        bad[46] = 0xFF; // password length runs past the end
        cases.push_back({"password longer than the message", bad});
    }
    {
        auto bad = good;
        bad[0] = 10; // declared length below the fixed part
        bad[1] = bad[2] = bad[3] = 0;
        cases.push_back({"length field below the fixed part", bad});
    }
    {
        auto bad = good;
        bad[68] = 3; // database offset inside the fixed part
        bad[69] = 0;
        cases.push_back({"field inside the fixed part", bad});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(sqlstandin::parseLogin7(c.bytes, &why));
        EXPECT_FALSE(why.empty());
    }
}

} // namespace
