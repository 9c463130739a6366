#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sqlstandin/Faults.h"
#include "sqlstandin/Fixture.h"
#include "sqlstandin/Journal.h"

namespace sqlstandin {

// Thrown by Server's constructor when it cannot listen.
class ListenError : public std::runtime_error {
public:
    ListenError(const std::string& what, bool addressInUse)
        : std::runtime_error(what), addressInUse_(addressInUse) {}
    bool addressInUse() const { return addressInUse_; }

private:
    bool addressInUse_;
};

// What one server takes on at most, so that slow or many peers cannot make it
// grow without end.
struct ServerLimits {
    // Connections open at once; one more is closed at once, without a thread.
    std::size_t maxConnections = 64;
    JournalLimits journal;
};

// A SQL Server stand-in speaking TDS 7.x on a TCP port, serving one fixture.
// Every connection runs on a thread of its own; the destructor stops and joins
// them all.
class Server {
public:
    // port 0 lets the OS pick. Throws ListenError, or FixtureError for a
    // database setting no server could have (an unknown recovery model...).
    explicit Server(Fixture fixture, std::uint16_t port = 0, std::string host = "127.0.0.1",
                    ServerLimits limits = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;
    std::string host() const;
    std::string dataSource() const; // "127.0.0.1,PORT"

    // Applies to what happens next on every connection. The rules start
    // afresh: nothing counted, none fired. Throws FixtureError for a rule
    // without a match or with an occurrence below 1.
    void setFaults(const Faults& faults);
    Faults faults() const;

    // What the journal still holds; see JournalLimits.
    Journal journal() const;
    void clearJournal();
    // What was journaled after `cursor` (0 for everything still held), waiting
    // up to `wait` for something to arrive. For following the journal as it
    // grows without copying it all each time.
    JournalNews journalSince(std::uint64_t cursor,
                             std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;

    // Rows of a table as they are now, nullopt without such a database/table.
    std::optional<std::vector<std::vector<std::optional<std::string>>>>
    tableRows(const std::string& db, const std::string& table) const;

    // The database as it is now: recovery model, log backup chain, files and
    // sizes, tables and the other settings; nullopt when there is none by
    // that name (the system databases included).
    std::optional<Database> database(const std::string& name) const;

    // From now on, write every new connection's bytes to a pcap file, with
    // made-up Ethernet/IPv4/TCP framing, for a protocol analyser. Throws
    // std::runtime_error when the file cannot be created.
    void captureTo(const std::string& pcapPath);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace sqlstandin
