#pragma once

#include "Handles.h"

#include <windows.h>

#include <chrono>
#include <string>

namespace winbench {

// One start of a program, watched from outside as a user would see it:
// from the CreateProcessW call to its first visible top-level window.
// The destructor ends a program still running, so no run is left behind.
class StartedProgram {
public:
    using Clock = std::chrono::steady_clock;

    // Throws std::runtime_error when the program cannot be started.
    explicit StartedProgram(const std::wstring& path);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // Time from just before CreateProcessW to its return.
    double createdMs() const;
    // Looks at the top-level windows of the program's first thread every
    // `poll` until one is visible and unowned; the time from just before
    // CreateProcessW, or a negative number after `timeout`.
    double waitForWindow(std::chrono::milliseconds poll, std::chrono::milliseconds timeout);

    // The whole process's peak working set so far. Wine reads it from the
    // kernel (VmHWM of the process): the Linux peak RSS of that wine process.
    double peakWorkingSetMiB() const;

    // WM_CLOSE to the window, then waits for the process to end; whether it
    // did within `timeout` (else it is terminated).
    bool close(std::chrono::milliseconds timeout);

private:
    Clock::time_point started_;
    Clock::time_point created_;
    Handle process_;
    Handle thread_;
    DWORD threadId_ = 0;
    HWND window_ = nullptr;
};

} // namespace winbench
