// 压缩数据库 and 清除草稿 end to end without a window: what the server
// receives, what it is left with, and what the user is told.
#include "StandinSession.h"

#include "Batches.h"
#include "DatabaseState.h"
#include "DraftPurgeJob.h"
#include "LogShrinkJob.h"
#include "RecoveryNotes.h"
#include "ShrinkMonitor.h"

#include "odbc/Error.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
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
    Strings statements; // sent after USE and the state, in order
    Strings says;       // in the message, in this order
    Strings neverSays;
    std::chrono::seconds commandTimeout = 30s; // of the program's command
    std::string database = "ERP2024";
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string toSimple = "ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE";
const std::string toFull = "ALTER DATABASE [ERP2024] SET RECOVERY FULL";
const std::string checkpoint = "CHECKPOINT";
const std::string shrink = "DBCC SHRINKDATABASE([ERP2024], 1)";
const std::string notSwitched = "没有切换恢复模式：";
const std::string notShrunk = "日志文件没有变小！";

// A log file that is all but full, so that what holds it shows.
void heldLog(sqlstandin::Database& db, const std::string& wait) {
    db.logReuseWait = wait;
    db.files = {{db.name, sqlstandin::DatabaseFile::Type::Data, 1024, 512},
                {db.name + "_log", sqlstandin::DatabaseFile::Type::Log, 2048, 2040}};
}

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
    const std::string modelBefore = s.server->database(c.database)->recoveryModel;

    StepLog steps;
    const MaintenanceOutcome outcome = LogShrinkJob(s.dm, c.database).run(steps);

    EXPECT_EQ(outcome.kind, c.kind) << outcome.message;
    EXPECT_EQ(outcome.statements, c.statements) << outcome.message;
    std::size_t from = 0;
    for (const auto& part : c.says) {
        const std::size_t found = outcome.message.find(part, from);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << part << "\n" << outcome.message;
        if (found != std::string::npos)
            from = found + part.size();
    }
    for (const auto& part : c.neverSays)
        EXPECT_FALSE(contains(outcome.message, part)) << part << "\n" << outcome.message;
    EXPECT_EQ(s.server->database(c.database)->recoveryModel, modelBefore) << outcome.message;
    EXPECT_FALSE(outcome.leftInSimple);
}

const Strings legacyBatch{"BACKUP LOG [ERP2024] WITH NO_LOG;", "DBCC SHRINKDATABASE([ERP2024], 1)"};

