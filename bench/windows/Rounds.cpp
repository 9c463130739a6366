#include "Rounds.h"

#include "StartedProgram.h"
#include "Text.h"

#include <windows.h>

#include <chrono>
#include <stdexcept>

namespace winbench {
namespace {

Sample startOnce(Timed& timed, const Options& options) {
    StartedProgram program(timed.target.path);
    Sample sample;
    sample.createdMs = program.createdMs();
    sample.mappedMs = program.waitForWindow(std::chrono::milliseconds(options.pollMs),
                                            std::chrono::seconds(options.timeoutS));
    if (sample.mappedMs < 0)
        throw std::runtime_error(utf8(timed.target.name) + " showed no window within " +
                                 std::to_string(options.timeoutS) + " s");
    Sleep(static_cast<DWORD>(options.settleMs));
    sample.peakMiB = program.peakWorkingSetMiB();
    // Closing waits for Wine to withdraw the window from X, which without a
    // window manager can take it a couple of seconds: time enough.
    if (!program.close(std::chrono::seconds(20)))
        ++timed.uncleanCloses;
    return sample;
}

} // namespace

std::vector<Timed> runRounds(const Options& options) {
    std::vector<Timed> programs;
    for (const auto& target : options.targets)
        programs.push_back({target, {}, 0});

    for (int round = 0; round < options.warmup; ++round)
        for (auto& timed : programs) {
            note("warming up: " + utf8(timed.target.name) + "\n");
            startOnce(timed, options);
        }
    for (auto& timed : programs)
        timed.uncleanCloses = 0;

    for (int round = 0; round < options.rounds; ++round) {
        note("round " + std::to_string(round + 1) + " of " + std::to_string(options.rounds) + "\n");
        // Each round starts with another program, so none always follows
        // the same one; every sample still lands at its round's index.
        const std::size_t count = programs.size();
        for (std::size_t k = 0; k < count; ++k) {
            auto& timed = programs[(k + static_cast<std::size_t>(round)) % count];
            timed.samples.push_back(startOnce(timed, options));
        }
    }
    return programs;
}

} // namespace winbench
