#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace bench {

// Watches an X display from outside the program being timed: the program
// itself prints nothing and reads no setting, so the server is asked. A
// top-level window's MapNotify tells when it was mapped; a DAMAGE object set
// on each new top-level window tells when something was first drawn in it.
// The window is known by _NET_WM_PID, which Qt sets before mapping.
class WindowWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Throws when the display or its DAMAGE extension is missing.
    explicit WindowWatch(const std::string& display);
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    struct Shown {
        std::optional<Clock::time_point> mapped;
        std::optional<Clock::time_point> drawn;
    };

    // Waits for the first top-level window of process `pid` to be mapped and
    // then drawn, until `deadline`.
    Shown waitForWindowOf(pid_t pid, Clock::time_point deadline);

private:
    std::optional<std::uint32_t> windowPid(std::uint32_t window);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t pidAtom_ = 0;
    std::uint8_t damageEvent_ = 0;
};

} // namespace bench
