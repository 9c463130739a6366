// What the user reads after 压缩数据库, built from what happened.
#include "ShrinkReport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

DatabaseState state(long long dataPages, long long logPages, std::string reuseWait = "NOTHING",
                    std::string model = "FULL", bool chain = false) {
    DatabaseState s;
    s.recoveryModel = std::move(model);
    s.logReuseWait = std::move(reuseWait);
    s.dataPages = dataPages;
    s.logPages = logPages;
    s.sessionId = 53;
    s.logBackupChain = chain;
    return s;
}

// A FULL database with a chain, switched and put back.
ShrinkFacts switchedAndBack() {
    ShrinkFacts facts;
    facts.database = "ERP2024";
    facts.originalModel = "FULL";
    facts.chainExisted = true;
    facts.truncation = ShrinkFacts::Sent::Done;
    facts.switchBack = ShrinkFacts::Sent::Done;
    facts.shrink = ShrinkFacts::Shrink::Done;
    facts.before = state(25600, 131072, "LOG_BACKUP", "FULL", true);
    facts.after = state(12928, 1024);
    return facts;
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
    ShrinkFacts facts = switchedAndBack();
    EXPECT_EQ(shrinkReport(facts),
              "恭喜您，压缩日志成功！\r\n\r\n"
              "日志文件：1024.0 MB → 8.0 MB\r\n"
              "数据文件：200.0 MB → 101.0 MB\r\n"
              "恢复模式已还原为 FULL。\r\n"
              "日志未经备份即被截断，日志备份链已经中断：请立即对该数据库做一次完整备份或差异备份，"
              "以重新开始日志备份链。\r\n\r\n"
              "谢谢您使用本工具！");
}

// Each row changes the facts of a run that switched and put the model back,
// and says how the message must begin, what it must say and never say.
struct KnownCase {
    const char* name;
    std::function<void(ShrinkFacts&)> change;
    std::string beginsWith;
    std::vector<std::string> says;
    std::vector<std::string> neverSays;
    bool leftInSimple = false;
};
void PrintTo(const KnownCase& c, std::ostream* os) { *os << c.name; }

class OnlyWhatIsKnown : public testing::TestWithParam<KnownCase> {};

TEST_P(OnlyWhatIsKnown, IsTold) {
    const KnownCase& c = GetParam();
    ShrinkFacts facts = switchedAndBack();
    c.change(facts);
    const std::string text = shrinkReport(facts);
    EXPECT_EQ(text.rfind(c.beginsWith, 0), 0u) << text;
    for (const auto& part : c.says)
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
    for (const auto& part : c.neverSays)
        EXPECT_FALSE(contains(text, part)) << part << "\n" << text;
    EXPECT_EQ(mayBeLeftInSimple(facts), c.leftInSimple) << text;
}

const std::string chain = "日志备份链已经中断";

