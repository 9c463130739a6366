#pragma once

#include <sys/types.h>

#include <string>

namespace bench {

// A private X server for the start-up runs, on the first free display.
class Xvfb {
public:
    // Throws when it does not start within a few seconds.
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const noexcept { return display_; } // ":N"

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace bench
