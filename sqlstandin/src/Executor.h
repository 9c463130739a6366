#pragma once

#include <string_view>

#include "Catalogue.h"
#include "Session.h"
#include "Tokens.h"

namespace sqlstandin {

struct BatchOutcome {
    bool interrupted =
        false; // an attention stopped it; the reply ends in DONE with the attention flag
    bool dropConnection = false; // a fault asks to close the connection instead of replying
};

// Runs one SQL batch and writes the whole reply, ending in a final DONE.
// A syntax error anywhere means nothing runs. An error of severity 11 or
// more ends the batch unless the catalogue says to go on. While it runs, the
// session's request shows in sys.dm_exec_requests; faults may slow a
// statement down or drop the connection after one.
BatchOutcome runBatch(std::string_view sql, Session& session, Catalogue& catalogue,
                      TokenWriter& out, Interruptible& waiter);

} // namespace sqlstandin
