#include <gtest/gtest.h>

#include <functional>

#include "SqlParser.h"

namespace {

using namespace sqlstandin;

std::vector<Statement> parsed(const std::string& sql) {
    auto result = parseBatch(sql);
    if (auto* message = std::get_if<ServerMessage>(&result)) {
        ADD_FAILURE() << "rejected: " << message->text;
        return {};
    }
    return std::get<std::vector<Statement>>(std::move(result));
}

template <typename T> const T& as(const Statement& s) {
    if (!std::holds_alternative<T>(s.body))
        throw std::runtime_error("a different kind of statement");
    return std::get<T>(s.body);
}

TEST(SqlParser, ReadsTheStatementsTheProgramSends) {
    struct Case {
        const char* name;
        std::string sql;
        std::function<void(const std::vector<Statement>&)> check;
    };
    const std::vector<Case> cases = {
        {"list query with odd spacing", "SELECT   dbname    From   ymzt",
         [](const auto& s) {
             ASSERT_EQ(s.size(), 1u);
             const auto& select = as<SelectStatement>(s[0]);
             ASSERT_EQ(select.items.size(), 1u);
             EXPECT_EQ(select.items[0].value, "dbname");
             ASSERT_TRUE(select.from);
             EXPECT_EQ(select.from->object, "ymzt");
         }},
        {"USE with a doubled bracket", "USE [Shop]]Data]",
         [](const auto& s) { EXPECT_EQ(as<UseStatement>(s.at(0)).database, "Shop]Data"); }},
        {"USE with a Chinese name", "USE [账套2024]",
         [](const auto& s) { EXPECT_EQ(as<UseStatement>(s.at(0)).database, "账套2024"); }},
        {"USE with an unbracketed Chinese name", "use 账套2024",
         [](const auto& s) { EXPECT_EQ(as<UseStatement>(s.at(0)).database, "账套2024"); }},
        {"USE of an empty bracketed name", "USE []",
         [](const auto& s) { EXPECT_EQ(as<UseStatement>(s.at(0)).database, ""); }},
        {"log shrink batch", "BACKUP LOG [ERP]]1] WITH NO_LOG;\r\nDBCC SHRINKDATABASE([ERP]]1], 1)",
         [](const auto& s) {
             ASSERT_EQ(s.size(), 2u);
             const auto& backup = as<BackupLogStatement>(s[0]);
             EXPECT_EQ(backup.database, "ERP]1");
             EXPECT_EQ(backup.options, std::vector<std::string>{"NO_LOG"});
             const auto& shrink = as<ShrinkDatabaseStatement>(s[1]);
             EXPECT_EQ(shrink.databaseName, "ERP]1");
             EXPECT_EQ(shrink.targetPercent, 1);
             EXPECT_EQ(s[1].line, 2);
         }},
        {"log shrink spelt loosely",
         "backup   log\t[x]  with  no_log ; dbcc shrinkdatabase ( [x] ,1 ) ",
         [](const auto& s) {
             ASSERT_EQ(s.size(), 2u);
             EXPECT_EQ(as<BackupLogStatement>(s[0]).database, "x");
             EXPECT_EQ(as<ShrinkDatabaseStatement>(s[1]).targetPercent, 1);
         }},
        {"shrink by string, id and options",
         "DBCC SHRINKDATABASE('a') DBCC SHRINKDATABASE(0, 10, TRUNCATEONLY) WITH NO_INFOMSGS",
         [](const auto& s) {
             ASSERT_EQ(s.size(), 2u);
             EXPECT_EQ(as<ShrinkDatabaseStatement>(s[0]).databaseName, "a");
             EXPECT_FALSE(as<ShrinkDatabaseStatement>(s[0]).targetPercent);
             EXPECT_EQ(as<ShrinkDatabaseStatement>(s[1]).databaseId, 0);
             EXPECT_TRUE(as<ShrinkDatabaseStatement>(s[1]).noInfoMessages);
         }},
        {"draft purge, nine lines without semicolons",
         "truncate table bl_idxdrf\r\ntruncate table bl_buydrf\r\ntruncate table bl_saledrf\r\n"
         "truncate table bl_sfkmxdrf\r\ntruncate table bl_snmxdrf\r\ntruncate table bl_swtdrf\r\n"
         "truncate table bl_pdddrf\r\ntruncate table bl_whiodrf\r\ntruncate table bl_acctcrsdrf",
         [](const auto& s) {
             ASSERT_EQ(s.size(), 9u);
             EXPECT_EQ(as<TruncateTableStatement>(s[0]).table.object, "bl_idxdrf");
             EXPECT_EQ(as<TruncateTableStatement>(s[8]).table.object, "bl_acctcrsdrf");
             EXPECT_EQ(s[8].line, 9);
         }},
        {"qualified names", "TRUNCATE TABLE [db].dbo.[t] SELECT * FROM db..t",
         [](const auto& s) {
             const auto& name = as<TruncateTableStatement>(s.at(0)).table;
             EXPECT_EQ(name.database, "db");
             EXPECT_EQ(name.schema, "dbo");
             EXPECT_EQ(name.display(), "db.dbo.t");
             const auto& from = *as<SelectStatement>(s.at(1)).from;
             EXPECT_EQ(from.database, "db");
             EXPECT_EQ(from.schema, "");
             EXPECT_EQ(from.display(), "db..t");
         }},
        {"WAITFOR", "WAITFOR DELAY '00:00:05'",
         [](const auto& s) { EXPECT_EQ(as<WaitforDelayStatement>(s.at(0)).delay, "00:00:05"); }},
        {"SET options the driver may send",
         "SET TEXTSIZE 2147483647 SET ANSI_NULLS, QUOTED_IDENTIFIER ON set transaction isolation "
         "level read committed "
         "SET LOCK_TIMEOUT -1 SET DATEFORMAT mdy",
         [](const auto& s) {
             ASSERT_EQ(s.size(), 5u);
             EXPECT_EQ(as<SetStatement>(s[0]).value, "2147483647");
             EXPECT_EQ(as<SetStatement>(s[1]).option, "ANSI_NULLS,QUOTED_IDENTIFIER");
             EXPECT_EQ(as<SetStatement>(s[2]).value, "READ COMMITTED");
             EXPECT_EQ(as<SetStatement>(s[3]).value, "-1");
         }},
        {"comments and empty statements",
         "-- first\n/* a /* nested */ comment */ ; ; SELECT 1 -- tail",
         [](const auto& s) {
             ASSERT_EQ(s.size(), 1u);
             EXPECT_EQ(as<SelectStatement>(s[0]).items.at(0).kind, SelectItem::Kind::Number);
         }},
        {"select list with aliases",
         "SELECT dbname AS name, N'x' [y], @@SPID spid, db_name() FROM ymzt",
         [](const auto& s) {
             const auto& items = as<SelectStatement>(s.at(0)).items;
             ASSERT_EQ(items.size(), 4u);
             EXPECT_EQ(items[0].alias, "name");
             EXPECT_EQ(items[1].kind, SelectItem::Kind::String);
             EXPECT_EQ(items[1].alias, "y");
             EXPECT_EQ(items[2].kind, SelectItem::Kind::Variable);
             EXPECT_EQ(items[3].kind, SelectItem::Kind::Function);
         }},
        {"nothing at all", "  \r\n ", [](const auto& s) { EXPECT_TRUE(s.empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(parsed(c.sql));
    }
}

TEST(SqlParser, AnswersWhatItDoesNotUnderstandWithTheServersSyntaxErrors) {
    struct Case {
        const char* name;
        std::string sql;
        int number;
        std::string text;
        int line;
    };
    const std::vector<Case> cases = {
        {"unknown statement", "SELEKT 1", 102, "Incorrect syntax near 'SELEKT'.", 1},
        {"unknown statement on a later line", "USE master\r\nFROB x", 102,
         "Incorrect syntax near 'FROB'.", 2},
        {"cut off at the end", "SELECT dbname FROM", 102, "Incorrect syntax near 'FROM'.", 1},
        {"garbage after a statement", "USE master x", 102, "Incorrect syntax near 'x'.", 1},
        {"BACKUP LOG without NO_LOG", "BACKUP LOG [x]", 102, "Incorrect syntax near 'x'.", 1},
        {"BACKUP to a device", "BACKUP LOG x TO DISK = 'a'", 102, "Incorrect syntax near 'TO'.", 1},
        {"unknown DBCC", "DBCC CHECKDB", 102, "Incorrect syntax near 'CHECKDB'.", 1},
        {"shrink without parentheses", "DBCC SHRINKDATABASE x", 102, "Incorrect syntax near 'x'.",
         1},
        {"WAITFOR TIME", "WAITFOR TIME '10:00'", 102, "Incorrect syntax near 'TIME'.", 1},
        {"WHERE clause", "SELECT dbname FROM ymzt WHERE 1", 102, "Incorrect syntax near 'WHERE'.",
         1},
        {"reserved word as a name", "USE select", 102, "Incorrect syntax near 'select'.", 1},
        {"open string", "WAITFOR DELAY '00:00", 105,
         "Unclosed quotation mark after the character string '00:00'.", 1},
        {"open bracket", "USE [abc", 105,
         "Unclosed quotation mark after the character string 'abc'.", 1},
        {"open comment", "SELECT 1 /* never closed", 113, "Missing end comment mark '*/'.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parseBatch(c.sql);
        ASSERT_TRUE(std::holds_alternative<ServerMessage>(result));
        const auto& m = std::get<ServerMessage>(result);
        EXPECT_EQ(m.number, c.number);
        EXPECT_EQ(m.severity, 15);
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.line, c.line);
    }
}

} // namespace
