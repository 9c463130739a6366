#pragma once

#include "ProgressLogic.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The small window over the main window while a maintenance operation runs:
// the step that runs now, the time gone, a bar, and 取消. Its behaviour is
// ProgressLogic; its design is uProgress.ui.
class TfrmProgress : public QDialog, private ProgressView {
    Q_OBJECT

public:
    explicit TfrmProgress(QWidget* parent = nullptr);
    ~TfrmProgress() override;

    QLabel* lblStep = nullptr;
    QLabel* lblElapsed = nullptr;
    QProgressBar* barProgress = nullptr;
    QPushButton* btnCancel = nullptr;

    ProgressLogic& logic() noexcept { return *logic_; }

    void showStep(MaintenanceStep step) { logic_->showStep(step); }
    void showPercent(double percent) { logic_->showPercent(percent); }
    void showBusy() { logic_->showBusy(); }
    void showCancelling() { logic_->showCancelling(); }
    bool percentShown() const { return logic_->percentShown(); }

signals:
    // 取消 was asked for, once.
    void cancelRequested();

protected:
    // Esc and the close box ask to cancel; the window goes only when the
    // work has ended.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    // ProgressView
    void setStepText(const std::string& text) override;
    void setElapsedText(const std::string& text) override;
    void showPercentBar(int percent) override;
    void showBusyBar() override;
    void setCancelEnabled(bool enabled) override;

    std::unique_ptr<ProgressLogic> logic_;
    QTimer* ticker_ = nullptr;
};
