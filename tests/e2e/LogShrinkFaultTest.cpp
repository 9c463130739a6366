// 压缩数据库 on the maintenance runner against a server that misbehaves at
// each statement in each way, and a user who presses 取消 at each step.
// Whatever happens: no database is left in SIMPLE without the user told, no
// SIMPLE is claimed that is not so, nothing that failed or kept its size is
// congratulated, and no wait goes past 40 seconds without a message.
#include "RunnerSession.h"
#include "StandinSession.h"

#include "DatabaseState.h"
#include "LogShrinkJob.h"
#include "RecoveryNotes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using e2e::RunnerSession;
using e2e::StandinSession;
using sqlstandin::FaultAction;

const std::string failed = "压缩日志失败！";
const std::string cancelled = "压缩已取消。";
const std::string success = "恭喜您，压缩日志成功！";
const std::string leftInSimple = "警告：数据库 [ERP2024] 仍处于简单恢复模式（SIMPLE）";
const std::string noAnswerAfterTimeOut = failed + "\r\n\r\n服务器在语句超时并收到取消请求后 10 秒内没有回应";
const std::string noAnswerAfterCancel = failed + "\r\n\r\n服务器在收到取消请求后 10 秒内没有回应";

// Statements of the run, as a rule finds them.
const std::string stateQuery = "log_reuse_wait_desc";
const std::string toSimple = "SET RECOVERY SIMPLE";
const std::string toFull = "SET RECOVERY FULL";
const std::string checkpoint = "CHECKPOINT";
const std::string shrink = "SHRINKDATABASE";

struct FaultCase {
    const char* name;
    std::string match;
    int occurrence;
    FaultAction action;
    // What the server received, over every connection, in order: U USE,
    // S the state query, A the switch to SIMPLE, C CHECKPOINT, F the switch
    // back, D the shrink (the progress readings left out).
    std::string wire;
    std::string beginsWith; // the message
    std::string model;      // the server's, afterwards
    // 取消 as soon as this step shows (a delay keeps it running meanwhile).
    std::optional<MaintenanceStep> cancelAt = std::nullopt;
    std::chrono::milliseconds delay = 3000ms; // for the delaying actions
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// What the server received, as the letters of FaultCase::wire.
std::string wire(const StandinSession& s) {
    const std::string state = databaseStateQuery({16, 0, 1000});
    const std::vector<std::pair<std::string, char>> letters = {
        {"USE [ERP2024]", 'U'},
        {state, 'S'},
        {"ALTER DATABASE [ERP2024] SET RECOVERY SIMPLE", 'A'},
        {"CHECKPOINT", 'C'},
        {"ALTER DATABASE [ERP2024] SET RECOVERY FULL", 'F'},
        {"DBCC SHRINKDATABASE([ERP2024], 1)", 'D'}};
    std::string seen;
    for (const auto& batch : s.server->journal().allBatches()) {
        if (batch.find("percent_complete") != std::string::npos)
            continue;
        char letter = '?';
        for (const auto& [text, mark] : letters)
            if (batch == text)
                letter = mark;
        seen += letter;
    }
    return seen;
}

class LogShrinkFaults : public testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        notesFile = std::filesystem::temp_directory_path() /
                    ("logcompress-faults-" + std::to_string(::getpid())) / "notes.txt";
        std::filesystem::remove_all(notesFile.parent_path());
    }
    void TearDown() override { std::filesystem::remove_all(notesFile.parent_path()); }

    std::filesystem::path notesFile;
};

