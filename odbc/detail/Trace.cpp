#include "Trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace odbc::detail {
namespace {

enum class State { Unread, Off, On };

std::atomic<State> state{State::Unread};
std::mutex fileMutex;
std::FILE* file = nullptr; // guarded by fileMutex

void openFile(const std::string& path) {
    std::lock_guard lock(fileMutex);
    if (file)
        std::fclose(file);
    file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    state = file ? State::On : State::Off;
}

} // namespace

bool tracing() noexcept {
    State now = state.load(std::memory_order_acquire);
    if (now == State::Unread) {
        static std::once_flag read;
        std::call_once(read, [] {
            if (state != State::Unread)
                return; // traceTo() came first
            const char* path = std::getenv("LOGCOMPRESS_ODBC_TRACE");
            openFile(path ? path : "");
        });
        now = state.load(std::memory_order_acquire);
    }
    return now == State::On;
}

void traceLine(std::string_view line) {
    std::lock_guard lock(fileMutex);
    if (!file)
        return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fflush(file); // a hang is what the trace is often read for
}

void traceTo(const std::string& path) {
    openFile(path);
}

} // namespace odbc::detail
