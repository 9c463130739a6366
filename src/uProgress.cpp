#include "uProgress.h"

#include "ui_uProgress.h"

#include "forms/Fonts.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

bool shrinks(MaintenanceStep step) {
    return step == MaintenanceStep::Shrink || step == MaintenanceStep::LegacyLogShrink;
}

} // namespace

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
    // Over the main window, which stays alive (it repaints, moves and
    // minimises) but takes no input while the work runs.
    setWindowModality(Qt::ApplicationModal);

    ticker_ = new QTimer(this);
    ticker_->setInterval(1000);
    connect(ticker_, &QTimer::timeout, this, &TfrmProgress::showElapsed);
    elapsed_.start();
    ticker_->start();

    connect(btnCancel, &QPushButton::clicked, this, [this] {
        showCancelling();
        emit cancelRequested();
    });
    updateStepText();
}

void TfrmProgress::showStep(MaintenanceStep step) {
    step_ = step;
    // Putting the recovery model back is never cut short.
    if (step == MaintenanceStep::RestoreRecovery)
        btnCancel->setEnabled(false);
    showBusy();
    updateStepText();
}

void TfrmProgress::showPercent(double percent) {
    if (!shrinks(step_))
        return; // a late reading of a step that has ended
    barProgress->setRange(0, 100);
    barProgress->setValue(static_cast<int>(std::clamp(std::floor(percent), 0.0, 100.0)));
    barProgress->setTextVisible(true);
}

void TfrmProgress::showBusy() {
    barProgress->setTextVisible(false);
    barProgress->setRange(0, 0);
}

bool TfrmProgress::percentShown() const {
    return barProgress->maximum() > 0;
}

void TfrmProgress::showCancelling() {
    cancelling_ = true;
    btnCancel->setEnabled(false);
    updateStepText();
}

void TfrmProgress::reject() {
    if (btnCancel->isEnabled())
        btnCancel->click();
}

void TfrmProgress::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

void TfrmProgress::showElapsed() {
    const qint64 seconds = elapsed_.elapsed() / 1000;
    lblElapsed->setText(QStringLiteral("已用时间：%1:%2:%3")
                            .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                            .arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

void TfrmProgress::updateStepText() {
    const QString step = QString::fromStdString(stepName(step_));
    lblStep->setText(cancelling_ ? QStringLiteral("正在取消，请稍候……（%1）").arg(step)
                                 : QStringLiteral("正在执行：%1").arg(step));
}
