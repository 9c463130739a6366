#pragma once

#include "sqlstandin/Journal.h"

#include <cstddef>
#include <ostream>
#include <vector>

// Prints what the server received since the last call, so that a person
// trying a client against the stand-in sees every login and batch.
class JournalEcho {
public:
    void printNew(const sqlstandin::Journal& journal, std::ostream& out);

private:
    struct Seen {
        bool login = false;
        std::size_t requests = 0;
        bool closed = false;
    };
    std::vector<Seen> seen_;
};
