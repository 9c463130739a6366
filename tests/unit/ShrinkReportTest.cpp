// What the user reads after 压缩数据库, built from what happened.
#include "ShrinkReport.h"

#include <gtest/gtest.h>

#include <set>

namespace {

DatabaseState state(long long dataPages, long long logPages, std::string reuseWait = "NOTHING",
                    std::string model = "FULL") {
    return {std::move(model), std::move(reuseWait), dataPages, logPages, 53};
}

ShrinkFacts completed() {
    ShrinkFacts facts;
    facts.database = "ERP2024";
    facts.result = ShrinkFacts::Result::Completed;
    return facts;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ShrinkReport, WithNothingToAddItIsTheFamiliarTwoLines) {
    EXPECT_EQ(shrinkReport(completed()), "恭喜您，压缩日志成功！\r\n\r\n谢谢您使用本工具！");
}

TEST(ShrinkReport, SizesBeforeAndAfterSitBetweenTheFirstAndLastLine) {
    ShrinkFacts facts = completed();
    facts.before = state(25600, 131072);
    facts.after = state(12928, 1024);
    facts.originalModel = "FULL";
    facts.modelRestored = true;
    facts.logDiscarded = true;
    EXPECT_EQ(shrinkReport(facts),
              "恭喜您，压缩日志成功！\r\n\r\n"
              "日志文件：1024.0 MB → 8.0 MB\r\n"
              "数据文件：200.0 MB → 101.0 MB\r\n"
              "恢复模式已还原为 FULL。\r\n"
              "日志未经备份即被截断，日志备份链已经中断：请立即对该数据库做一次完整备份或差异备份，"
              "以重新开始日志备份链。\r\n\r\n"
              "谢谢您使用本工具！");
}

TEST(ShrinkReport, ALogThatDidNotShrinkIsExplainedInTheServersTerms) {
    ShrinkFacts facts = completed();
    facts.before = state(1024, 2048);
    facts.after = state(1000, 2048, "ACTIVE_TRANSACTION", "SIMPLE");
    const std::string text = shrinkReport(facts);
    EXPECT_TRUE(contains(text, "日志没有变小：数据库中有尚未结束的事务")) << text;
    EXPECT_TRUE(contains(text, "log_reuse_wait_desc：ACTIVE_TRANSACTION")) << text;

    facts.after = state(1000, 100, "ACTIVE_TRANSACTION");
    EXPECT_FALSE(contains(shrinkReport(facts), "日志没有变小")) << "the log did get smaller";
}

TEST(LogReuseWaitReason, EveryDocumentedValueHasItsOwnWordsAndOthersAreNamed) {
    const char* documented[] = {"NOTHING",        "CHECKPOINT",       "LOG_BACKUP",
                                "ACTIVE_BACKUP_OR_RESTORE",           "ACTIVE_TRANSACTION",
                                "DATABASE_MIRRORING",                 "REPLICATION",
                                "DATABASE_SNAPSHOT_CREATION",         "LOG_SCAN",
                                "AVAILABILITY_REPLICA",               "OLDEST_PAGE",
                                "XTP_CHECKPOINT"};
    std::set<std::string> seen;
    for (const char* value : documented) {
        const std::string reason = logReuseWaitReason(value);
        EXPECT_FALSE(contains(reason, "服务器给出的原因")) << value;
        EXPECT_TRUE(contains(reason, value)) << value;
        EXPECT_TRUE(seen.insert(reason.substr(0, reason.find("（"))).second) << value << " shares its words";
    }
    EXPECT_EQ(logReuseWaitReason("SLOG_SCAN"), "服务器给出的原因是 SLOG_SCAN。（log_reuse_wait_desc：SLOG_SCAN）");
}

TEST(ShrinkReport, LeftInSimpleIsSaidFirstWithTheStatementThatMendsIt) {
    ShrinkFacts facts;
    facts.database = "Shop]Data";
    facts.result = ShrinkFacts::Result::Failed;
    facts.failure = "Communication link failure";
    facts.leftInSimple = true;
    facts.originalModel = "BULK_LOGGED";
    facts.restoreFailure = "Unable to connect to data source";
    const std::string text = shrinkReport(facts);
    EXPECT_EQ(text.rfind("警告：数据库 [Shop]]Data] 仍处于简单恢复模式（SIMPLE）", 0), 0u) << text;
    EXPECT_TRUE(contains(text, "\r\nALTER DATABASE [Shop]]Data] SET RECOVERY BULK_LOGGED\r\n")) << text;
    EXPECT_TRUE(contains(text, "压缩日志失败！")) << text;
    EXPECT_FALSE(contains(text, "恭喜")) << text;
    EXPECT_TRUE(contains(text, "还原恢复模式失败：Unable to connect to data source")) << text;
}

TEST(ShrinkReport, FailuresAndCancelsSayWhatWasAndWasNotDone) {
    ShrinkFacts failed;
    failed.database = "ERP2024";
    failed.result = ShrinkFacts::Result::Failed;
    failed.failure = "User does not have permission to alter database 'ERP2024'...\nALTER DATABASE statement failed.";
    EXPECT_EQ(shrinkReport(failed), "压缩日志失败！\r\n\r\n" + failed.failure);

    ShrinkFacts cancelled;
    cancelled.database = "ERP2024";
    cancelled.result = ShrinkFacts::Result::Cancelled;
    cancelled.stepsDone = {"切换恢复模式", "检查点", "还原恢复模式"};
    cancelled.stepsNotDone = {"收缩数据库"};
    cancelled.originalModel = "FULL";
    cancelled.modelRestored = true;
    cancelled.before = state(1024, 2048);
    cancelled.after = state(900, 64);
    EXPECT_EQ(shrinkReport(cancelled), "压缩已取消。\r\n\r\n"
                                       "已完成：切换恢复模式、检查点、还原恢复模式\r\n"
                                       "未完成：收缩数据库\r\n"
                                       "恢复模式已还原为 FULL。\r\n"
                                       "日志文件：16.0 MB → 0.5 MB\r\n"
                                       "数据文件：8.0 MB → 7.0 MB");
}

TEST(Megabytes, OneDecimalOfEightKilobytePagesOrUnknown) {
    EXPECT_EQ(megabytes(128), "1.0 MB");
    EXPECT_EQ(megabytes(1), "0.0 MB");
    EXPECT_EQ(megabytes(0), "0.0 MB");
    EXPECT_EQ(megabytes(268435456LL * 8), "16777216.0 MB");
    EXPECT_EQ(megabytes(std::nullopt), "未知");
}

} // namespace