TEST_P(LogShrinkFaults, NothingIsLeftUntoldAndNothingIsClaimedThatIsNotSo) {
    const FaultCase& c = GetParam();
    auto fixture = sqlstandin::baseFixture();
    fixture.findDatabase("ERP2024")->shrinkSeconds = c.cancelAt == MaintenanceStep::Shrink ? 5 : 0;
    fixture.faults.rules = {{.match = c.match, .occurrence = c.occurrence, .action = c.action, .delay = c.delay}};
    StandinSession s(fixture);
    s.connect();
    // Short limits keep the table quick; the rules are the same as at 30 s.
    s.dm.comm1.commandTimeout = 2s;
    s.dm.Query1.commandTimeout = 2s;
    const long long logBefore = s.logPages("ERP2024");

    RunnerTimings timings;
    timings.unansweredAttention = 1000ms;
    timings.rescueLogin = 5s;
    timings.rescueStatement = 5s;
    RunnerSession r(timings);
    RecoveryNotes notes(notesFile.string());
    const auto started = std::chrono::steady_clock::now();
    r.runner->start(s.dm, [&](TDM& work) { return std::make_unique<LogShrinkJob>(work, "ERP2024", &notes); });
    if (c.cancelAt) {
        ASSERT_TRUE(r.waitForStep(*c.cancelAt, 10s));
        // Once the statement has reached the server, as a user sees it run.
        const auto reached = [&] {
            int seen = 0;
            for (const auto& batch : s.server->journal().allBatches())
                seen += batch.find(c.match) != std::string::npos;
            return seen >= c.occurrence;
        };
        for (int i = 0; i < 500 && !reached(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(reached());
        r.runner->cancel();
    }
    ASSERT_TRUE(r.waitForOutcome(40s)) << "no message after 40 s";
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, 40s);
    const MaintenanceOutcome& outcome = *r.outcome;
    const std::string& text = outcome.message;
    const std::string model = s.server->database("ERP2024")->recoveryModel;

    EXPECT_EQ(text.rfind(c.beginsWith, 0), 0u) << text;
    EXPECT_EQ(wire(s), c.wire) << text;
    EXPECT_EQ(model, c.model) << text;
    // Left in SIMPLE: the user is told first, and may mend it at once or at
    // the next connection.
    EXPECT_EQ(outcome.leftInSimple, model == "SIMPLE") << text;
    if (model == "SIMPLE") {
        EXPECT_EQ(text.rfind("警告：", 0), 0u) << text;
        EXPECT_EQ(notes.modelFor("STANDIN", "ERP2024"), "FULL");
    } else {
        EXPECT_EQ(text.find("仍处于简单恢复模式（SIMPLE），没能"), std::string::npos) << text;
    }
    if (text.rfind(success, 0) == 0) {
        EXPECT_EQ(outcome.kind, MaintenanceOutcome::Kind::Completed) << text;
        EXPECT_LT(s.logPages("ERP2024"), logBefore) << text;
    } else {
        EXPECT_EQ(text.find("恭喜"), std::string::npos) << text;
    }
    // The data module has a connection again, the job's or a new one,
    // unless the server could not be reached.
    EXPECT_TRUE(s.dm.conn1.connected()) << text;
}

INSTANTIATE_TEST_SUITE_P(
    EachStatementEachWay, LogShrinkFaults,
    testing::Values(
        // The state before anything is changed.
        FaultCase{"state_dropped_before", stateQuery, 1, FaultAction::DropBeforeRun, "US", failed, "FULL"},
        FaultCase{"state_dropped_after", stateQuery, 1, FaultAction::DropAfterRun, "US", failed, "FULL"},
        FaultCase{"state_refused", stateQuery, 1, FaultAction::Error, "US", failed, "FULL"},
        FaultCase{"state_late", stateQuery, 1, FaultAction::DelayBeforeRun, "US", failed, "FULL"},
        FaultCase{"state_answer_late", stateQuery, 1, FaultAction::RunThenDelay, "US", failed, "FULL"},
        FaultCase{"state_never_answered", stateQuery, 1, FaultAction::NoReply, "USUS", noAnswerAfterTimeOut, "FULL"},
        // The switch to SIMPLE.
        FaultCase{"switch_dropped_before", toSimple, 1, FaultAction::DropBeforeRun, "USAUFS", failed, "FULL"},
        FaultCase{"switch_dropped_after", toSimple, 1, FaultAction::DropAfterRun, "USAUFS", failed, "FULL"},
        FaultCase{"switch_refused", toSimple, 1, FaultAction::Error, "USAS", failed, "FULL"},
        FaultCase{"switch_late", toSimple, 1, FaultAction::DelayBeforeRun, "USAFS", failed, "FULL"},
        FaultCase{"switch_answer_late", toSimple, 1, FaultAction::RunThenDelay, "USAFS", failed, "FULL"},
        FaultCase{"switch_never_answered", toSimple, 1, FaultAction::NoReply, "USAUS", noAnswerAfterTimeOut, "FULL"},
        // The checkpoint, in SIMPLE.
        FaultCase{"checkpoint_dropped_before", checkpoint, 1, FaultAction::DropBeforeRun, "USACUFS", failed, "FULL"},
        FaultCase{"checkpoint_dropped_after", checkpoint, 1, FaultAction::DropAfterRun, "USACUFS", failed, "FULL"},
        FaultCase{"checkpoint_refused", checkpoint, 1, FaultAction::Error, "USACFS", failed, "FULL"},
        FaultCase{"checkpoint_late", checkpoint, 1, FaultAction::DelayBeforeRun, "USACFS", failed, "FULL"},
        FaultCase{"checkpoint_answer_late", checkpoint, 1, FaultAction::RunThenDelay, "USACFS", failed, "FULL"},
        FaultCase{"checkpoint_never_answered", checkpoint, 1, FaultAction::NoReply, "USACUS", leftInSimple, "SIMPLE"},
        // The switch back, before the shrink.
        FaultCase{"switch_back_dropped_before", toFull, 1, FaultAction::DropBeforeRun, "USACFUFDS", success, "FULL"},
        FaultCase{"switch_back_dropped_after", toFull, 1, FaultAction::DropAfterRun, "USACFUFDS", success, "FULL"},
        FaultCase{"switch_back_refused", toFull, 1, FaultAction::Error, "USACFS", leftInSimple, "SIMPLE"},
        FaultCase{"switch_back_late", toFull, 1, FaultAction::DelayBeforeRun, "USACFFDS", success, "FULL"},
        FaultCase{"switch_back_answer_late", toFull, 1, FaultAction::RunThenDelay, "USACFFDS", success, "FULL"},
        FaultCase{"switch_back_never_answered", toFull, 1, FaultAction::NoReply, "USACFUS", leftInSimple, "SIMPLE"},
        // The shrink, which has no time-out.
        FaultCase{"shrink_dropped_before", shrink, 1, FaultAction::DropBeforeRun, "USACFDUS", failed, "FULL"},
        FaultCase{"shrink_dropped_after", shrink, 1, FaultAction::DropAfterRun, "USACFDUS", success, "FULL"},
        FaultCase{"shrink_refused", shrink, 1, FaultAction::Error, "USACFDS", failed, "FULL"},
        FaultCase{"shrink_late", shrink, 1, FaultAction::DelayBeforeRun, "USACFDS", success, "FULL"},
        FaultCase{"shrink_answer_late", shrink, 1, FaultAction::RunThenDelay, "USACFDS", success, "FULL"},
        FaultCase{"shrink_never_answered_then_cancelled", shrink, 1, FaultAction::NoReply, "USACFDUS",
                  noAnswerAfterCancel, "FULL", MaintenanceStep::Shrink},
        // Reading the result.
        FaultCase{"result_dropped_before", stateQuery, 2, FaultAction::DropBeforeRun, "USACFDSUS", success, "FULL"},
        FaultCase{"result_dropped_after", stateQuery, 2, FaultAction::DropAfterRun, "USACFDSUS", success, "FULL"},
        FaultCase{"result_refused", stateQuery, 2, FaultAction::Error, "USACFDS", success, "FULL"},
        FaultCase{"result_late", stateQuery, 2, FaultAction::DelayBeforeRun, "USACFDS", success, "FULL"},
        FaultCase{"result_answer_late", stateQuery, 2, FaultAction::RunThenDelay, "USACFDS", success, "FULL"},
        FaultCase{"result_never_answered", stateQuery, 2, FaultAction::NoReply, "USACFDSUS", success, "FULL"},
        // 取消 at each step, while a delay holds that step.
        FaultCase{"cancel_while_reading", stateQuery, 1, FaultAction::DelayBeforeRun, "US", cancelled, "FULL",
                  MaintenanceStep::ReadingSizes, 1500ms},
        FaultCase{"cancel_while_switching", toSimple, 1, FaultAction::DelayBeforeRun, "USAFS", cancelled, "FULL",
                  MaintenanceStep::SwitchToSimple, 1500ms},
        FaultCase{"cancel_at_the_checkpoint", checkpoint, 1, FaultAction::DelayBeforeRun, "USACFS", cancelled, "FULL",
                  MaintenanceStep::Checkpoint, 1500ms},
        FaultCase{"cancel_while_switching_back", toFull, 1, FaultAction::DelayBeforeRun, "USACFS", cancelled, "FULL",
                  MaintenanceStep::RestoreRecovery, 1500ms},
        FaultCase{"cancel_while_shrinking", shrink, 1, FaultAction::DelayBeforeRun, "USACFDS",
                  cancelled + "已经收缩的部分会保留。", "FULL", MaintenanceStep::Shrink, 1500ms},
        FaultCase{"cancel_while_reading_the_result", stateQuery, 2, FaultAction::DelayBeforeRun, "USACFDS", success,
                  "FULL", MaintenanceStep::ReadingResult, 1500ms}),
    [](const auto& info) { return std::string(info.param.name); });

// Closing the program mid-work: the runner goes while the job waits for a
// server that never answers; it gives up within the limit and says nothing.
TEST(LogShrinkRunner, GoingAwayMidWorkWaitsNoLongerThanTheLimit) {
    auto fixture = sqlstandin::baseFixture();
    fixture.faults.rules = {{.match = shrink, .action = FaultAction::NoReply}};
    StandinSession s(fixture);
    s.connect();
    RunnerTimings timings;
    timings.unansweredAttention = 1000ms;
    auto r = std::make_unique<RunnerSession>(timings);
    r->runner->start(s.dm, [](TDM& work) { return std::make_unique<LogShrinkJob>(work, "ERP2024"); });
    ASSERT_TRUE(r->waitForStep(MaintenanceStep::Shrink, 10s));
    const auto started = std::chrono::steady_clock::now();
    r.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(s.server->database("ERP2024")->recoveryModel, "FULL");
}

} // namespace
