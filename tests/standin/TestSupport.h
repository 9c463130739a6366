#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sqlstandin/Fixture.h"

namespace standin_test {

std::string fixturePath(const std::string& name);
sqlstandin::Fixture loadFixture(const std::string& name);

// The absolute path of a program found on PATH.
std::optional<std::string> findProgram(const std::string& name);

// A child process with its standard input and merged output on pipes. The
// destructor kills and reaps it if it still runs.
class Subprocess {
public:
    explicit Subprocess(const std::vector<std::string>& argv); // throws std::runtime_error
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    void write(const std::string& text);
    void closeInput();
    // A line of output without its newline; nullopt at end of output or
    // when `limit` passes first.
    std::optional<std::string> readLine(std::chrono::seconds limit);
    // Everything until the end of output, within `limit`.
    std::string readAll(std::chrono::seconds limit);
    void signal(int number);
    // The exit status, or -signal; nullopt if it did not end within `limit`.
    std::optional<int> wait(std::chrono::seconds limit);

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
    bool outputClosed_ = false;
    std::optional<int> status_;
};

struct CommandResult {
    std::optional<int> exitCode; // nullopt: killed after the time limit
    std::string output;
};

CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input,
                         std::chrono::seconds limit = std::chrono::seconds(60));

} // namespace standin_test
