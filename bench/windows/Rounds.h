#pragma once

#include "Options.h"

#include <string>
#include <vector>

namespace winbench {

// One timed start-up.
struct Sample {
    double createdMs = 0; // CreateProcessW's own time
    double mappedMs = 0;  // to the first visible top-level window
    double peakMiB = 0;   // peak working set, after the settle time
};

struct Timed {
    Target target;
    std::vector<Sample> samples; // one per round, in round order
    int uncleanCloses = 0;       // runs that had to be terminated
};

// The warm-up runs, then the rounds: every program once per round, each
// round starting with the next one. Throws std::runtime_error when a
// program cannot be started or shows no window in time.
std::vector<Timed> runRounds(const Options& options);

} // namespace winbench
