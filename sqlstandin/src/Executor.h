#pragma once

#include <string_view>

#include "Catalogue.h"
#include "Session.h"
#include "Tokens.h"

namespace sqlstandin {

struct BatchOutcome {
    bool interrupted =
        false; // an attention stopped it; the reply ends in DONE with the attention flag
};

// Runs one SQL batch and writes the whole reply, ending in a final DONE.
// A syntax error anywhere means nothing runs. An error of severity 11 or
// more ends the batch unless the catalogue says to go on.
BatchOutcome runBatch(std::string_view sql, Session& session, Catalogue& catalogue,
                      TokenWriter& out, Interruptible& waiter);

} // namespace sqlstandin
