#include "LogShrinkJob.h"

#include "Batches.h"
#include "Data.h"
#include "DatabaseState.h"
#include "FailureWords.h"
#include "RecoveryNotes.h"

#include "odbc/Error.h"

#include <chrono>

namespace {

using std::chrono::seconds;

// The command's time-out for one statement, put back afterwards.
class TimeoutScope {
public:
    TimeoutScope(odbc::Command& command, seconds timeout)
        : command_(command), saved_(command.commandTimeout) {
        command_.commandTimeout = timeout;
    }
    ~TimeoutScope() { command_.commandTimeout = saved_; }
    TimeoutScope(const TimeoutScope&) = delete;
    TimeoutScope& operator=(const TimeoutScope&) = delete;

private:
    odbc::Command& command_;
    seconds saved_;
};

// A shrink runs as long as it needs: the user's 取消 replaces a time-out.
constexpr seconds noTimeout{0};

bool switchesAwayFrom(const std::string& model) {
    return model == "FULL" || model == "BULK_LOGGED";
}

// The server's answer was lost, not a refusal: the statement may have run.
bool unsure(const odbc::Error& error) {
    return error.isConnectionLost() || error.isTimeout() || error.isCancelled();
}

const char* const noChainWords =
    "数据库还没有日志备份链（尚未做过完整备份），检查点即可截断日志，不需要切换恢复模式。";

} // namespace

std::string LogShrinkJob::reasonNotToSwitch(const DatabaseState& state) {
    if (state.databaseId && *state.databaseId >= 1 && *state.databaseId <= 4)
        return "这是系统数据库，本工具不切换系统数据库的恢复模式（model "
               "的恢复模式还决定新建数据库的恢复"
               "模式）。";
    if (state.engineEdition == 8)
        return "Azure SQL 托管实例不允许更改恢复模式。";
    if (state.availabilityGroup)
        return "数据库属于可用性组，服务器不允许切换其恢复模式。";
    if (state.mirrored)
        return "数据库处于数据库镜像会话中，服务器不允许切换其恢复模式。";
    if (state.logShippingPrimary.value_or(false))
        return "数据库是日志传送的主数据库，切换到简单恢复模式会使日志传送停止工作。";
    if (!state.logShippingPrimary)
        return "无法检查数据库是否为日志传送的主数据库（读取 msdb 失败：" +
               state.logShippingUnreadable + "），为安全起见没有切换恢复模式。";
    if (simpleDoesNotCure(state.logReuseWait)) {
        std::string reason =
            "日志被占用，切换到简单恢复模式也不能截断：" + logReuseWaitReason(state.logReuseWait);
        if (state.logReuseWait == "REPLICATION" && state.published)
            reason += "数据库已发布用于复制。";
        if (state.logReuseWait == "REPLICATION" && state.changeDataCapture)
            reason += "数据库已启用变更数据捕获。";
        return reason;
    }
    return {};
}

// One run of the job: the statements it sends and what they did.
class LogShrinkJob::Run {
public:
    Run(LogShrinkJob& job, ProgressSink& progress) : job_(job), dm_(job.dm_), progress_(progress) {
        facts_.database = job.database_;
    }

    MaintenanceOutcome go();

private:
    enum class Went { Ok, Failed, Skipped };

    Went execute(MaintenanceStep step, const std::string& statement, seconds timeout,
                 std::optional<int> session = std::nullopt, bool finishing = false);
    void note(const odbc::Error& error);
    bool stopped() const { return failure_.has_value() || cancelled_; }
    // One new connection per run, made only after the link broke.
    bool reconnect();
    void legacy(std::optional<int> session);
    void current(std::optional<int> session);
    void switchBack();
    void readAfter();
    void publish();
    MaintenanceOutcome outcome();

    LogShrinkJob& job_;
    TDM& dm_;
    ProgressSink& progress_;
    ShrinkFacts facts_;
    std::vector<std::string> statements_;
    odbc::ServerVersion version_;
    std::optional<odbc::Error> failure_;
    bool cancelled_ = false;
    bool linkLost_ = false; // the link broke and was not mended
    bool reconnected_ = false;
    bool shrinkLostLink_ = false; // the link broke while the shrink ran
    bool switching_ = false;      // a switch to SIMPLE was (or is about to be) sent
};

void LogShrinkJob::Run::publish() {
    std::lock_guard lock(job_.mutex_);
    job_.published_ = facts_;
    job_.publishedStatements_ = statements_;
    job_.version_ = version_;
    job_.switchTried_ = switching_ || facts_.finishingEarlierSwitch;
}

