#include "main.h"

#include "Batches.h"
#include "Data.h"
#include "DatabaseList.h"
#include "DraftPurgeJob.h"
#include "FailureWords.h"
#include "LogShrinkJob.h"
#include "MaintenanceRunner.h"
#include "TextUtil.h"
#include "uDBConnection.h"
#include "uProgress.h"
#include "ui_main.h"

#include "odbc/Error.h"

#include "forms/Colours.h"
#include "forms/FitText.h"
#include "forms/Fonts.h"
#include "forms/Handler.h"
#include "forms/InputMethod.h"
#include "forms/ItemHeight.h"
#include "forms/Messages.h"
#include "forms/Modal.h"
#include "forms/Placement.h"

#include <QCloseEvent>

#include <algorithm>

namespace {

// The step 2 list as the list reader fills it. No item is chosen after a
// fill: the user picks one.
class ComboNameList : public NameList {
public:
    explicit ComboNameList(QComboBox& combo) : combo_(combo) {}
    void clear() override { combo_.clear(); }
    void append(const std::string& name) override {
        combo_.addItem(QString::fromStdString(name));
        // The first item added would become the choice; the user picks one.
        if (combo_.count() == 1)
            combo_.setCurrentIndex(-1);
    }

private:
    QComboBox& combo_;
};

} // namespace

TFrm_main* Frm_main = nullptr;

TFrm_main::TFrm_main(QWidget* parent)
    : forms::Form(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint) {
    // The design face before the controls exist, so that they are laid out
    // in it from the start and the default face is never loaded for them.
    setFont(forms::designFont(13));
    // The widgets belong to this window; the generated holder is only needed
    // to build them.
    Ui::TFrm_main ui;
    ui.setupUi(this);
    Panel1 = ui.Panel1;
    btn_config = ui.btn_config;
    grp_db = ui.grp_db;
    cbb_database = ui.cbb_database;
    Memo1 = ui.Memo1;
    btn_do = ui.btn_do;
    btn_close = ui.btn_close;
    Label2 = ui.Label2;
    Button1 = ui.Button1;
    Label3 = ui.Label3;
    GroupBox1 = ui.GroupBox1;
    GroupBox2 = ui.GroupBox2;
    Label1 = ui.Label1;

    // No layouts: the border can be dragged, the controls keep their places.
    forms::setBackground(*this, Qt::white);
    forms::setBackground(*Panel1, forms::buttonFace());
    // grp_db has a colour of its own, so that unlocking can turn it yellow.
    forms::setBackground(*grp_db, forms::buttonFace());
    Label1->setFont(forms::designFont(18));
    // The warning is the one text that must be read whole: it takes the
    // width of its text, up to the window's right edge.
    forms::fitLabelText(*Label1, width() - Label1->x());
    forms::setTextColour(*Label1, Qt::red);
    forms::setItemHeight(*cbb_database, 13);

    forms::requestInputMethodOnFocus(*cbb_database, forms::chineseInputMethod());
    forms::requestInputMethodOnFocus(*Memo1, forms::chineseInputMethod());

    // The first control of the focus chain that can take the focus at start.
    btn_close->setFocus();
    forms::centreOnDesktop(*this);

    forms::connectHandler(btn_close, &QPushButton::clicked, this, &TFrm_main::btn_closeClick);
    forms::connectHandler(btn_config, &QPushButton::clicked, this, &TFrm_main::btn_configClick);
    forms::connectHandler(btn_do, &QPushButton::clicked, this, &TFrm_main::btn_doClick);
    forms::connectHandler(Button1, &QPushButton::clicked, this, &TFrm_main::Button1Click);
}

TFrm_main::~TFrm_main() = default;

void TFrm_main::btn_closeClick() {
    close();
}

void TFrm_main::btn_configClick() {
    {
        TfrmDBConnection dialog; // no owner, one per use
        forms::showModal(dialog);
    }
    if (!DM->conn1.connected())
        return;
    ComboNameList list(*cbb_database);
    QString failure;
    try {
        readRegisteredDatabases(*DM, list);
    } catch (const odbc::Error& error) {
        failure = QString::fromUtf8(databaseListFailedMessage) + QStringLiteral("\r\n\r\n") +
                  QString::fromStdString(failureWords(error));
    }
    unlockSteps();
    if (!failure.isEmpty())
        forms::showMessage(failure, forms::MessageIcon::Exclamation);
}

