#include "LogShrinkJob.h"

#include "Batches.h"
#include "Data.h"
#include "DatabaseState.h"
#include "FailureWords.h"
#include "ShrinkReport.h"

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

} // namespace

LogShrinkJob::LogShrinkJob(TDM& dm, std::string database)
    : MaintenanceJob(dm), database_(std::move(database)) {}

MaintenanceOutcome LogShrinkJob::run(ProgressSink& progress) {
    MaintenanceOutcome outcome;
    ShrinkFacts facts;
    facts.database = database_;
    std::optional<odbc::Error> failure;
    bool cancelled = false;

    // What happens to one statement; false once it or an earlier one did not
    // go through, so the statements that depend on it are skipped.
    // A time-out cancels too, inside the driver; only the user's 取消 is a
    // cancel to report.
    const auto note = [&](const odbc::Error& error) {
        if (cancelRequested())
            cancelled = true;
        else if (!failure)
            failure = error;
    };
    const auto execute = [&](MaintenanceStep step, const std::string& statement, seconds timeout,
                             std::optional<int> session) {
        if (failure || cancelled) {
            facts.stepsNotDone.push_back(stepName(step));
            return false;
        }
        progress.stepStarted(step, session);
        outcome.statements.push_back(statement);
        try {
            TimeoutScope scope(dm_.comm1, timeout);
            dm_.comm1.setCommandText(statement);
            dm_.comm1.execute();
        } catch (const odbc::Error& error) {
            note(error);
            facts.stepsNotDone.push_back(stepName(step));
            return false;
        }
        facts.stepsDone.push_back(stepName(step));
        return true;
    };
    // The sizes after are for the report only: not reading them fails nothing.
    const auto readAfter = [&] {
        try {
            facts.after = readDatabaseState(dm_);
        } catch (const odbc::Error&) {
        }
    };

    odbc::ServerVersion version;
    if (auto ended = makeCurrent(database_, "压缩已取消。"))
        return *ended;
    try {
        version = dm_.conn1.serverVersion();
    } catch (const odbc::Error& error) {
        note(error);
    }

    // The catalog views came with 2005.
    const bool hasCatalogViews = version.major >= 9;
    if (!failure && !cancelled && hasCatalogViews) {
        progress.stepStarted(MaintenanceStep::ReadingSizes, std::nullopt);
        try {
            facts.before = readDatabaseState(dm_);
        } catch (const odbc::Error& error) {
            note(error);
        }
    }
    const std::optional<int> session = facts.before ? facts.before->sessionId : std::nullopt;

    if (version.major < 10) {
        // NO_LOG discards the log in any recovery model.
        const std::vector<std::string> lines = logShrinkBatch(database_);
        if (execute(MaintenanceStep::LegacyLogShrink, commandText(lines), noTimeout, session))
            facts.logDiscarded = true;
        else if (!outcome.statements.empty())
            // Whatever stopped the batch, BACKUP LOG went through unless it
            // said it did not.
            facts.logDiscarded = cancelled || !failure->hasNativeError(3013);
        if (!outcome.statements.empty())
            outcome.statements = lines; // one statement a line, as the buffer shows them
        beginFinishing();
        if (facts.before && !(failure && failure->isConnectionLost()))
            readAfter();
    } else {
        const std::string model = facts.before ? facts.before->recoveryModel : "";
        const bool switching = switchesAwayFrom(model);
        facts.originalModel = model;
        // Once the switch was sent, it may have taken effect even when its
        // answer did not come back: only a refusal by the server is sure.
        bool mayBeSimple = false;
        if (switching) {
            const std::string toSimple = "ALTER DATABASE " + odbc::quoteIdentifier(database_) +
                                         " SET RECOVERY SIMPLE";
            const bool sent = !failure && !cancelled;
            const bool switched =
                execute(MaintenanceStep::SwitchToSimple, toSimple, dm_.comm1.commandTimeout, std::nullopt);
            mayBeSimple = switched || (sent && (cancelled || failure->isConnectionLost() ||
                                                 failure->isTimeout()));
        }
        execute(MaintenanceStep::Checkpoint, "CHECKPOINT", dm_.comm1.commandTimeout, std::nullopt);
        execute(MaintenanceStep::Shrink,
                "DBCC SHRINKDATABASE(" + odbc::quoteIdentifier(database_) + ", 1)", noTimeout, session);
        beginFinishing();
        // Read before switching back: the reason a log is held is the one it
        // had under SIMPLE.
        if (facts.before && !(failure && failure->isConnectionLost()))
            readAfter();
        if (mayBeSimple) {
            facts.logDiscarded = true;
            progress.stepStarted(MaintenanceStep::RestoreRecovery, std::nullopt);
            const std::string back = restoreStatement(database_, model);
            outcome.statements.push_back(back);
            std::optional<odbc::Error> restoreError;
            for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                    if (attempt > 0) {
                        // The link broke between the two switches: one new
                        // connection, made only to put the model back.
                        dm_.conn1.close();
                        dm_.conn1.open();
                    }
                    dm_.comm1.setCommandText(back);
                    dm_.comm1.execute();
                    restoreError.reset();
                    break;
                } catch (const odbc::Error& error) {
                    restoreError = error;
                    if (!error.isConnectionLost())
                        break;
                }
            }
            if (restoreError) {
                facts.leftInSimple = true;
                facts.restoreFailure = failureWords(*restoreError);
            } else {
                facts.modelRestored = true;
                facts.stepsDone.push_back(stepName(MaintenanceStep::RestoreRecovery));
                if (!facts.after && facts.before)
                    readAfter();
            }
        }
    }

    if (cancelled) {
        facts.result = ShrinkFacts::Result::Cancelled;
        outcome.kind = MaintenanceOutcome::Kind::Cancelled;
    } else if (failure) {
        facts.result = ShrinkFacts::Result::Failed;
        facts.failure = failureWords(*failure);
        outcome.kind = MaintenanceOutcome::Kind::Failed;
    } else if (facts.leftInSimple) {
        facts.result = ShrinkFacts::Result::Failed;
        outcome.kind = MaintenanceOutcome::Kind::Failed;
    } else {
        facts.result = ShrinkFacts::Result::Completed;
        outcome.kind = MaintenanceOutcome::Kind::Completed;
    }
    outcome.leftInSimple = facts.leftInSimple;
    outcome.message = shrinkReport(facts);
    return outcome;
}

MaintenanceOutcome LogShrinkJob::outcomeAfterAbandon(TDM&) {
    MaintenanceOutcome outcome;
    outcome.kind = MaintenanceOutcome::Kind::Failed;
    outcome.message = "压缩日志失败！\r\n\r\n" + serverStoppedAnsweringWords(cancelRequested());
    return outcome;
}
