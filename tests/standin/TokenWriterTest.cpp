#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "TokenReader.h"
#include "Tokens.h"

namespace {

using sqlstandin::ColumnType;
using sqlstandin::ResultColumn;
using sqlstandin::TokenWriter;
using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 5> kCollation = {0x09, 0x04, 0xD0, 0x00, 0x34};

TEST(TokenWriter, DoneHasAnEightByteCountFromTds72AndFourBefore) {
    TokenWriter wide(0x74000004);
    wide.done(sqlstandin::done::kMore | sqlstandin::done::kCount, sqlstandin::command::kSelect, 5);
    EXPECT_EQ(wide.bytes(), (Bytes{0xFD, 0x11, 0x00, 0xC1, 0x00, 5, 0, 0, 0, 0, 0, 0, 0}));

    TokenWriter narrow(0x71000001);
    narrow.done(sqlstandin::done::kAttention, 0, 0);
    EXPECT_EQ(narrow.bytes(), (Bytes{0xFD, 0x20, 0x00, 0x00, 0x00, 0, 0, 0, 0}));
}

TEST(TokenWriter, EnvChangeCarriesBothValuesAndItsLength) {
    TokenWriter out;
    out.envChange(sqlstandin::EnvChange::Database, "ab", "c");
    EXPECT_EQ(out.bytes(), (Bytes{0xE3, 9, 0, 1, 2, 'a', 0, 'b', 0, 1, 'c', 0}));
}

TEST(TokenWriter, CollationChangeHasNoOldValue) {
    TokenWriter out;
    out.envChangeCollation(kCollation);
    EXPECT_EQ(out.bytes(), (Bytes{0xE3, 8, 0, 7, 5, 0x09, 0x04, 0xD0, 0x00, 0x34, 0}));
}

TEST(TokenWriter, LoginAckPutsTheTdsVersionMostSignificantByteFirst) {
    TokenWriter out;
    out.loginAck(0x72090002, "X", 9, 0, 5000);
    EXPECT_EQ(out.bytes(),
              (Bytes{0xAD, 12, 0, 1, 0x72, 0x09, 0x00, 0x02, 1, 'X', 0, 9, 0, 0x13, 0x88}));
}

TEST(TokenWriter, MessagesDecodeWithTheirFields) {
    TokenWriter out;
    sqlstandin::ServerMessage m;
    m.number = 208;
    m.state = 1;
    m.severity = 16;
    m.text = "Invalid object name 'ymzt'.";
    m.line = 3;
    out.error(m, "STANDIN");
    m.number = 5701;
    m.severity = 0;
    out.info(m, "STANDIN");
    const auto messages = standin_test::messagesIn(standin_test::readTokens(out.bytes()));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].error);
    EXPECT_EQ(messages[0].number, 208);
    EXPECT_EQ(messages[0].severity, 16);
    EXPECT_EQ(messages[0].text, "Invalid object name 'ymzt'.");
    EXPECT_EQ(messages[0].server, "STANDIN");
    EXPECT_EQ(messages[0].line, 3);
    EXPECT_FALSE(messages[1].error);
    EXPECT_EQ(messages[1].number, 5701);
}

// A batch's own text ends up in some messages (an unclosed quotation mark,
// an object name), so a long batch once overflowed the token's length.
TEST(TokenWriter, ColumnsAndRowsOfNvarcharAndIntegers) {
    const std::vector<ResultColumn> columns = {{"dbname", ColumnType::NVarChar, 128},
                                               {"n", ColumnType::Int, 0},
                                               {"s", ColumnType::SmallInt, 0}};
    TokenWriter out;
    out.columnMetadata(columns, kCollation);
    const Bytes expectedMetadata = {
        0x81, 3,    0,                                                  //
        0,    0,    0,    0,    1,    0, 0xE7, 0x00, 0x01,              // nvarchar(128): 256 bytes
        0x09, 0x04, 0xD0, 0x00, 0x34, 6,                                //
        'd',  0,    'b',  0,    'n',  0, 'a',  0,    'm',  0,   'e', 0, //
        0,    0,    0,    0,    1,    0, 0x26, 4,    1,    'n', 0,      //
        0,    0,    0,    0,    1,    0, 0x26, 2,    1,    's', 0};
    EXPECT_EQ(out.bytes(), expectedMetadata);
    const std::size_t metadataSize = out.size();

    out.row(columns, {std::string("账"), std::string("-2"), std::string("7")});
    EXPECT_EQ(out.firstRowEnd(), out.size());
    out.row(columns, {std::nullopt, std::nullopt, std::string("not a number")});
    const Bytes rows(out.bytes().begin() + static_cast<std::ptrdiff_t>(metadataSize),
                     out.bytes().end());
    EXPECT_EQ(rows, (Bytes{0xD1, 2, 0, 0x26, 0x8D, 4, 0xFE, 0xFF, 0xFF, 0xFF, 2, 7, 0, //
                           0xD1, 0xFF, 0xFF, 0, 0}));
}

