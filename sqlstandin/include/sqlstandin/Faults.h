#pragma once

#include <chrono>

namespace sqlstandin {

// Misbehaviour a test can switch on to see how a client copes with a server
// that refuses, disappears or is slow. Read afresh at every decision point, so
// a change applies to whatever happens next on every connection.
struct Faults {
    bool refuseLogins = false;                  // every login gets 18456
    bool dropAfterLogin = false;                // close right after a successful login reply
    bool dropMidResult = false;                 // close in the middle of the first result set
    std::chrono::milliseconds responseDelay{0}; // before every reply
    bool silentAfterPrelogin = false;           // answer the PRELOGIN, then nothing, socket open

    bool operator==(const Faults&) const = default;
};

} // namespace sqlstandin
