#pragma once

#include "Maintenance.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The small window over the main window while a maintenance operation runs:
// the step that runs now, the time gone, a bar, and 取消. It only shows;
// the main window wires it to the worker. Its design is uProgress.ui.
class TfrmProgress : public QDialog {
    Q_OBJECT

public:
    explicit TfrmProgress(QWidget* parent = nullptr);

    QLabel* lblStep = nullptr;
    QLabel* lblElapsed = nullptr;
    QProgressBar* barProgress = nullptr;
    QPushButton* btnCancel = nullptr;

    void showStep(MaintenanceStep step);
    // The server's own percentage of the shrink that runs now.
    void showPercent(double percent);
    // Only that work goes on.
    void showBusy();
    // 取消 was pressed (or the main window is closing): says so, and 取消
    // cannot be pressed again.
    void showCancelling();

    bool percentShown() const;

signals:
    void cancelRequested();

protected:
    // Esc and the close box ask to cancel; the window goes only when the
    // work has ended.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showElapsed();
    void updateStepText();

    QElapsedTimer elapsed_;
    QTimer* ticker_ = nullptr;
    MaintenanceStep step_ = MaintenanceStep::ReadingSizes;
    bool cancelling_ = false;
};