TEST(TokenWriter, BigintBitGuidAndNumericColumnsAsTheWireHasThem) {
    const std::vector<ResultColumn> columns = {{"b", ColumnType::BigInt, 0},
                                               {"f", ColumnType::Bit, 0},
                                               {"g", ColumnType::UniqueIdentifier, 0},
                                               {"l", ColumnType::Numeric, 0, 25}};
    TokenWriter out;
    out.columnMetadata(columns, kCollation);
    const Bytes expectedMetadata = {
        0x81, 4, 0,                                         //
        0,    0, 0, 0, 1, 0, 0x26, 8,  1, 'b', 0,           // bigint
        0,    0, 0, 0, 1, 0, 0x68, 1,  1, 'f', 0,           // bit
        0,    0, 0, 0, 1, 0, 0x24, 16, 1, 'g', 0,           // uniqueidentifier
        0,    0, 0, 0, 1, 0, 0x6C, 13, 25, 0, 1, 'l', 0};   // numeric(25,0) in 13 bytes
    EXPECT_EQ(out.bytes(), expectedMetadata);
    const std::size_t metadataSize = out.size();

    // The uniqueidentifier MS-TDS shows: its first three groups little-endian.
    out.row(columns, {std::string("-2"), std::string("1"),
                      std::string("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
                      std::string("35000000123400001")});
    out.row(columns, {std::nullopt, std::string("0"), std::string("not a guid"), std::nullopt});
    const Bytes rows(out.bytes().begin() + static_cast<std::ptrdiff_t>(metadataSize),
                     out.bytes().end());
    // 35000000123400001 = 0x7C58508E7E6F41
    EXPECT_EQ(rows, (Bytes{0xD1, 8, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, //
                           1, 1,                                                   //
                           16, 0xFF, 0x19, 0x96, 0x6F, 0x86, 0x8B, 0x11, 0xD0,     //
                           0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF,         //
                           13, 1, 0x41, 0x6F, 0x7E, 0x8E, 0x50, 0x58, 0x7C, 0, 0, 0, 0, 0,
                           0xD1, 0, 1, 0, 0, 0}));

    const auto decoded = standin_test::rowsIn(standin_test::readTokens(out.bytes()));
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0], (std::vector<std::optional<std::string>>{
                              "-2", "1", "6F9619FF-8B86-D011-B42D-00C04FC964FF",
                              "35000000123400001"}));
    EXPECT_EQ(decoded[1], (std::vector<std::optional<std::string>>{std::nullopt, "0",
                                                                    std::nullopt, std::nullopt}));
}

TEST(TokenWriter, NoRowNoCutPoint) {
    TokenWriter out;
    out.columnMetadata({{"a", ColumnType::NVarChar, 1}}, kCollation);
    out.done(0, 0, 0);
    EXPECT_FALSE(out.firstRowEnd());
}

} // namespace

