#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "sqlstandin/Journal.h"

namespace sqlstandin {

// The server's journal, written by the connection threads, read as snapshots
// by tests and followed entry by entry by the program's echo. It holds what
// JournalLimits allow: the oldest entries and closed connections go first.
class JournalBook {
public:
    explicit JournalBook(JournalLimits limits = {});

    int open(); // a new connection's id
    void login(int id, const LoginDetails& details);
    void request(int id, Request request);
    void attention(int id);
    void roundTrip(int id);
    // The first call records the close with the round trips counted so far.
    void close(int id);
    // A connection beyond the limit was turned away.
    void refused(std::size_t connectionLimit);
    // A fault rule fired on connection `id`; see JournalEntry::fault.
    void fault(int id, std::string what, std::string statement = {});

    // The connections still held, each with the requests still held; the
    // counts (attentions, roundTrips) cover everything since the last clear.
    Journal snapshot() const;
    // The entries after `cursor`, waiting up to `wait` for the first one.
    JournalNews since(std::uint64_t cursor, std::chrono::milliseconds wait) const;
    // Forgets closed connections and what open ones sent so far; an open
    // connection keeps its login details. A reader following the entries
    // still gets them.
    void clear();

private:
    struct ConnectionState {
        int id = 0;
        std::optional<LoginDetails> login;
        int attentions = 0;
        int roundTrips = 0;
        bool closed = false;
    };

    // nullptr for a connection that was forgotten: late news of it is dropped.
    ConnectionState* state(int id);
    void append(JournalEntry entry);
    void forgetBeyondLimits();

    const JournalLimits limits_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    int nextId_ = 1;
    std::uint64_t lastSequence_ = 0;
    std::uint64_t clearedThrough_ = 0;        // snapshots leave out requests up to here
    std::deque<ConnectionState> connections_; // by ascending id
    std::size_t closedConnections_ = 0;
    std::deque<JournalEntry> entries_; // by ascending sequence
    std::size_t requestBytes_ = 0;
};

} // namespace sqlstandin