void LogShrinkJob::Run::note(const odbc::Error& error) {
    if (error.isConnectionLost())
        linkLost_ = true;
    // A time-out cancels too, inside the driver; only the user's 取消 is a
    // cancel to report.
    if (job_.cancelRequested())
        cancelled_ = true;
    else if (!failure_)
        failure_ = error;
}

LogShrinkJob::Run::Went LogShrinkJob::Run::execute(MaintenanceStep step,
                                                   const std::string& statement, seconds timeout,
                                                   std::optional<int> session, bool finishing) {
    // Nothing runs after a switch back that failed: the database is in
    // SIMPLE until the user mends it, and is not to stay there for a shrink.
    const bool stop = stopped() || !facts_.restoreFailure.empty();
    if (job_.abandoned() || (!finishing && stop)) {
        facts_.stepsNotDone.push_back(stepName(step));
        return Went::Skipped;
    }
    progress_.stepStarted(step, session);
    statements_.push_back(statement);
    publish();
    try {
        TimeoutScope scope(dm_.comm1, timeout);
        dm_.comm1.setCommandText(statement);
        dm_.comm1.execute();
    } catch (const odbc::Error& error) {
        note(error);
        facts_.stepsNotDone.push_back(stepName(step));
        const bool sent = !error.neverSent();
        if (!sent)
            statements_.pop_back();
        publish();
        return sent ? Went::Failed : Went::Skipped;
    }
    facts_.stepsDone.push_back(stepName(step));
    publish();
    return Went::Ok;
}

bool LogShrinkJob::Run::reconnect() {
    if (!linkLost_)
        return true;
    if (reconnected_ || job_.abandoned())
        return false;
    reconnected_ = true;
    try {
        // The database made current before is made current again.
        dm_.conn1.close();
        dm_.conn1.open();
    } catch (const odbc::Error&) {
        return false;
    }
    linkLost_ = false;
    facts_.afterOverNewConnection = true;
    return true;
}

MaintenanceOutcome LogShrinkJob::Run::go() {
    if (auto ended = job_.makeCurrent(job_.database_, "压缩已取消。"))
        return *ended;
    try {
        version_ = dm_.conn1.serverVersion();
    } catch (const odbc::Error& error) {
        note(error);
    }
    publish(); // the version, for reading the state afresh should this hang

    // The catalog views came with 2005.
    std::optional<int> session;
    if (!stopped() && version_.major >= 9) {
        progress_.stepStarted(MaintenanceStep::ReadingSizes, std::nullopt);
        try {
            facts_.before = readDatabaseState(dm_, version_);
            session = facts_.before->sessionId;
        } catch (const odbc::Error& error) {
            note(error);
        }
    }
    publish();
    if (version_.major < 10)
        legacy(session);
    else
        current(session);

    job_.beginFinishing();
    readAfter();
    return outcome();
}

void LogShrinkJob::Run::legacy(std::optional<int> session) {
    facts_.legacy = true;
    facts_.chainExisted = facts_.before && switchesAwayFrom(facts_.before->recoveryModel) &&
                          facts_.before->logBackupChain;
    // NO_LOG discards the log in any recovery model.
    const std::vector<std::string> lines = logShrinkBatch(job_.database_);
    facts_.shrink = ShrinkFacts::Shrink::Running;
    const Went went =
        execute(MaintenanceStep::LegacyLogShrink, commandText(lines), noTimeout, session);
    if (went == Went::Skipped) {
        facts_.shrink = ShrinkFacts::Shrink::NotRun;
        return;
    }
    // One statement a line, as the buffer shows them.
    statements_ = lines;
    if (went == Went::Ok) {
        facts_.truncation = ShrinkFacts::Sent::Done;
        facts_.shrink = ShrinkFacts::Shrink::Done;
    } else if (cancelled_) {
        facts_.truncation = ShrinkFacts::Sent::Unsure;
        facts_.shrink = ShrinkFacts::Shrink::Cancelled;
    } else {
        // BACKUP LOG went through unless it said it did not (3013); what
        // failed then was the shrink.
        facts_.truncation = failure_->hasNativeError(3013) ? ShrinkFacts::Sent::Refused
                            : unsure(*failure_)            ? ShrinkFacts::Sent::Unsure
                                                           : ShrinkFacts::Sent::Done;
        facts_.shrink = ShrinkFacts::Shrink::Failed;
        shrinkLostLink_ = failure_->isConnectionLost();
    }
    publish();
}