void TFrm_main::btn_doClick() {
    const std::string database = chosenDatabaseName();
    if (database.empty()) {
        forms::showMessage(QString::fromUtf8(chooseDatabaseFirstMessage), forms::MessageIcon::Exclamation);
        return;
    }
    if (DM)
        startMaintenance(std::make_unique<LogShrinkJob>(*DM, database));
}

void TFrm_main::Button1Click() {
    const std::string database = chosenDatabaseName();
    if (database.empty()) {
        forms::showMessage(QString::fromUtf8(chooseDatabaseFirstMessage), forms::MessageIcon::Exclamation);
        return;
    }
    if (DM)
        startMaintenance(std::make_unique<DraftPurgeJob>(*DM, database));
}

bool TFrm_main::busy() const noexcept {
    return runner_ && runner_->running();
}

void TFrm_main::startMaintenance(std::unique_ptr<MaintenanceJob> job) {
    if (busy())
        return;
    if (!runner_) {
        // Its two threads start with the first operation, not with the window.
        runner_ = new MaintenanceRunner(this);
        connect(runner_, &MaintenanceRunner::finished, this, &TFrm_main::maintenanceFinished);
    }
    setControlsEnabled(false);
    progress_ = new TfrmProgress(this);
    connect(progress_, &TfrmProgress::cancelRequested, runner_, &MaintenanceRunner::cancel);
    connect(runner_, &MaintenanceRunner::stepStarted, progress_, &TfrmProgress::showStep);
    connect(runner_, &MaintenanceRunner::percentComplete, progress_, &TfrmProgress::showPercent);
    connect(runner_, &MaintenanceRunner::percentUnknown, progress_, &TfrmProgress::showBusy);
    progress_->show();
    // The worker has the connection to itself from here until it finishes.
    runner_->start(std::move(job), DM->conn1.connectionString());
}

void TFrm_main::maintenanceFinished(const MaintenanceOutcome& outcome) {
    delete progress_;
    progress_ = nullptr;
    // The batch buffer shows what was sent, one statement a line; it keeps
    // the last batch when nothing was sent.
    if (!outcome.statements.empty()) {
        Memo1->clear();
        for (const auto& line : outcome.statements)
            Memo1->appendPlainText(QString::fromStdString(line));
    }
    setControlsEnabled(true);

    const QString text = QString::fromStdString(outcome.message);
    // Closing: only what must not go unseen is still shown.
    if (!closeWhenDone_ || outcome.leftInSimple) {
        switch (outcome.kind) {
        case MaintenanceOutcome::Kind::Completed:
            forms::showMessage(text, forms::MessageIcon::Information);
            break;
        case MaintenanceOutcome::Kind::Failed:
        case MaintenanceOutcome::Kind::Cancelled:
            forms::showMessage(text, forms::MessageIcon::Exclamation);
            break;
        case MaintenanceOutcome::Kind::NotCurrent:
            // The database could not be made current: the application's
            // standard error report, as for any error no handler takes.
            forms::reportException(std::runtime_error(outcome.message));
            break;
        }
    }
    if (closeWhenDone_)
        close();
}

void TFrm_main::setControlsEnabled(bool enabled) {
    if (!enabled) {
        disabled_.clear();
        for (QWidget* control : {static_cast<QWidget*>(btn_config), static_cast<QWidget*>(grp_db),
                                 static_cast<QWidget*>(btn_do), static_cast<QWidget*>(Button1),
                                 static_cast<QWidget*>(btn_close)}) {
            disabled_.emplace_back(control, control->isEnabled());
            control->setEnabled(false);
        }
        return;
    }
    for (const auto& [control, wasEnabled] : disabled_)
        control->setEnabled(wasEnabled);
    disabled_.clear();
}

void TFrm_main::closeEvent(QCloseEvent* event) {
    if (busy()) {
        event->ignore();
        closeWhenDone_ = true;
        if (progress_)
            progress_->showCancelling();
        runner_->cancel();
        return;
    }
    forms::Form::closeEvent(event);
}

void TFrm_main::unlockSteps() {
    btn_do->setEnabled(true);
    forms::setBackground(*grp_db, Qt::yellow);
    grp_db->setEnabled(true);
}

std::string TFrm_main::chosenDatabaseName() const {
    return trimmed(cbb_database->currentText().toStdString());
}
