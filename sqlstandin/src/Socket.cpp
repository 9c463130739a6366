#include "Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "sqlstandin/Server.h"

namespace sqlstandin {

namespace {

void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

Endpoint endpointOf(const sockaddr_storage& address) {
    Endpoint endpoint;
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        std::memcpy(endpoint.address.data(), &in.sin_addr, 4);
        endpoint.port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        endpoint.port = ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return endpoint;
}

int pollTimeout(Deadline deadline) {
    if (!deadline)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - std::chrono::steady_clock::now());
    return left.count() <= 0
               ? 0
               : static_cast<int>(std::min<long long>(left.count() + 1, 24 * 3600 * 1000));
}

} // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!fd_)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

void StopSignal::trigger() {
    const std::uint64_t one = 1;
    // Never read back, so it stays readable and wakes every later poll too.
    [[maybe_unused]] const auto written = ::write(fd_.get(), &one, sizeof one);
}

Stream::Stream(FileDescriptor fd, const StopSignal& stop) : fd_(std::move(fd)), stop_(stop) {
    setNonBlocking(fd_.get());
    const int one = 1;
    ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        local_ = endpointOf(address);
    length = sizeof address;
    if (::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        peer_ = endpointOf(address);
}

Stream::Io Stream::waitFor(short events, Deadline deadline) {
    while (true) {
        pollfd fds[2] = {{fd_.get(), events, 0}, {stop_.fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, pollTimeout(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Io::Closed;
        }
        if (fds[1].revents != 0)
            return Io::Stopped;
        if (fds[0].revents != 0)
            return Io::Ok;
        if (deadline && std::chrono::steady_clock::now() >= *deadline)
            return Io::TimedOut;
    }
}

Stream::Io Stream::waitReadable(Deadline deadline) {
    return waitFor(POLLIN, deadline);
}

Stream::Io Stream::readExact(std::uint8_t* buffer, std::size_t size, Deadline deadline) {
    std::size_t done = 0;
    while (done < size) {
        const auto received = ::recv(fd_.get(), buffer + done, size - done, 0);
        if (received > 0) {
            done += static_cast<std::size_t>(received);
            continue;
        }
        if (received == 0)
            return Io::Closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Io::Closed;
        if (const auto io = waitFor(POLLIN, deadline); io != Io::Ok)
            return io;
    }
    return Io::Ok;
}

Stream::Io Stream::writeAll(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto sent = ::send(fd_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Io::Closed;
        if (const auto io = waitFor(POLLOUT, std::nullopt); io != Io::Ok)
            return io;
    }
    return Io::Ok;
}

void Stream::shutdown() {
    ::shutdown(fd_.get(), SHUT_RDWR);
}

Listener::Listener(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        throw ListenError("cannot resolve " + host + ": " + ::gai_strerror(rc), false);
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

    fd_.reset(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd_)
        throw ListenError("cannot listen on " + host + ":" + service + ": " + std::strerror(errno), false);
    // Lets a restarted server take its port back while old connections linger.
    const int one = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd_.get(), found->ai_addr, found->ai_addrlen) != 0) {
        const int error = errno;
        throw ListenError("cannot listen on " + host + ":" + service + ": " + std::strerror(error),
                          error == EADDRINUSE);
    }
    if (::listen(fd_.get(), 64) != 0) {
        const int error = errno;
        throw ListenError("cannot listen on " + host + ":" + service + ": " + std::strerror(error),
                          error == EADDRINUSE);
    }
    setNonBlocking(fd_.get());
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = bound.ss_family == AF_INET6
                ? ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port)
                : ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
}

std::optional<FileDescriptor> Listener::accept(const StopSignal& stop) {
    while (true) {
        pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (fds[1].revents != 0)
            return std::nullopt;
        const int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            return FileDescriptor(fd);
        // A client that gave up before we took it: keep listening. Out of
        // descriptors: give the open connections a moment to end.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

} // namespace sqlstandin