void LogShrinkJob::Run::current(std::optional<int> session) {
    if (!facts_.before)
        return;
    const DatabaseState& before = *facts_.before;
    const std::string& database = job_.database_;
    std::optional<std::string> noted;
    if (job_.notes_)
        noted = job_.notes_->modelFor(before.serverName, database);
    // An earlier run switched it and could not put it back: this one does.
    facts_.finishingEarlierSwitch =
        before.recoveryModel == "SIMPLE" && noted && switchesAwayFrom(*noted);
    facts_.originalModel = facts_.finishingEarlierSwitch ? *noted : before.recoveryModel;
    facts_.chainExisted = facts_.finishingEarlierSwitch ||
                          (switchesAwayFrom(before.recoveryModel) && before.logBackupChain);

    if (switchesAwayFrom(before.recoveryModel)) {
        facts_.noSwitchReason = reasonNotToSwitch(before);
        if (facts_.noSwitchReason.empty() && !before.logBackupChain)
            facts_.noSwitchNeeded = noChainWords;
        switching_ = facts_.noSwitchReason.empty() && before.logBackupChain;
    }
    if (switching_ && job_.notes_) {
        // Written before the switch, so that a switch the program cannot undo
        // is still known at the next start.
        try {
            job_.notes_->add({before.serverName, database, facts_.originalModel});
        } catch (const std::exception& error) {
            switching_ = false;
            facts_.noSwitchReason = std::string(error.what()) + "；为安全起见没有切换恢复模式。";
        }
    }

    if (switching_) {
        facts_.truncation = ShrinkFacts::Sent::Unsure;
        const Went went =
            execute(MaintenanceStep::SwitchToSimple,
                    "ALTER DATABASE " + odbc::quoteIdentifier(database) + " SET RECOVERY SIMPLE",
                    dm_.comm1.commandTimeout);
        facts_.truncation = went == Went::Ok                  ? ShrinkFacts::Sent::Done
                            : went == Went::Skipped           ? ShrinkFacts::Sent::NotTried
                            : cancelled_ || unsure(*failure_) ? ShrinkFacts::Sent::Unsure
                                                              : ShrinkFacts::Sent::Refused;
    }
    execute(MaintenanceStep::Checkpoint, "CHECKPOINT", dm_.comm1.commandTimeout);
    if (facts_.truncation == ShrinkFacts::Sent::Done ||
        facts_.truncation == ShrinkFacts::Sent::Unsure || facts_.finishingEarlierSwitch)
        switchBack();

    facts_.shrink = ShrinkFacts::Shrink::Running;
    const Went went = execute(MaintenanceStep::Shrink,
                              "DBCC SHRINKDATABASE(" + odbc::quoteIdentifier(database) + ", 1)",
                              noTimeout, reconnected_ ? std::nullopt : session);
    facts_.shrink = went == Went::Ok        ? ShrinkFacts::Shrink::Done
                    : went == Went::Skipped ? ShrinkFacts::Shrink::NotRun
                    : cancelled_            ? ShrinkFacts::Shrink::Cancelled
                                            : ShrinkFacts::Shrink::Failed;
    shrinkLostLink_ = went == Went::Failed && linkLost_;
    publish();
}

// Right after the checkpoint: the database is in SIMPLE for seconds only.
void LogShrinkJob::Run::switchBack() {
    job_.beginFinishing();
    const std::string statement = restoreStatement(job_.database_, facts_.originalModel);
    facts_.switchBack = ShrinkFacts::Sent::Unsure;
    std::optional<odbc::Error> lastError;
    for (int attempt = 0; attempt < 2 && !job_.abandoned(); ++attempt) {
        if (!reconnect()) {
            facts_.switchBack = ShrinkFacts::Sent::NotTried;
            break;
        }
        progress_.stepStarted(MaintenanceStep::RestoreRecovery, std::nullopt);
        if (attempt == 0)
            statements_.push_back(statement);
        publish();
        try {
            dm_.comm1.setCommandText(statement);
            dm_.comm1.execute();
            facts_.switchBack = ShrinkFacts::Sent::Done;
            facts_.stepsDone.push_back(stepName(MaintenanceStep::RestoreRecovery));
            break;
        } catch (const odbc::Error& error) {
            lastError = error;
            facts_.switchBack =
                unsure(error) ? ShrinkFacts::Sent::Unsure : ShrinkFacts::Sent::Refused;
            // Once more when the answer was lost: over a new connection if
            // the link broke.
            if (error.isConnectionLost())
                linkLost_ = true;
            else if (!error.isTimeout())
                break;
        }
    }
    if (facts_.switchBack != ShrinkFacts::Sent::Done) {
        facts_.stepsNotDone.push_back(stepName(MaintenanceStep::RestoreRecovery));
        facts_.restoreFailure =
            lastError ? failureWords(*lastError) : std::string(connectionLostMessage);
    }
    publish();
    job_.endFinishing();
}

