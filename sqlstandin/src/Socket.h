#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sqlstandin {

// Owns a file descriptor and closes it.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Once triggered, wakes every wait that watches it, for good.
class StopSignal {
public:
    StopSignal(); // throws std::system_error
    void trigger();
    int fd() const { return fd_.get(); }

private:
    FileDescriptor fd_;
};

// An IPv4 address and port, as the capture writes them.
struct Endpoint {
    std::array<std::uint8_t, 4> address{127, 0, 0, 1};
    std::uint16_t port = 0;
};

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// A connected TCP socket, non-blocking underneath; every wait also watches
// the stop signal.
class Stream {
public:
    enum class Io { Ok, Closed, Stopped, TimedOut };

    Stream(FileDescriptor fd, const StopSignal& stop);

    Io readExact(std::uint8_t* buffer, std::size_t size, Deadline deadline);
    Io writeAll(std::span<const std::uint8_t> bytes);
    // Ok when there is something to read (or the peer closed).
    Io waitReadable(Deadline deadline);
    // Sends FIN and stops reading; the descriptor closes with the Stream.
    void shutdown();

    Endpoint local() const { return local_; }
    Endpoint peer() const { return peer_; }

private:
    Io waitFor(short events, Deadline deadline);

    FileDescriptor fd_;
    const StopSignal& stop_;
    Endpoint local_;
    Endpoint peer_;
};

// A listening socket. The constructor throws ListenError.
class Listener {
public:
    Listener(const std::string& host, std::uint16_t port);
    std::uint16_t port() const { return port_; }
    // nullopt when the stop signal fired.
    std::optional<FileDescriptor> accept(const StopSignal& stop);

private:
    FileDescriptor fd_;
    std::uint16_t port_ = 0;
};

} // namespace sqlstandin
