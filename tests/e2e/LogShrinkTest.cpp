// 压缩数据库 and 清除草稿 end to end without a window: what the server
// receives, what it is left with, and what the user is told.
#include "StandinSession.h"

#include "Batches.h"
#include "DatabaseState.h"
#include "DraftPurgeJob.h"
#include "LogShrinkJob.h"
#include "ShrinkMonitor.h"

#include "odbc/Error.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using e2e::StandinSession;
using sqlstandin::StatementKind;
using Strings = std::vector<std::string>;

// Remembers the steps as they start; a test may wait for one.
class StepLog : public ProgressSink {
public:
    void stepStarted(MaintenanceStep step, std::optional<int> sessionId) override {
        std::lock_guard lock(mutex_);
        steps_.push_back(step);
        if (sessionId)
            sessionId_ = sessionId;
        changed_.notify_all();
    }
    bool waitFor(MaintenanceStep step, std::chrono::seconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            return std::find(steps_.begin(), steps_.end(), step) != steps_.end();
        });
    }
    std::vector<MaintenanceStep> steps() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    std::optional<int> sessionId() const {
        std::lock_guard lock(mutex_);
        return sessionId_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<MaintenanceStep> steps_;
    std::optional<int> sessionId_;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const std::string congratulation = "恭喜您，压缩日志成功！";
const std::string thanks = "谢谢您使用本工具！";
const std::string chainWarning = "日志备份链已经中断";

// --- a table of servers and databases ---------------------------------------

struct Case {
    const char* name;
    std::string version;
    std::string model; // ERP2024's recovery model
    std::function<void(sqlstandin::Fixture&)> tweak;
    std::string user;
    MaintenanceOutcome::Kind kind;
    Strings statements; // sent after USE and the sizes, in order
    Strings says;       // in the message, in this order
    Strings neverSays;
    std::chrono::seconds commandTimeout = 30s; // of the program's command
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string toSimple = "ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE";
const std::string toFull = "ALTER DATABASE [ERP2024] SET RECOVERY FULL";
const std::string checkpoint = "CHECKPOINT";
const std::string shrink = "DBCC SHRINKDATABASE([ERP2024], 1)";

class LogShrinkCases : public testing::TestWithParam<Case> {};

TEST_P(LogShrinkCases, TellsWhatHappenedAndLeavesTheRecoveryModelAsItWas) {
    const Case& c = GetParam();
    auto fixture = sqlstandin::baseFixture();
    fixture.version = sqlstandin::ServerVersion::parse(c.version);
    fixture.findDatabase("ERP2024")->recoveryModel = c.model;
    if (c.tweak)
        c.tweak(fixture);
    StandinSession s(fixture);
    s.connect(c.user);
    s.dm.comm1.commandTimeout = c.commandTimeout;

    StepLog steps;
    const MaintenanceOutcome outcome = LogShrinkJob(s.dm, "ERP2024").run(steps);

    EXPECT_EQ(outcome.kind, c.kind) << outcome.message;
    Strings sent = outcome.statements;
    EXPECT_EQ(sent, c.statements) << outcome.message;
    std::size_t from = 0;
    for (const auto& part : c.says) {
        const std::size_t found = outcome.message.find(part, from);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << part << "\n" << outcome.message;
        if (found != std::string::npos)
            from = found + part.size();
    }
    for (const auto& part : c.neverSays)
        EXPECT_FALSE(contains(outcome.message, part)) << part << "\n" << outcome.message;
    EXPECT_EQ(s.server->database("ERP2024")->recoveryModel, c.model) << outcome.message;
    EXPECT_FALSE(outcome.leftInSimple);
}

const Strings legacyBatch{"BACKUP LOG [ERP2024] WITH NO_LOG;", "DBCC SHRINKDATABASE([ERP2024], 1)"};

INSTANTIATE_TEST_SUITE_P(
    Servers, LogShrinkCases,
    testing::Values(
        Case{"sql2005_takes_the_two_line_batch", "9.0.5000", "FULL", nullptr, "sa",
             MaintenanceOutcome::Kind::Completed, legacyBatch,
             {congratulation, "日志文件：1024.0 MB → ", "数据文件：200.0 MB → ", chainWarning, thanks},
             {"恢复模式已还原", "日志没有变小"}},
        Case{"current_server_full", "16.0.1000", "FULL", nullptr, "sa", MaintenanceOutcome::Kind::Completed,
             {toSimple, checkpoint, shrink, toFull},
             {congratulation, "日志文件：1024.0 MB → ", "恢复模式已还原为 FULL。", chainWarning, thanks},
             {"日志没有变小", "NO_LOG"}},
        Case{"current_server_bulk_logged", "15.0.2000", "BULK_LOGGED", nullptr, "sa",
             MaintenanceOutcome::Kind::Completed,
             {toSimple, checkpoint, shrink, "ALTER DATABASE [ERP2024] SET RECOVERY BULK_LOGGED"},
             {congratulation, "恢复模式已还原为 BULK_LOGGED。", chainWarning, thanks},
             {}},
        Case{"current_server_simple_is_not_switched", "16.0.1000", "SIMPLE", nullptr, "sa",
             MaintenanceOutcome::Kind::Completed, {checkpoint, shrink},
             {congratulation, "日志文件：1024.0 MB → ", thanks},
             {"恢复模式已还原", chainWarning}},
        Case{"log_held_by_a_transaction", "16.0.1000", "FULL",
             [](sqlstandin::Fixture& f) {
                 auto* db = f.findDatabase("ERP2024");
                 db->logReuseWait = "ACTIVE_TRANSACTION";
                 db->files = {{"ERP2024", sqlstandin::DatabaseFile::Type::Data, 1024, 512},
                              {"ERP2024_log", sqlstandin::DatabaseFile::Type::Log, 2048, 2040}};
             },
             "sa", MaintenanceOutcome::Kind::Completed, {toSimple, checkpoint, shrink, toFull},
             {congratulation, "日志文件：16.0 MB → 16.0 MB", "日志没有变小：数据库中有尚未结束的事务",
              "ACTIVE_TRANSACTION", "恢复模式已还原为 FULL。", thanks},
             {}},
        Case{"log_held_by_replication", "16.0.1000", "FULL",
             [](sqlstandin::Fixture& f) {
                 auto* db = f.findDatabase("ERP2024");
                 db->logReuseWait = "REPLICATION";
                 db->files = {{"ERP2024", sqlstandin::DatabaseFile::Type::Data, 1024, 512},
                              {"ERP2024_log", sqlstandin::DatabaseFile::Type::Log, 2048, 2040}};
             },
             "sa", MaintenanceOutcome::Kind::Completed, {toSimple, checkpoint, shrink, toFull},
             {congratulation, "日志没有变小：事务复制还有尚未分发的日志记录", "REPLICATION", thanks},
             {}},
        Case{"availability_group_refuses_the_switch", "16.0.1000", "FULL",
             [](sqlstandin::Fixture& f) { f.findDatabase("ERP2024")->availabilityGroup = true; }, "sa",
             MaintenanceOutcome::Kind::Failed, {toSimple},
             {"压缩日志失败！", "availability group", "ALTER DATABASE statement failed."},
             {"恭喜", "恢复模式已还原", chainWarning, "日志没有变小"}},
        Case{"unprivileged_login", "16.0.1000", "FULL", nullptr, "clerk", MaintenanceOutcome::Kind::Failed,
             {toSimple},
             {"压缩日志失败！", "User does not have permission to alter database 'ERP2024'",
              "ALTER DATABASE statement failed."},
             {"恭喜", chainWarning}},
        Case{"unprivileged_login_on_2005_in_the_servers_order", "9.0.5000", "FULL", nullptr, "clerk",
             MaintenanceOutcome::Kind::Failed, legacyBatch,
             {"压缩日志失败！", "BACKUP LOG permission denied in database 'ERP2024'.",
              "BACKUP LOG is terminating abnormally."},
             {"恭喜", chainWarning}},
        Case{"checkpoint_outlasts_its_time_out", "16.0.1000", "FULL",
             [](sqlstandin::Fixture& f) {
                 f.faults.slowStatement = StatementKind::Checkpoint;
                 f.faults.slowStatementDelay = 5s;
             },
             "sa", MaintenanceOutcome::Kind::Failed, {toSimple, checkpoint, toFull},
             {"压缩日志失败！", "imeout", "恢复模式已还原为 FULL。", chainWarning},
             {"恭喜"}, 1s}),
    [](const auto& info) { return std::string(info.param.name); });

// The statements on the wire, one round trip each: the floor.
TEST(LogShrinkWire, EachServerGetsExactlyTheseBatches) {
    for (const std::string version : {"9.0.5000", "16.0.1000"}) {
        auto fixture = sqlstandin::baseFixture();
        fixture.version = sqlstandin::ServerVersion::parse(version);
        StandinSession s(fixture);
        s.connect();
        const auto before = s.server->journal().lastLoggedIn();
        StepLog steps;
        LogShrinkJob(s.dm, "ERP2024").run(steps);
        const Strings expected =
            version == "9.0.5000"
                ? Strings{"USE [ERP2024]", databaseStateQuery, commandText(legacyBatch), databaseStateQuery}
                : Strings{"USE [ERP2024]", databaseStateQuery, toSimple, checkpoint, shrink,
                          databaseStateQuery, toFull};
        const auto after = s.server->journal().lastLoggedIn();
        const Strings all = after.batches();
        const Strings sent(all.begin() + static_cast<std::ptrdiff_t>(before.batches().size()), all.end());
        EXPECT_EQ(sent, expected) << version;
        EXPECT_EQ(static_cast<std::size_t>(after.roundTrips - before.roundTrips), expected.size()) << version;
    }
}

// --- the switch back when the link breaks -----------------------------------

TEST(LogShrinkLink, LostAfterTheFirstSwitchIsMendedOverANewConnection) {
    auto fixture = sqlstandin::baseFixture();
    fixture.faults.dropAfterStatement = StatementKind::AlterDatabase;
    StandinSession s(fixture);
    s.connect();
    StepLog steps;
    const MaintenanceOutcome outcome = LogShrinkJob(s.dm, "ERP2024").run(steps);

    EXPECT_EQ(outcome.kind, MaintenanceOutcome::Kind::Failed);
    EXPECT_FALSE(outcome.leftInSimple);
    EXPECT_EQ(outcome.message.rfind("压缩日志失败！", 0), 0u) << outcome.message;
    EXPECT_TRUE(contains(outcome.message, "与服务器的连接已断开")) << outcome.message;
    EXPECT_TRUE(contains(outcome.message, "恢复模式已还原为 FULL。")) << outcome.message;
    EXPECT_TRUE(contains(outcome.message, "未完成")) << outcome.message;
    EXPECT_EQ(s.server->database("ERP2024")->recoveryModel, "FULL");
    EXPECT_EQ(outcome.statements, (Strings{toSimple, toFull}));
}

TEST(LogShrinkLink, WhenTheSwitchBackCannotBeMadeTheMessageSaysSoFirst) {
    StandinSession s;
    s.connect();
    // The program's own login is done; the one that would mend is refused.
    s.server->setFaults({.refuseLogins = true, .dropAfterStatement = StatementKind::AlterDatabase});
    StepLog steps;
    const MaintenanceOutcome outcome = LogShrinkJob(s.dm, "ERP2024").run(steps);

    EXPECT_EQ(outcome.kind, MaintenanceOutcome::Kind::Failed);
    EXPECT_TRUE(outcome.leftInSimple);
    EXPECT_EQ(outcome.message.rfind("警告：数据库 [ERP2024] 仍处于简单恢复模式（SIMPLE）", 0), 0u)
        << outcome.message;
    EXPECT_TRUE(contains(outcome.message, "\r\n" + toFull + "\r\n")) << outcome.message;
    EXPECT_FALSE(contains(outcome.message, "恭喜")) << outcome.message;
    EXPECT_EQ(s.server->database("ERP2024")->recoveryModel, "SIMPLE");
}

// --- cancelling ---------------------------------------------------------------

TEST(LogShrinkCancel, MidShrinkStopsItThenStillSwitchesBack) {
    auto fixture = sqlstandin::baseFixture();
    fixture.findDatabase("ERP2024")->shrinkSeconds = 5;
    StandinSession s(fixture);
    s.connect();
    const auto logBefore = s.logPages("ERP2024");

    LogShrinkJob job(s.dm, "ERP2024");
    StepLog steps;
    MaintenanceOutcome outcome;
    std::thread worker([&] { outcome = job.run(steps); });
    ASSERT_TRUE(steps.waitFor(MaintenanceStep::Shrink));
    std::this_thread::sleep_for(1s);
    job.cancel();
    worker.join();

    EXPECT_EQ(outcome.kind, MaintenanceOutcome::Kind::Cancelled) << outcome.message;
    EXPECT_EQ(outcome.message.rfind("压缩已取消。", 0), 0u) << outcome.message;
    EXPECT_TRUE(contains(outcome.message, "未完成：收缩数据库")) << outcome.message;
    EXPECT_TRUE(contains(outcome.message, "恢复模式已还原为 FULL。")) << outcome.message;
    EXPECT_EQ(s.server->database("ERP2024")->recoveryModel, "FULL");
    EXPECT_GE(s.server->journal().attentions(), 1);
    // Shrunk as far as it got: some, not all.
    const auto logAfter = s.logPages("ERP2024");
    EXPECT_LT(logAfter, logBefore);
    EXPECT_GT(logAfter, 1100);
    EXPECT_EQ(steps.steps().back(), MaintenanceStep::RestoreRecovery);
}

TEST(LogShrinkCancel, BeforeItStartsSendsNothing) {
    StandinSession s;
    s.connect();
    s.server->clearJournal();
    LogShrinkJob job(s.dm, "ERP2024");
    job.cancel();
    StepLog steps;
    const MaintenanceOutcome outcome = job.run(steps);
    EXPECT_EQ(outcome.kind, MaintenanceOutcome::Kind::Cancelled);
    EXPECT_TRUE(outcome.statements.empty());
    EXPECT_TRUE(s.server->journal().batchesOfLast().empty());
    EXPECT_EQ(s.server->database("ERP2024")->recoveryModel, "FULL");
}

// A shrink runs as long as it needs: no 30-second time-out cuts it.
TEST(LogShrinkLong, AShrinkOfFortySecondsCompletes) {
    auto fixture = sqlstandin::baseFixture();
    fixture.findDatabase("ERP2024")->shrinkSeconds = 40;
    StandinSession s(fixture);
    s.connect();
    StepLog steps;
    const MaintenanceOutcome outcome = LogShrinkJob(s.dm, "ERP2024").run(steps);
    EXPECT_EQ(outcome.kind, MaintenanceOutcome::Kind::Completed) << outcome.message;
    EXPECT_EQ(s.dm.comm1.commandTimeout.count(), 30); // the other statements keep theirs
}

// --- the second connection that reads the progress ---------------------------

TEST(ShrinkProgress, ASecondConnectionSeesThePercentageGrow) {
    auto fixture = sqlstandin::baseFixture();
    fixture.findDatabase("ERP2024")->shrinkSeconds = 4;
    StandinSession s(fixture);
    s.connect();
    LogShrinkJob job(s.dm, "ERP2024");
    StepLog steps;
    std::thread worker([&] { job.run(steps); });
    ASSERT_TRUE(steps.waitFor(MaintenanceStep::Shrink));
    ASSERT_TRUE(steps.sessionId());

    ShrinkMonitor monitor(s.dm.connStr);
    std::vector<double> seen;
    for (int i = 0; i < 6; ++i) {
        if (const auto percent = monitor.percentComplete(*steps.sessionId()))
            seen.push_back(*percent);
        std::this_thread::sleep_for(500ms);
    }
    worker.join();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LT(seen.front(), seen.back());
    EXPECT_GT(seen.front(), 0.0);
    EXPECT_LE(seen.back(), 100.0);
}

TEST(ShrinkProgress, ALoginWithoutViewServerStateIsRefusedWith300) {
    auto fixture = sqlstandin::baseFixture();
    for (auto& login : fixture.logins)
        if (login.name == "sa")
            login.viewServerState = false; // may shrink, but not read other sessions
    StandinSession s(fixture);
    s.connect();
    ShrinkMonitor monitor(s.dm.connStr);
    try {
        monitor.percentComplete(51);
        FAIL() << "read";
    } catch (const odbc::Error& e) {
        EXPECT_TRUE(e.hasNativeError(300)) << e.what();
        EXPECT_TRUE(contains(e.what(), "VIEW SERVER STATE permission was denied")) << e.what();
    }
}

// --- the draft purge ----------------------------------------------------------

TEST(DraftPurge, EmptiesTheNineTablesOfTheChosenDatabaseOnly) {
    StandinSession s;
    s.connect();
    StepLog steps;
    const MaintenanceOutcome outcome = DraftPurgeJob(s.dm, "账套2024").run(steps);
    EXPECT_EQ(outcome.kind, MaintenanceOutcome::Kind::Completed);
    EXPECT_EQ(outcome.message, "恭喜您，清除草稿成功！\r\n\r\n谢谢您使用本工具！");
    EXPECT_EQ(outcome.statements.size(), 9u);
    EXPECT_EQ(s.server->tableRows("账套2024", "bl_acctcrsdrf")->size(), 0u);
    EXPECT_EQ(s.server->tableRows("ERP2024", "bl_acctcrsdrf")->size(), 1u);
}

TEST(DraftPurge, AMissingTableIsAFailureInTheServersWords) {
    auto fixture = sqlstandin::baseFixture();
    std::erase_if(fixture.findDatabase("ERP2024")->tables,
                  [](const sqlstandin::Table& t) { return t.name == "bl_pdddrf"; });
    StandinSession s(fixture);
    s.connect();
    StepLog steps;
    const MaintenanceOutcome outcome = DraftPurgeJob(s.dm, "ERP2024").run(steps);
    EXPECT_EQ(outcome.kind, MaintenanceOutcome::Kind::Failed);
    EXPECT_EQ(outcome.message.rfind("清除草稿失败！\r\n\r\n", 0), 0u) << outcome.message;
    EXPECT_TRUE(contains(outcome.message, "bl_pdddrf")) << outcome.message;
}

TEST(Maintenance, ADatabaseThatCannotBeMadeCurrentSendsNothingMore) {
    StandinSession s;
    s.connect();
    s.server->clearJournal();
    StepLog steps;
    const MaintenanceOutcome shrinkOutcome = LogShrinkJob(s.dm, "gone").run(steps);
    const MaintenanceOutcome purgeOutcome = DraftPurgeJob(s.dm, "gone").run(steps);
    for (const auto& outcome : {shrinkOutcome, purgeOutcome}) {
        EXPECT_EQ(outcome.kind, MaintenanceOutcome::Kind::NotCurrent);
        EXPECT_TRUE(contains(outcome.message, "'gone'")) << outcome.message;
        EXPECT_TRUE(outcome.statements.empty());
    }
    EXPECT_EQ(s.server->journal().batchesOfLast(), (Strings{"USE [gone]", "USE [gone]"}));
    EXPECT_TRUE(steps.steps().empty());
}

} // namespace