namespace {

using sqlstandin::ColumnType;
using sqlstandin::ResultColumn;
using sqlstandin::TokenWriter;
using Bytes = std::vector<std::uint8_t>;

sqlstandin::ServerMessage messageOf(std::size_t chars) {
    sqlstandin::ServerMessage m;
    m.number = 50000;
    m.severity = 16;
    m.text = std::string(chars, 'm');
    return m;
}

TEST(TokenWriter, RefusesALengthThatDoesNotFitItsField) {
    const std::array<std::uint8_t, 5> collation = {0x09, 0x04, 0xD0, 0x00, 0x34};
    struct Case {
        const char* name;
        std::function<void(TokenWriter&)> write;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"B_VARCHAR of 255",
         [](TokenWriter& w) {
             w.envChange(sqlstandin::EnvChange::Database, std::string(255, 'd'), "");
         },
         true},
        {"B_VARCHAR of 256",
         [](TokenWriter& w) {
             w.envChange(sqlstandin::EnvChange::Database, std::string(256, 'd'), "");
         },
         false},
        {"message text in a token that fits",
         [](TokenWriter& w) { w.error(messageOf(32000), "S"); }, true},
        {"message text beyond the token's length",
         [](TokenWriter& w) { w.error(messageOf(33000), "S"); }, false},
        {"message text beyond US_VARCHAR", [](TokenWriter& w) { w.info(messageOf(70000), "S"); },
         false},
        {"server name beyond B_VARCHAR",
         [](TokenWriter& w) { w.error(messageOf(10), std::string(300, 's')); }, false},
        {"column name beyond B_VARCHAR",
         [&](TokenWriter& w) {
             w.columnMetadata({{std::string(256, 'c'), ColumnType::Int, 0}}, collation);
         },
         false},
        {"nvarchar(4000)",
         [&](TokenWriter& w) {
             w.columnMetadata({{"a", ColumnType::NVarChar, 4000}}, collation);
         },
         true},
        {"nvarchar(4001)",
         [&](TokenWriter& w) {
             w.columnMetadata({{"a", ColumnType::NVarChar, 4001}}, collation);
         },
         false},
        {"value longer than its column",
         [&](TokenWriter& w) {
             const std::vector<ResultColumn> columns = {{"a", ColumnType::NVarChar, 2}};
             w.columnMetadata(columns, collation);
             w.row(columns, {std::string("abc")});
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenWriter out;
        if (c.fits) {
            EXPECT_NO_THROW(c.write(out));
            EXPECT_NO_THROW(standin_test::readTokens(out.bytes())) << "and decodes";
        } else {
            EXPECT_THROW(c.write(out), std::length_error);
        }
    }
}

TEST(TokenWriter, NvarcharMaxValuesGoInChunksEndedByAnEmptyOne) {
    const std::array<std::uint8_t, 5> collation = {0x09, 0x04, 0xD0, 0x00, 0x34};
    const std::vector<ResultColumn> columns = {{"v", ColumnType::NVarCharMax, 0}};
    TokenWriter out;
    out.columnMetadata(columns, collation);
    EXPECT_EQ(out.bytes(), (Bytes{0x81, 1,    0,    0,    0,    0,    0,    1, 0,   0xE7,
                                  0xFF, 0xFF, 0x09, 0x04, 0xD0, 0x00, 0x34, 1, 'v', 0}))
        << "the length 0xFFFF says nvarchar(max)";
    const std::size_t metadataSize = out.size();
    out.row(columns, {std::string("ab")});
    out.row(columns, {std::nullopt});
    out.row(columns, {std::string()});
    const Bytes rows(out.bytes().begin() + static_cast<std::ptrdiff_t>(metadataSize),
                     out.bytes().end());
    EXPECT_EQ(rows, (Bytes{0xD1, 4,    0,    0,    0,    0,    0,    0,    0,    4, 0, 0, 0,
                           'a',  0,    'b',  0,    0,    0,    0,    0,          //
                           0xD1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, //
                           0xD1, 0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0}));

    // Long enough for several chunks, with characters of every width.
    std::string value;
    for (int i = 0; i < 3000; ++i)
        value += "a账𝄞";
    TokenWriter longer;
    longer.columnMetadata(columns, collation);
    longer.row(columns, {value});
    EXPECT_EQ(standin_test::rowsIn(standin_test::readTokens(longer.bytes())),
              (std::vector<std::vector<std::optional<std::string>>>{{value}}));
}

TEST(TokenWriter, BeforeTds72NvarcharMaxIsAnNvarchar4000) {
    const std::array<std::uint8_t, 5> collation = {0x09, 0x04, 0xD0, 0x00, 0x34};
    const std::vector<ResultColumn> columns = {{"v", ColumnType::NVarCharMax, 0}};
    TokenWriter out(0x71000001);
    out.columnMetadata(columns, collation);
    out.row(columns, {std::string(3999, 'x') + "𝄞" + "tail"});
    out.row(columns, {std::nullopt});
    const auto tokens = standin_test::readTokens(out.bytes(), false);
    const auto& meta = std::get<standin_test::ColMetadataToken>(tokens.at(0));
    EXPECT_EQ(meta.columns.at(0).length, 8000);
    const auto rows = standin_test::rowsIn(tokens);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], std::string(3999, 'x')) << "the first 4,000 units, no half pair";
    EXPECT_EQ(rows[1][0], std::nullopt);
}

} // namespace