INSTANTIATE_TEST_SUITE_P(
    Servers, LogShrinkCases,
    testing::Values(
        Case{"sql2005_takes_the_two_line_batch", "9.0.5000", "FULL", nullptr, "sa",
             MaintenanceOutcome::Kind::Completed, legacyBatch,
             {congratulation, "日志文件：1024.0 MB → ", "数据文件：200.0 MB → ", chainWarning, thanks},
             {"恢复模式已还原", notShrunk}},
        Case{"sql2005_simple_database_has_no_chain_to_break", "9.0.5000", "SIMPLE", nullptr, "sa",
             MaintenanceOutcome::Kind::Completed, legacyBatch, {congratulation, thanks},
             {chainWarning}},
        Case{"current_server_full_is_back_in_full_before_the_shrink", "16.0.1000", "FULL", nullptr, "sa",
             MaintenanceOutcome::Kind::Completed, {toSimple, checkpoint, toFull, shrink},
             {congratulation, "日志文件：1024.0 MB → ", "恢复模式已还原为 FULL。", chainWarning, thanks},
             {notShrunk, "NO_LOG"}},
        Case{"current_server_bulk_logged", "15.0.2000", "BULK_LOGGED", nullptr, "sa",
             MaintenanceOutcome::Kind::Completed,
             {toSimple, checkpoint, "ALTER DATABASE [ERP2024] SET RECOVERY BULK_LOGGED", shrink},
             {congratulation, "恢复模式已还原为 BULK_LOGGED。", chainWarning, thanks},
             {}},
        Case{"current_server_simple_is_not_switched", "16.0.1000", "SIMPLE", nullptr, "sa",
             MaintenanceOutcome::Kind::Completed, {checkpoint, shrink},
             {congratulation, "日志文件：1024.0 MB → ", thanks},
             {"恢复模式已还原", chainWarning}},
        Case{"full_without_a_chain_needs_no_switch", "16.0.1000", "FULL",
             [](sqlstandin::Fixture& f) { f.findDatabase("ERP2024")->lastLogBackup = false; }, "sa",
             MaintenanceOutcome::Kind::Completed, {checkpoint, shrink},
             {congratulation, "日志文件：1024.0 MB → ", "还没有日志备份链", thanks},
             {"恢复模式已还原", chainWarning}},
        Case{"log_held_by_a_transaction_is_not_switched_for_nothing", "16.0.1000", "FULL",
             [](sqlstandin::Fixture& f) { heldLog(*f.findDatabase("ERP2024"), "ACTIVE_TRANSACTION"); },
             "sa", MaintenanceOutcome::Kind::Completed, {checkpoint, shrink},
             {notShrunk, "原因：日志被占用，切换到简单恢复模式也不能截断：数据库中有尚未结束的事务",
              "日志文件：16.0 MB → 16.0 MB", thanks},
             {congratulation, chainWarning, "恢复模式已还原", "）\r\n数据库中有尚未结束的事务"}},
        Case{"log_held_by_replication_of_a_published_database", "16.0.1000", "FULL",
             [](sqlstandin::Fixture& f) {
                 heldLog(*f.findDatabase("ERP2024"), "REPLICATION");
                 f.findDatabase("ERP2024")->published = true;
             },
             "sa", MaintenanceOutcome::Kind::Completed, {checkpoint, shrink},
             {notShrunk, "事务复制", "REPLICATION", "数据库已发布用于复制。", thanks},
             {congratulation, chainWarning}},
        Case{"log_shipping_primary_is_never_switched", "16.0.1000", "FULL",
             [](sqlstandin::Fixture& f) { f.findDatabase("ERP2024")->logShipping = true; }, "sa",
             MaintenanceOutcome::Kind::Completed, {checkpoint, shrink},
             {"日志传送的主数据库", "会使日志传送停止工作", thanks}, {chainWarning}},
        Case{"unreadable_msdb_is_said_and_nothing_switched", "16.0.1000", "FULL",
             [](sqlstandin::Fixture& f) {
                 for (auto& login : f.logins)
                     if (login.name == "sa")
                         login.readsMsdb = false;
             },
             "sa", MaintenanceOutcome::Kind::Completed, {checkpoint, shrink},
             {"无法检查数据库是否为日志传送的主数据库", "SELECT permission was denied", thanks},
             {chainWarning}},
        Case{"mirroring_session_is_not_switched", "16.0.1000", "FULL",
             [](sqlstandin::Fixture& f) { f.findDatabase("ERP2024")->mirroring = true; }, "sa",
             MaintenanceOutcome::Kind::Completed, {checkpoint, shrink}, {"数据库镜像会话", thanks},
             {chainWarning, "压缩日志失败"}},
        Case{"availability_group_is_not_switched", "16.0.1000", "FULL",
             [](sqlstandin::Fixture& f) { f.findDatabase("ERP2024")->availabilityGroup = true; }, "sa",
             MaintenanceOutcome::Kind::Completed, {checkpoint, shrink}, {"可用性组", thanks},
             {chainWarning, "压缩日志失败"}},
        Case{"system_database_model_is_never_switched", "16.0.1000", "FULL", nullptr, "sa",
             MaintenanceOutcome::Kind::Completed, {checkpoint, "DBCC SHRINKDATABASE([model], 1)"},
             {"系统数据库", thanks}, {chainWarning, "SET RECOVERY"}, 30s, "model"},
        Case{"managed_instance_cannot_change_the_model", "16.0.1000", "FULL",
             [](sqlstandin::Fixture& f) { f.engineEdition = 8; }, "sa",
             MaintenanceOutcome::Kind::Completed, {checkpoint, shrink}, {"托管实例不允许更改恢复模式", thanks},
             {chainWarning}},
        Case{"azure_sql_database_is_said_plainly", "12.0.2000", "FULL",
             [](sqlstandin::Fixture& f) { f.engineEdition = 5; }, "sa", MaintenanceOutcome::Kind::Failed,
             {}, {"本工具不能用于 Azure SQL 数据库", "USE statement is not supported"}, {congratulation}},
        Case{"sizes_past_16_tb_are_summed_without_overflow", "16.0.1000", "SIMPLE",
             [](sqlstandin::Fixture& f) {
                 f.findDatabase("ERP2024")->files = {
                     {"a", sqlstandin::DatabaseFile::Type::Data, 2147483647, 1000},
                     {"b", sqlstandin::DatabaseFile::Type::Data, 2147483647, 1000},
                     {"ERP2024_log", sqlstandin::DatabaseFile::Type::Log, 2048, 100}};
             },
             "sa", MaintenanceOutcome::Kind::Completed, {checkpoint, shrink},
             {congratulation, "数据文件：33554432.0 MB → "}, {"未知"}},
        Case{"unprivileged_login", "16.0.1000", "FULL", nullptr, "clerk", MaintenanceOutcome::Kind::Failed,
             {checkpoint}, {"压缩日志失败！", "CHECKPOINT permission denied in database 'ERP2024'"},
             {congratulation, chainWarning}},
        Case{"unprivileged_login_on_2005_in_the_servers_order", "9.0.5000", "FULL", nullptr, "clerk",
             MaintenanceOutcome::Kind::Failed, legacyBatch,
             {"压缩日志失败！", "BACKUP LOG permission denied in database 'ERP2024'.",
              "BACKUP LOG is terminating abnormally."},
             {congratulation, chainWarning}},
        Case{"checkpoint_outlasts_its_time_out", "16.0.1000", "FULL",
             [](sqlstandin::Fixture& f) {
                 f.faults.slowStatement = StatementKind::Checkpoint;
                 f.faults.slowStatementDelay = 5s;
             },
             "sa", MaintenanceOutcome::Kind::Failed, {toSimple, checkpoint, toFull},
             {"压缩日志失败！", "imeout", "恢复模式已还原为 FULL。", chainWarning},
             {congratulation}, 1s}),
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
        const std::string state = databaseStateQuery(*odbc::ServerVersion::parse(version));
        const Strings expected =
            version == "9.0.5000"
                ? Strings{"USE [ERP2024]", state, commandText(legacyBatch), state}
                : Strings{"USE [ERP2024]", state, toSimple, checkpoint, toFull, shrink, state};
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
    EXPECT_TRUE(contains(outcome.message, "通过新的连接读到")) << outcome.message;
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
    // Not read back, so not claimed: it may be in SIMPLE.
    EXPECT_EQ(outcome.message.rfind("警告：无法读取数据库 [ERP2024] 的恢复模式，它可能仍处于简单恢复模式", 0), 0u)
        << outcome.message;
    EXPECT_TRUE(contains(outcome.message, "\r\n" + toFull + "\r\n")) << outcome.message;
    EXPECT_FALSE(contains(outcome.message, "恭喜")) << outcome.message;
    EXPECT_EQ(s.server->database("ERP2024")->recoveryModel, "SIMPLE");
}

