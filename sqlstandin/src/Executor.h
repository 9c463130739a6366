#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Catalogue.h"
#include "Session.h"
#include "Tokens.h"

namespace sqlstandin {

struct BatchOutcome {
    bool interrupted =
        false; // an attention stopped it; the reply ends in DONE with the attention flag
    bool dropConnection = false; // a fault asks to close the connection instead of replying
    bool noReply = false;        // a fault asks never to answer on this connection again
};

// Told of each fault rule as it fires, with the statement it hit.
using FaultObserver = std::function<void(const FaultRule& rule, const std::string& statement)>;

// Runs one SQL batch and writes the whole reply, ending in a final DONE.
// A syntax error anywhere means nothing runs. An error of severity 11 or
// more ends the batch unless the catalogue says to go on or the error ends
// its statement only. While it runs, the session's request shows in
// sys.dm_exec_requests; faults may slow a statement down, fail it, drop the
// connection around one or silence it.
BatchOutcome runBatch(std::string_view sql, Session& session, Catalogue& catalogue,
                      TokenWriter& out, Interruptible& waiter, const FaultObserver& observe = {});

} // namespace sqlstandin