void LogShrinkJob::Run::readAfter() {
    if (!facts_.before || job_.abandoned())
        return;
    progress_.stepStarted(MaintenanceStep::ReadingResult, std::nullopt);
    for (int attempt = 0; attempt < 2 && !facts_.after; ++attempt) {
        if (!reconnect())
            return;
        try {
            facts_.after = readDatabaseState(dm_, version_);
        } catch (const odbc::Error& error) {
            if (!error.isConnectionLost())
                return;
            linkLost_ = true;
        }
    }
    if (!facts_.after)
        return;
    // A shrink that had done its work when the link broke is done: the
    // server, read afresh, says its files got smaller.
    if (shrinkLostLink_ && failure_ && failure_->isConnectionLost()) {
        const auto smaller = [](std::optional<long long> before, std::optional<long long> after) {
            return before && after && *after < *before;
        };
        if (smaller(facts_.before->logPages, facts_.after->logPages) ||
            smaller(facts_.before->dataPages, facts_.after->dataPages)) {
            failure_.reset();
            facts_.shrink = ShrinkFacts::Shrink::Done;
            const std::string name = stepName(facts_.legacy ? MaintenanceStep::LegacyLogShrink
                                                            : MaintenanceStep::Shrink);
            std::erase(facts_.stepsNotDone, name);
            facts_.stepsDone.push_back(name);
        }
    }
    const bool switched = switching_ || facts_.finishingEarlierSwitch;
    if (job_.notes_ && switched && facts_.after->recoveryModel == facts_.originalModel) {
        try {
            job_.notes_->remove(facts_.before->serverName, job_.database_);
        } catch (const std::exception&) {
            // Kept: the next connection finds the model restored and drops it.
        }
    }
}

MaintenanceOutcome LogShrinkJob::Run::outcome() {
    MaintenanceOutcome outcome;
    if (cancelled_) {
        facts_.result = ShrinkFacts::Result::Cancelled;
        outcome.kind = MaintenanceOutcome::Kind::Cancelled;
    } else if (failure_ || !facts_.restoreFailure.empty() || mayBeLeftInSimple(facts_)) {
        facts_.result = ShrinkFacts::Result::Failed;
        if (failure_)
            facts_.failure = failureWords(*failure_);
        outcome.kind = MaintenanceOutcome::Kind::Failed;
    } else {
        facts_.result = ShrinkFacts::Result::Completed;
        outcome.kind = MaintenanceOutcome::Kind::Completed;
    }
    publish();
    outcome.statements = statements_;
    outcome.leftInSimple = mayBeLeftInSimple(facts_);
    outcome.message = shrinkReport(facts_);
    return outcome;
}

LogShrinkJob::LogShrinkJob(TDM& dm, std::string database, RecoveryNotes* notes)
    : MaintenanceJob(dm), database_(std::move(database)), notes_(notes) {}

MaintenanceOutcome LogShrinkJob::run(ProgressSink& progress) {
    Run run(*this, progress);
    return run.go();
}

MaintenanceOutcome LogShrinkJob::outcomeAfterAbandon(TDM& fresh) {
    ShrinkFacts facts;
    MaintenanceOutcome outcome;
    odbc::ServerVersion version;
    bool switchTried = false;
    {
        std::lock_guard lock(mutex_);
        facts = published_;
        outcome.statements = publishedStatements_;
        version = version_;
        switchTried = switchTried_;
    }
    facts.result = ShrinkFacts::Result::GivenUp;
    facts.givenUpAfterCancel = cancelRequested();
    if (fresh.conn1.connected() && version.major >= 9) {
        try {
            fresh.conn1.setDefaultDatabase(database_);
            facts.after = readDatabaseState(fresh, version);
            facts.afterOverNewConnection = true;
        } catch (const odbc::Error&) {
        }
    }
    if (notes_ && switchTried && facts.after && facts.after->recoveryModel == facts.originalModel) {
        try {
            notes_->remove(facts.before->serverName, database_);
        } catch (const std::exception&) {
        }
    }
    outcome.kind = MaintenanceOutcome::Kind::Failed;
    if (facts.shrink == ShrinkFacts::Shrink::Done && facts.failure.empty() &&
        facts.restoreFailure.empty() && !mayBeLeftInSimple(facts)) {
        // Only reading the result went unanswered: the work was done.
        facts.result = ShrinkFacts::Result::Completed;
        outcome.kind = MaintenanceOutcome::Kind::Completed;
    }
    outcome.leftInSimple = mayBeLeftInSimple(facts);
    outcome.message = shrinkReport(facts);
    return outcome;
}
