#include "Child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

double ms(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

// The inherited environment with `overrides` put over it.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& o : overrides)
            replaced = replaced || o.substr(0, o.find('=')) == name;
        if (!replaced)
            merged.push_back(entry);
    }
    merged.insert(merged.end(), overrides.begin(), overrides.end());
    return merged;
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the child stopped reading: its own exit status tells why
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

bool ChildCost::exitedCleanly() const {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Child::Child(const ChildPlan& plan) {
    int in[2];
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw systemError("pipe");
    if (plan.captureOutput && ::pipe2(out, O_CLOEXEC) != 0)
        throw systemError("pipe");
    // Everything the child needs is built before the fork.
    std::vector<std::string> env = mergedEnvironment(plan.environment);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = plan.argv;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ < 0)
        throw systemError("fork");
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        // A captured child's complaints come with its output; the peers'
        // chatter (isql's INFO lines, tsql's messages) is not the benchmark's.
        ::dup2(plan.captureOutput ? out[1] : devNull, 1);
        ::dup2(plan.captureOutput ? out[1] : devNull, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(devNull);
    ::close(in[0]);
    if (plan.captureOutput) {
        ::close(out[1]);
        outFd_ = out[0];
    }
    // The inputs are small (a password, a few batches): the pipe takes them.
    writeAll(in[1], plan.input);
    ::close(in[1]);
}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0)
        ::close(outFd_);
}

ChildCost Child::wait() {
    if (outFd_ >= 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(outFd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(outFd_);
        outFd_ = -1;
    }
    return reap();
}

ChildCost Child::terminate() {
    ::kill(pid_, SIGTERM);
    return reap();
}

ChildCost Child::reap() {
    ChildCost cost;
    rusage usage{};
    pid_t got;
    do {
        got = ::wait4(pid_, &cost.status, 0, &usage);
    } while (got < 0 && errno == EINTR);
    if (got != pid_)
        throw systemError("wait4");
    cost.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
    pid_ = -1;
    cost.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    cost.peakRssKiB = usage.ru_maxrss;
    return cost;
}

ChildCost runChild(const ChildPlan& plan, std::string* output) {
    Child child(plan);
    ChildCost cost = child.wait();
    if (output)
        *output = child.output();
    return cost;
}

std::string ownFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        throw systemError("readlink /proc/self/exe");
    std::string self(path, static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/'));
}

} // namespace bench
