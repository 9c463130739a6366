#pragma once

#include "Maintenance.h"

#include <chrono>
#include <functional>
#include <string>

// What the progress window shows; each front end's window implements it.
class ProgressView {
public:
    virtual void setStepText(const std::string& text) = 0;
    virtual void setElapsedText(const std::string& text) = 0;
    // The bar with the server's percentage (0 to 100) written on it.
    virtual void showPercentBar(int percent) = 0;
    // A bar that only shows that work goes on.
    virtual void showBusyBar() = 0;
    virtual void setCancelEnabled(bool enabled) = 0;

protected:
    ~ProgressView() = default;
};

// The progress window's behaviour: the step that runs now, the time gone,
// the bar, and 取消, which is asked for once and never while the recovery
// model is being put back.
class ProgressLogic {
public:
    // Shows the start: reading, 00:00:00, a busy bar, 取消 enabled.
    explicit ProgressLogic(ProgressView& view);

    void showStep(MaintenanceStep step);
    // The server's own percentage of the shrink that runs now; a late
    // reading of a step that has ended is ignored.
    void showPercent(double percent);
    void showBusy();
    // 取消 was pressed, or the main window is closing: says so, and 取消
    // cannot be pressed again.
    void showCancelling();

    // 取消, Esc and the close box: asks onCancel once, while 取消 is enabled.
    void btnCancelClick();
    // Once a second, from the window's timer.
    void tick();

    bool percentShown() const noexcept { return percentShown_; }
    bool cancelEnabled() const noexcept { return cancelEnabled_; }

    std::function<void()> onCancel;

    // "已用时间：01:02:03"
    static std::string elapsedText(std::chrono::seconds elapsed);

private:
    void showStepText();
    void setCancelEnabled(bool enabled);

    ProgressView& view_;
    std::chrono::steady_clock::time_point started_;
    MaintenanceStep step_ = MaintenanceStep::ReadingSizes;
    bool cancelling_ = false;
    bool cancelEnabled_ = true;
    bool percentShown_ = false;
};
