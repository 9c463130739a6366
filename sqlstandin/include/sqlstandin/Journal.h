#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sqlstandin {

// What a client told the server when it logged in. The password is never kept.
struct LoginDetails {
    std::string userName;
    std::string database; // as asked for in the login, may be empty
    std::string appName;
    std::string hostName;
    std::string serverName; // the server name the client wrote into the login
    std::string libraryName;
    std::string language;
    std::uint32_t tdsVersion = 0; // e.g. 0x74000004 for TDS 7.4
    std::uint32_t packetSize = 0;
    bool integratedSecurity = false;
    bool accepted = false;
};

enum class RequestKind {
    Batch,              // SQL batch; text holds the statements
    Attention,          // cancel of the running request
    Rpc,                // remote procedure call; text holds the procedure
    TransactionManager, // transaction request; refused
};

struct Request {
    RequestKind kind = RequestKind::Batch;
    std::u16string raw;         // byte-exact UTF-16 text of a batch, or the procedure name
    std::string text;           // the same in UTF-8
    std::uint64_t sequence = 0; // arrival order across all connections
};

struct ConnectionRecord {
    int id = 0; // in order of acceptance, from 1
    std::optional<LoginDetails> login;
    std::vector<Request> requests; // in arrival order
    int attentions = 0;
    int roundTrips = 0; // client messages that got an answer
    bool closed = false;

    std::vector<std::string> batches() const;       // UTF-8 texts of the SQL batches
    std::vector<std::u16string> rawBatches() const; // the same, as received
};

// A snapshot of what the journal still holds: later traffic does not change
// it. See JournalLimits for what is forgotten.
struct Journal {
    std::vector<ConnectionRecord> connections;

    // Throw std::out_of_range when there is no such connection.
    const ConnectionRecord& connection(std::size_t index) const; // 0-based
    const ConnectionRecord& last() const;
    // The last connection whose login the server accepted.
    const ConnectionRecord& lastLoggedIn() const;

    std::vector<std::string> batchesOf(std::size_t index) const;
    std::vector<std::string> batchesOfLast() const;
    std::vector<std::string> allBatches() const; // every connection, in arrival order
    int attentions() const;                      // over all connections
};

// How much the journal keeps. Beyond a bound the oldest goes first; open
// connections and their logins always stay. A test server keeps plenty; a
// server that runs for days must not grow with every batch it is sent.
struct JournalLimits {
    std::size_t closedConnections = 1000;  // closed connections still listed
    std::size_t entries = 100'000;         // openings, logins, requests, closes
    std::size_t requestBytes = 256u << 20; // text of the requests held (UTF-16 and UTF-8)
};

// One thing the server saw, for a reader that follows the journal as it
// grows instead of copying all of it.
struct JournalEntry {
    enum class Kind {
        Opened,   // a connection was accepted
        LoggedIn, // its login was answered; login says how
        Request,  // a batch, RPC, attention or transaction request
        Closed,   // the connection ended; roundTrips is final
        Refused,  // a connection beyond the limit was closed unserved
        Fault,    // a fault rule fired on this connection; see fault and statement
    };
    Kind kind = Kind::Opened;
    std::uint64_t sequence = 0; // from 1, in the order things happened
    int connection = 0;         // the connection's id; 0 for Refused
    std::optional<LoginDetails> login;
    std::shared_ptr<const Request> request; // shared with the journal, never copied
    int roundTrips = 0;
    std::size_t connectionLimit = 0; // Refused: the limit that was reached
    // Fault: the rule's action as the fixture names it ("noReply"), or for the
    // login after a rule "thenLogins: refuse"; and the statement it hit, as
    // written (empty for a login).
    std::string fault;
    std::string statement;
};

// What the journal received after a cursor.
struct JournalNews {
    std::vector<JournalEntry> entries; // oldest first
    std::uint64_t forgotten = 0;       // entries after the cursor dropped before they were read
    std::uint64_t cursor = 0;          // pass it to the next read
};

} // namespace sqlstandin
