#pragma once

#include <mutex>
#include <string>

#include "sqlstandin/Journal.h"

namespace sqlstandin {

// The server's journal, written by the connection threads and read as
// snapshots by tests.
class JournalBook {
public:
    int open(); // a new connection's id
    void login(int id, const LoginDetails& details);
    void request(int id, Request request);
    void attention(int id);
    void roundTrip(int id);
    void close(int id);

    Journal snapshot() const;
    // Forgets closed connections and what open ones sent so far; an open
    // connection keeps its login details.
    void clear();

private:
    // nullptr for a connection that was closed and then cleared away: late
    // news of it is dropped.
    ConnectionRecord* record(int id);

    mutable std::mutex mutex_;
    int nextId_ = 1;
    std::uint64_t nextSequence_ = 1;
    Journal journal_;
};

} // namespace sqlstandin
