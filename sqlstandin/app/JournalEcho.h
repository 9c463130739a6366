#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>

#include "sqlstandin/Server.h"

// Prints what the server receives as it arrives, so that a person trying a
// client against the stand-in sees every login and batch. It follows the
// journal by a cursor and so never copies what it has already shown.
//
// Lines: "[3] login 'sa' to 'master': accepted", "[3] batch: ...",
// "[3] attention (the client cancelled)", "[3] fault: noReply on \"CHECKPOINT\""
// when a fault rule fires, and when a connection ends
// "connection 3 closed after 5 round trips" ("1 round trip").
//
// Never a password: the journal keeps none from logins, and a batch that
// mentions one is not shown. A batch longer than kShownBatchChars is cut.
class JournalEcho {
public:
    static constexpr std::size_t kShownBatchChars = 2000;

    explicit JournalEcho(const sqlstandin::Server& server) : server_(server) {}

    // Prints what arrived since the last call, waiting up to `wait` for the
    // first of it.
    void printNew(std::ostream& out, std::chrono::milliseconds wait = {});

private:
    const sqlstandin::Server& server_;
    std::uint64_t cursor_ = 0;
};
