#include "StartedProgram.h"

#include <psapi.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace winbench {
namespace {

BOOL CALLBACK findShown(HWND window, LPARAM found) {
    if (IsWindowVisible(window) && !GetWindow(window, GW_OWNER)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

double millisecondsBetween(StartedProgram::Clock::time_point from,
                           StartedProgram::Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

StartedProgram::StartedProgram(const std::wstring& path) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    std::wstring commandLine = L"\"" + path + L"\"";
    started_ = Clock::now();
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started))
        throw std::runtime_error("CreateProcessW failed: error " + std::to_string(GetLastError()));
    created_ = Clock::now();
    process_ = Handle(started.hProcess);
    thread_ = Handle(started.hThread);
    threadId_ = started.dwThreadId;
}

StartedProgram::~StartedProgram() {
    if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.get(), 1);
        WaitForSingleObject(process_.get(), 5000);
    }
}

double StartedProgram::createdMs() const {
    return millisecondsBetween(started_, created_);
}

double StartedProgram::waitForWindow(std::chrono::milliseconds poll,
                                     std::chrono::milliseconds timeout) {
    // The thread's own window list is one question to the Wine server, and
    // its answer is empty until the window exists: looking often costs the
    // program being timed next to nothing. The programs timed here make
    // their main window on the thread that runs wWinMain.
    const auto deadline = started_ + timeout;
    for (;;) {
        HWND found = nullptr;
        EnumThreadWindows(threadId_, findShown, reinterpret_cast<LPARAM>(&found));
        const auto now = Clock::now();
        if (found) {
            window_ = found;
            return millisecondsBetween(started_, now);
        }
        if (now >= deadline || WaitForSingleObject(process_.get(), 0) != WAIT_TIMEOUT)
            return -1;
        std::this_thread::sleep_for(poll);
    }
}

double StartedProgram::peakWorkingSetMiB() const {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process_.get(), &counters, sizeof counters))
        return 0;
    return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

bool StartedProgram::close(std::chrono::milliseconds timeout) {
    if (window_)
        PostMessageW(window_, WM_CLOSE, 0, 0);
    const auto waited = static_cast<DWORD>(timeout.count());
    if (WaitForSingleObject(process_.get(), waited) == WAIT_OBJECT_0)
        return true;
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), 5000);
    return false;
}

} // namespace winbench
