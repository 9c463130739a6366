#pragma once

#include <string>
#include <vector>

namespace winbench {

// One program whose start-up is timed: a name for the table and its path
// as Windows sees it (Z:\...).
struct Target {
    std::wstring name;
    std::wstring path;
};

struct Options {
    // Start-ups under Wine spread widely on a shared machine: many rounds.
    int rounds = 21;
    // Runs of each program before timing: Wine's desktop process, the
    // page cache and the font cache are all warm by then.
    int warmup = 3;
    // After the window shows, before memory is read: the first paint and
    // whatever it sets going are then in the peak.
    int settleMs = 300;
    int pollMs = 1;
    int timeoutS = 30;
    // The last one is the base that ratios are to.
    std::vector<Target> targets;
    bool help = false;
};

// Throws std::invalid_argument for a command line it does not understand.
Options parseOptions(int argc, wchar_t** argv);
const char* usage();

} // namespace winbench
