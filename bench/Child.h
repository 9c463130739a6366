#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

// What one finished child process cost, as the kernel counts it.
struct ChildCost {
    double wallMs = 0;   // from just before the fork to the reaping
    double cpuMs = 0;    // user + system
    long peakRssKiB = 0; // ru_maxrss
    int status = 0;      // as wait4 gives it
    bool exitedCleanly() const;
};

struct ChildPlan {
    std::vector<std::string> argv;        // argv[0] is a path
    std::vector<std::string> environment; // NAME=VALUE, over the inherited ones
    std::string input;                    // written to its stdin, then closed
    bool captureOutput = false;           // stdout and stderr; else both go to /dev/null
};

// One child process. The destructor kills and reaps a child still running,
// so no benchmark leaves one behind.
class Child {
public:
    explicit Child(const ChildPlan& plan);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const noexcept { return pid_; }
    std::chrono::steady_clock::time_point started() const noexcept { return started_; }

    // Reads stdout to its end (only with captureOutput), then reaps.
    ChildCost wait();
    // SIGTERM, then reaps.
    ChildCost terminate();
    const std::string& output() const noexcept { return output_; }

private:
    ChildCost reap();

    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string output_;
    std::chrono::steady_clock::time_point started_;
};

// Starts, feeds and reaps one child.
ChildCost runChild(const ChildPlan& plan, std::string* output = nullptr);

// The folder this program was started from, to find its sibling programs.
std::string ownFolder();

} // namespace bench
