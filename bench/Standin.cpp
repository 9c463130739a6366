#include "Standin.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

namespace bench {
namespace {

// "[12] batch: ..." gives 12; anything else 0.
int taggedConnection(const std::string& line) {
    if (line.size() < 3 || line[0] != '[')
        return 0;
    const auto close = line.find("] ");
    if (close == std::string::npos)
        return 0;
    try {
        return std::stoi(line.substr(1, close - 1));
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

Standin::Standin(const std::string& program, const std::string& fixtureFile, int replyDelayMs) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    const std::string delay = std::to_string(replyDelayMs);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::execl(program.c_str(), program.c_str(), "--fixture", fixtureFile.c_str(), "--port", "0",
                "--reply-delay-ms", delay.c_str(), "--max-connections", "16",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    reader_ = std::thread([this, fd = out[0]] { readLines(fd); });

    // A fixture of a million names takes the stand-in a few seconds to load.
    std::unique_lock lock(mutex_);
    const bool listening = changed_.wait_for(lock, std::chrono::minutes(2), [&] {
        return ended_ || (!lines_.empty() && lines_[0].rfind("sqlstandin listening on", 0) == 0);
    });
    if (!listening || ended_)
        throw std::runtime_error("the stand-in did not start (" + program + ")");
    port_ = static_cast<std::uint16_t>(std::stoi(lines_[0].substr(lines_[0].rfind(':') + 1)));
}

Standin::~Standin() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    reader_.join();
}

void Standin::readLines(int fd) {
    std::string pending;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        std::vector<std::string> complete;
        for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
            complete.push_back(pending.substr(start, nl - start));
        pending.erase(0, start);
        if (!complete.empty()) {
            std::lock_guard lock(mutex_);
            lines_.insert(lines_.end(), complete.begin(), complete.end());
            changed_.notify_all();
        }
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

std::size_t Standin::mark() {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::vector<ServedConnection> Standin::connectionsSince(std::size_t from,
                                                        std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    std::map<int, ServedConnection> seen;
    std::map<int, bool> closed;
    std::size_t parsed = from;
    int lastBatch = 0;
    const auto parse = [&] {
        for (; parsed < lines_.size(); ++parsed) {
            const std::string& line = lines_[parsed];
            if (const int id = taggedConnection(line)) {
                auto& c = seen[id];
                c.id = id;
                const auto tag = line.find("] ") + 2;
                lastBatch = 0;
                if (line.compare(tag, 7, "batch: ") == 0) {
                    c.batches.push_back(line.substr(tag + 7));
                    lastBatch = id;
                }
                continue;
            }
            // A batch of several lines goes on indented by four spaces.
            if (line.rfind("    ", 0) == 0) {
                if (lastBatch != 0)
                    seen[lastBatch].batches.back() += "\n" + line.substr(4);
                continue;
            }
            unsigned id = 0;
            int trips = 0;
            if (std::sscanf(line.c_str(), "connection %u closed after %d round trip", &id,
                            &trips) == 2) {
                auto& c = seen[static_cast<int>(id)];
                c.id = static_cast<int>(id);
                c.roundTrips = trips;
                closed[c.id] = true;
            }
        }
    };
    const auto allClosed = [&] {
        parse();
        if (seen.empty())
            return false;
        return std::all_of(seen.begin(), seen.end(),
                           [&](const auto& c) { return closed[c.first]; });
    };
    changed_.wait_for(lock, wait, [&] { return ended_ || allClosed(); });
    parse();
    std::vector<ServedConnection> result;
    for (auto& [id, c] : seen) {
        if (!closed[id])
            c.roundTrips = -1;
        result.push_back(std::move(c));
    }
    return result;
}

} // namespace bench
