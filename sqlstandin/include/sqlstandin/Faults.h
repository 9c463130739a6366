#pragma once

#include <chrono>
#include <optional>

namespace sqlstandin {

// The kinds of statement the stand-in runs, for faults aimed at one of them.
enum class StatementKind {
    Use,
    Select,
    BackupLog,
    ShrinkDatabase,
    AlterDatabase,
    Checkpoint,
    TruncateTable,
    WaitforDelay,
    Set
};

// Misbehaviour a test can switch on to see how a client copes with a server
// that refuses, disappears or is slow. Read afresh at every decision point, so
// a change applies to whatever happens next on every connection.
struct Faults {
    bool refuseLogins = false;                  // every login gets 18456
    bool dropAfterLogin = false;                // close right after a successful login reply
    bool dropMidResult = false;                 // close in the middle of the first result set
    std::chrono::milliseconds responseDelay{0}; // before every reply

    // Every statement of this kind waits slowStatementDelay before it runs; an
    // attention during the wait cancels it before it has done anything.
    std::optional<StatementKind> slowStatement = std::nullopt;
    std::chrono::milliseconds slowStatementDelay{0};
    // The first statement of this kind runs, its effect stays, and the
    // connection closes before the reply; then this fault clears itself.
    std::optional<StatementKind> dropAfterStatement = std::nullopt;
    // Answer the PRELOGIN, then nothing: the socket stays open, silent.
    bool silentAfterPrelogin = false;

    bool operator==(const Faults&) const = default;
};

} // namespace sqlstandin
