#include "uProgress.h"

#include "ui_uProgress.h"

#include "forms/Fonts.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

TfrmProgress::TfrmProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    Ui::TfrmProgress ui;
    ui.setupUi(this);
    lblStep = ui.lblStep;
    lblElapsed = ui.lblElapsed;
    barProgress = ui.barProgress;
    btnCancel = ui.btnCancel;

    setFixedSize(size());
    setFont(forms::designFont(12));
    // Over the main window, which stays alive and keeps its close box: its
    // controls are disabled while the work runs, so the only input it takes
    // is a request to close, which cancels first. A modal window would have
    // the window system's close requests dropped.
    setWindowModality(Qt::NonModal);

    logic_ = std::make_unique<ProgressLogic>(static_cast<ProgressView&>(*this));
    logic_->onCancel = [this] { emit cancelRequested(); };

    ticker_ = new QTimer(this);
    ticker_->setInterval(1000);
    connect(ticker_, &QTimer::timeout, this, [this] { logic_->tick(); });
    ticker_->start();

    connect(btnCancel, &QPushButton::clicked, this, [this] { logic_->btnCancelClick(); });
}

TfrmProgress::~TfrmProgress() = default;

void TfrmProgress::reject() {
    logic_->btnCancelClick();
}

void TfrmProgress::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

void TfrmProgress::setStepText(const std::string& text) {
    lblStep->setText(QString::fromStdString(text));
}

void TfrmProgress::setElapsedText(const std::string& text) {
    lblElapsed->setText(QString::fromStdString(text));
}

void TfrmProgress::showPercentBar(int percent) {
    barProgress->setRange(0, 100);
    barProgress->setValue(percent);
    barProgress->setTextVisible(true);
}

void TfrmProgress::showBusyBar() {
    barProgress->setTextVisible(false);
    barProgress->setRange(0, 0);
}

void TfrmProgress::setCancelEnabled(bool enabled) {
    btnCancel->setEnabled(enabled);
}