TEST(LogShrinkLink, AShrinkThatWasDoneWhenTheLinkBrokeIsReportedDone) {
    auto fixture = sqlstandin::baseFixture();
    fixture.faults.dropAfterStatement = StatementKind::ShrinkDatabase;
    StandinSession s(fixture);
    s.connect();
    StepLog steps;
    const MaintenanceOutcome outcome = LogShrinkJob(s.dm, "ERP2024").run(steps);
    EXPECT_EQ(outcome.kind, MaintenanceOutcome::Kind::Completed) << outcome.message;
    EXPECT_EQ(outcome.message.rfind(congratulation, 0), 0u) << outcome.message;
    EXPECT_TRUE(contains(outcome.message, "日志文件：1024.0 MB → 8.1 MB")) << outcome.message;
    EXPECT_TRUE(contains(outcome.message, "通过新的连接读到")) << outcome.message;
    EXPECT_FALSE(contains(outcome.message, "未完成")) << outcome.message;
    EXPECT_TRUE(s.dm.conn1.connected());
}

// --- a switch that an earlier run could not undo ------------------------------

class NotesFile : public testing::Test {
protected:
    void SetUp() override {
        file = std::filesystem::temp_directory_path() /
               ("logcompress-e2e-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())) /
               "notes.txt";
        std::filesystem::remove_all(file.parent_path());
    }
    void TearDown() override { std::filesystem::remove_all(file.parent_path()); }
    std::filesystem::path file;
};

TEST_F(NotesFile, ASwitchIsNotedBeforeItIsMadeAndForgottenOnceReadBack) {
    auto fixture = sqlstandin::baseFixture();
    // Ended mid-work: the checkpoint's connection goes, and no new one may log in.
    fixture.faults.rules = {{.match = "CHECKPOINT", .action = sqlstandin::FaultAction::DropBeforeRun,
                             .thenLogins = sqlstandin::LoginFault::Refuse}};
    StandinSession s(fixture);
    s.connect();
    RecoveryNotes notes(file.string());
    StepLog steps;
    MaintenanceOutcome outcome = LogShrinkJob(s.dm, "ERP2024", &notes).run(steps);
    ASSERT_EQ(s.server->database("ERP2024")->recoveryModel, "SIMPLE") << outcome.message;
    EXPECT_TRUE(outcome.leftInSimple);
    EXPECT_EQ(notes.all(), (std::vector<RecoveryNote>{{"STANDIN", "ERP2024", "FULL"}}));

    // The next run finds it in SIMPLE and knows better than to take SIMPLE as
    // its own model: it puts FULL back first.
    s.connect();
    outcome = LogShrinkJob(s.dm, "ERP2024", &notes).run(steps);
    EXPECT_EQ(outcome.kind, MaintenanceOutcome::Kind::Completed) << outcome.message;
    EXPECT_EQ(outcome.statements, (Strings{checkpoint, toFull, shrink}));
    EXPECT_TRUE(contains(outcome.message, "恢复模式已还原为 FULL。")) << outcome.message;
    EXPECT_TRUE(contains(outcome.message, chainWarning)) << outcome.message;
    EXPECT_EQ(s.server->database("ERP2024")->recoveryModel, "FULL");
    EXPECT_TRUE(notes.all().empty());
}

TEST_F(NotesFile, WithoutAPlaceForTheNoteNothingIsSwitched) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file.parent_path() / "blocked") << "a file where the folder would be";
    RecoveryNotes notes((file.parent_path() / "blocked" / "notes.txt").string());
    StandinSession s;
    s.connect();
    StepLog steps;
    const MaintenanceOutcome outcome = LogShrinkJob(s.dm, "ERP2024", &notes).run(steps);
    EXPECT_EQ(outcome.statements, (Strings{checkpoint, shrink})) << outcome.message;
    EXPECT_TRUE(contains(outcome.message, "无法写入记录文件")) << outcome.message;
    EXPECT_TRUE(contains(outcome.message, "为安全起见没有切换恢复模式")) << outcome.message;
    EXPECT_FALSE(contains(outcome.message, chainWarning)) << outcome.message;
}

// --- cancelling ---------------------------------------------------------------

TEST(LogShrinkCancel, MidShrinkStopsItAndKeepsWhatItDid) {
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
    EXPECT_EQ(outcome.message.rfind("压缩已取消。已经收缩的部分会保留。", 0), 0u) << outcome.message;
    EXPECT_TRUE(contains(outcome.message, "未完成：收缩数据库")) << outcome.message;
    EXPECT_TRUE(contains(outcome.message, "恢复模式已还原为 FULL。")) << outcome.message;
    EXPECT_EQ(s.server->database("ERP2024")->recoveryModel, "FULL");
    EXPECT_GE(s.server->journal().attentions(), 1);
    // Shrunk as far as it got: some, not all.
    const auto logAfter = s.logPages("ERP2024");
    EXPECT_LT(logAfter, logBefore);
    EXPECT_GT(logAfter, 1100);
    // Put back before the shrink; after it, only the result is read.
    const auto seen = steps.steps();
    EXPECT_EQ(seen.back(), MaintenanceStep::ReadingResult);
    EXPECT_LT(std::find(seen.begin(), seen.end(), MaintenanceStep::RestoreRecovery),
              std::find(seen.begin(), seen.end(), MaintenanceStep::Shrink));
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
