#pragma once

#include <chrono>
#include <optional>

namespace odbc {

// A call that waits for the server, as another thread sees it: since when,
// with which time-out (0: none), and since when a cancel has been waiting
// for the server to acknowledge its attention.
struct WaitingCall {
    std::chrono::steady_clock::time_point since;
    std::chrono::seconds timeout{0};
    std::optional<std::chrono::steady_clock::time_point> attentionSince;
};

} // namespace odbc
