#include "MainWindowLogic.h"

#include "Batches.h"
#include "Data.h"
#include "DatabaseList.h"
#include "DraftPurgeJob.h"
#include "FailureWords.h"
#include "LogShrinkJob.h"
#include "ProgressLogic.h"
#include "TextUtil.h"

#include "odbc/Error.h"

MainWindowLogic::MainWindowLogic(MainView& view, PostToWindowThread post, RunnerTimings timings)
    : view_(view), post_(std::move(post)), timings_(timings) {}

MainWindowLogic::~MainWindowLogic() = default;

void MainWindowLogic::btn_configClick() {
    view_.runConnectionDialog();
    if (!DM || !DM->conn1.connected())
        return;
    std::string failure;
    try {
        readRegisteredDatabases(*DM, view_.databaseList());
    } catch (const odbc::Error& error) {
        failure = std::string(databaseListFailedMessage) + "\r\n\r\n" + failureWords(error);
    }
    view_.unlockSteps();
    if (!failure.empty())
        view_.showMessage(failure, MessageIcon::Exclamation);
}

void MainWindowLogic::btn_doClick() {
    const std::string database = chosenDatabaseName();
    if (database.empty()) {
        view_.showMessage(chooseDatabaseFirstMessage, MessageIcon::Exclamation);
        return;
    }
    startMaintenance([database](TDM& work) { return std::make_unique<LogShrinkJob>(work, database); });
}

void MainWindowLogic::Button1Click() {
    const std::string database = chosenDatabaseName();
    if (database.empty()) {
        view_.showMessage(chooseDatabaseFirstMessage, MessageIcon::Exclamation);
        return;
    }
    startMaintenance([database](TDM& work) { return std::make_unique<DraftPurgeJob>(work, database); });
}

bool MainWindowLogic::busy() const noexcept {
    return runner_ && runner_->running();
}

std::string MainWindowLogic::chosenDatabaseName() const {
    return trimmed(view_.databaseText());
}

bool MainWindowLogic::closeRequested() {
    if (!busy())
        return true;
    if (!closeWhenDone_) {
        closeWhenDone_ = true;
        if (progress_)
            progress_->showCancelling();
        runner_->cancel();
    }
    return false;
}

void MainWindowLogic::startMaintenance(MaintenanceRunner::JobFactory makeJob) {
    if (busy() || !DM)
        return;
    if (!runner_) {
        // Its threads start with the first operation, not with the window.
        MaintenanceRunner::Events events;
        events.stepStarted = [this](MaintenanceStep step) {
            if (progress_)
                progress_->showStep(step);
        };
        events.percentComplete = [this](double percent) {
            if (progress_)
                progress_->showPercent(percent);
        };
        events.percentUnknown = [this] {
            if (progress_)
                progress_->showBusy();
        };
        events.finished = [this](const MaintenanceOutcome& outcome) { finished(outcome); };
        runner_ = std::make_unique<MaintenanceRunner>(post_, std::move(events), timings_);
    }
    view_.setControlsEnabled(false);
    progress_ = &view_.openProgressWindow();
    progress_->onCancel = [this, window = std::move(progress_->onCancel)] {
        if (window)
            window();
        if (runner_)
            runner_->cancel();
    };
    // The worker has the connection to itself from here until it finishes.
    runner_->start(*DM, std::move(makeJob));
}

void MainWindowLogic::finished(const MaintenanceOutcome& outcome) {
    progress_ = nullptr;
    view_.closeProgressWindow();
    // The batch buffer shows what was sent; it keeps the last batch when
    // nothing was sent.
    if (!outcome.statements.empty())
        view_.showBatch(outcome.statements);
    view_.setControlsEnabled(true);

    // Closing: only what must not go unseen is still shown.
    if (!closeWhenDone_ || outcome.leftInSimple) {
        switch (outcome.kind) {
        case MaintenanceOutcome::Kind::Completed:
            view_.showMessage(outcome.message, MessageIcon::Information);
            break;
        case MaintenanceOutcome::Kind::Failed:
        case MaintenanceOutcome::Kind::Cancelled:
            view_.showMessage(outcome.message, MessageIcon::Exclamation);
            break;
        case MaintenanceOutcome::Kind::NotCurrent:
            // The database could not be made current: the application's
            // standard error report, as for any error no handler takes.
            view_.showErrorReport(outcome.message);
            break;
        }
    }
    if (closeWhenDone_) {
        closeWhenDone_ = false;
        view_.closeWindow();
    }
}