INSTANTIATE_TEST_SUITE_P(
    ShrinkReport, OnlyWhatIsKnown,
    testing::Values(
        KnownCase{"log_that_kept_its_size_is_no_success",
                  [](ShrinkFacts& f) {
                      f.noSwitchReason = "日志被占用，切换到简单恢复模式也不能截断。";
                      f.truncation = ShrinkFacts::Sent::NotTried;
                      f.switchBack = ShrinkFacts::Sent::NotTried;
                      f.before = state(1024, 2048, "ACTIVE_TRANSACTION", "FULL", true);
                      f.after = state(1000, 2048, "ACTIVE_TRANSACTION", "FULL", true);
                  },
                  "日志文件没有变小！\r\n原因：日志被占用",
                  {"数据库中有尚未结束的事务", "log_reuse_wait_desc：ACTIVE_TRANSACTION",
                   "日志文件：16.0 MB → 16.0 MB"},
                  {"恭喜", chain, "恢复模式已还原"}},
        KnownCase{"log_at_its_smallest_gets_no_advice_to_try_again",
                  [](ShrinkFacts& f) {
                      f.before = state(1024, 64);
                      f.after = state(1000, 64);
                  },
                  "日志文件没有变小！\r\n原因：日志文件已经是最小（0.5 MB）",
                  {}, {"稍后再压缩", "恭喜"}},
        KnownCase{"read_back_in_simple_says_so_first",
                  [](ShrinkFacts& f) {
                      f.switchBack = ShrinkFacts::Sent::Refused;
                      f.restoreFailure = "ALTER DATABASE statement failed.";
                      f.result = ShrinkFacts::Result::Failed;
                      f.after = state(12928, 1024, "NOTHING", "SIMPLE");
                  },
                  "警告：数据库 [ERP2024] 仍处于简单恢复模式（SIMPLE），没能还原为 FULL！",
                  {"\r\nALTER DATABASE [ERP2024] SET RECOVERY FULL\r\n",
                   "压缩日志失败！\r\n\r\n还原恢复模式失败：ALTER DATABASE statement failed.", chain},
                  {"恭喜", "恢复模式已还原"}, true},
        KnownCase{"model_that_cannot_be_read_may_be_simple",
                  [](ShrinkFacts& f) {
                      f.switchBack = ShrinkFacts::Sent::Unsure;
                      f.result = ShrinkFacts::Result::Failed;
                      f.failure = "Communication link failure";
                      f.after.reset();
                  },
                  "警告：无法读取数据库 [ERP2024] 的恢复模式，它可能仍处于简单恢复模式（SIMPLE）！",
                  {"ALTER DATABASE [ERP2024] SET RECOVERY FULL", "压缩日志失败！"},
                  {"恭喜", "恢复模式已还原", "仍处于简单恢复模式（SIMPLE），没能"}, true},
        KnownCase{"a_late_answer_to_the_switch_back_is_settled_by_reading_it",
                  [](ShrinkFacts& f) {
                      f.switchBack = ShrinkFacts::Sent::Unsure;
                      f.afterOverNewConnection = true;
                  },
                  "恭喜您，压缩日志成功！",
                  {"恢复模式已还原为 FULL。", chain, "通过新的连接读到"},
                  {"警告"}},
        KnownCase{"cancel_before_the_switch_ran_breaks_no_chain",
                  [](ShrinkFacts& f) {
                      f.result = ShrinkFacts::Result::Cancelled;
                      f.truncation = ShrinkFacts::Sent::NotTried;
                      f.switchBack = ShrinkFacts::Sent::NotTried;
                      f.shrink = ShrinkFacts::Shrink::NotRun;
                      f.after = state(25600, 131072, "LOG_BACKUP", "FULL", true);
                  },
                  "压缩已取消。", {}, {chain, "已经收缩的部分", "警告"}},
        KnownCase{"a_switch_whose_chain_survived_is_no_broken_chain",
                  [](ShrinkFacts& f) { f.after = state(12928, 1024, "NOTHING", "FULL", true); },
                  "恭喜您，压缩日志成功！", {"恢复模式已还原为 FULL。"}, {chain}},
        KnownCase{"sql2005_simple_database_breaks_no_chain",
                  [](ShrinkFacts& f) {
                      f.legacy = true;
                      f.chainExisted = false;
                      f.switchBack = ShrinkFacts::Sent::NotTried;
                      f.before = state(25600, 131072, "NOTHING", "SIMPLE");
                      f.after = state(12928, 1024, "NOTHING", "SIMPLE");
                  },
                  "恭喜您，压缩日志成功！", {}, {chain, "恢复模式已还原"}},
        KnownCase{"cancel_during_the_shrink_keeps_what_was_shrunk",
                  [](ShrinkFacts& f) {
                      f.result = ShrinkFacts::Result::Cancelled;
                      f.shrink = ShrinkFacts::Shrink::Cancelled;
                      f.stepsDone = {"切换恢复模式", "检查点", "还原恢复模式"};
                      f.stepsNotDone = {"收缩数据库"};
                  },
                  "压缩已取消。已经收缩的部分会保留。\r\n\r\n已完成：切换恢复模式、检查点、还原恢复模式\r\n"
                  "未完成：收缩数据库\r\n恢复模式已还原为 FULL。",
                  {chain}, {"恭喜"}},
        KnownCase{"given_up_says_what_it_read_afterwards",
                  [](ShrinkFacts& f) {
                      f.result = ShrinkFacts::Result::GivenUp;
                      f.givenUpAfterCancel = true;
                      f.shrink = ShrinkFacts::Shrink::Running;
                      f.afterOverNewConnection = true;
                  },
                  "压缩日志失败！\r\n\r\n服务器在收到取消请求后 10 秒内没有回应，程序已放弃这个连接。\r\n"
                  "收缩可能仍在服务器上运行。\r\n通过新的连接读到数据库现在的恢复模式：FULL。",
                  {}, {"恭喜", "警告"}},
        KnownCase{"given_up_without_a_new_connection_may_be_simple",
                  [](ShrinkFacts& f) {
                      f.result = ShrinkFacts::Result::GivenUp;
                      f.switchBack = ShrinkFacts::Sent::NotTried;
                      f.shrink = ShrinkFacts::Shrink::NotRun;
                      f.after.reset();
                  },
                  "警告：无法读取数据库 [ERP2024] 的恢复模式", {"无法通过新的连接读取数据库现在的状态。",
                   "服务器在语句超时并收到取消请求后 10 秒内没有回应"},
                  {"恭喜"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST(ShrinkReport, FailuresAndCancelsSayWhatWasAndWasNotDone) {
    ShrinkFacts failed;
    failed.database = "ERP2024";
    failed.result = ShrinkFacts::Result::Failed;
    failed.failure = "User does not have permission to alter database 'ERP2024'...\nALTER DATABASE statement failed.";
    EXPECT_EQ(shrinkReport(failed), "压缩日志失败！\r\n\r\n" + failed.failure);

    ShrinkFacts cancelled = switchedAndBack();
    cancelled.result = ShrinkFacts::Result::Cancelled;
    cancelled.chainExisted = false;
    cancelled.shrink = ShrinkFacts::Shrink::NotRun;
    cancelled.stepsDone = {"切换恢复模式", "检查点", "还原恢复模式"};
    cancelled.stepsNotDone = {"收缩数据库"};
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
