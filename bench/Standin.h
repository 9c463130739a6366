#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// What the stand-in saw of one connection, read from what it prints.
struct ServedConnection {
    int id = 0;
    int roundTrips = 0;
    std::vector<std::string> batches; // as printed: CR dropped, lines joined by LF
};

// The stand-in program in a process of its own, so that its memory and CPU
// are never counted as the client's. It prints every login and batch and,
// per closed connection, the round trips it served: that print-out is how
// round trips are counted.
class Standin {
public:
    // Starts `program --fixture FILE --port 0 --reply-delay-ms N` and waits
    // until it listens. Throws when it does not.
    Standin(const std::string& program, const std::string& fixtureFile, int replyDelayMs);
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    std::uint16_t port() const noexcept { return port_; }

    // A point in the print-out; connections are read from there.
    std::size_t mark();
    // The connections that showed up after `from`, once each has closed.
    // Waits up to `wait` for the last close lines; a connection still open
    // then is returned with roundTrips -1.
    std::vector<ServedConnection> connectionsSince(std::size_t from,
                                                   std::chrono::milliseconds wait);

private:
    void readLines(int fd);

    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

} // namespace bench
