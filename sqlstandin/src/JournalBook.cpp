#include "JournalBook.h"

#include <algorithm>

namespace sqlstandin {

namespace {

std::size_t bytesOf(const Request& request) {
    return sizeof request + request.raw.size() * sizeof(char16_t) + request.text.size();
}

} // namespace

JournalBook::JournalBook(JournalLimits limits) : limits_(limits) {}

JournalBook::ConnectionState* JournalBook::state(int id) {
    const auto it = std::lower_bound(connections_.begin(), connections_.end(), id,
                                     [](const ConnectionState& c, int key) { return c.id < key; });
    return it != connections_.end() && it->id == id ? &*it : nullptr;
}

void JournalBook::append(JournalEntry entry) {
    entry.sequence = ++lastSequence_;
    if (entry.request)
        requestBytes_ += bytesOf(*entry.request);
    entries_.push_back(std::move(entry));
    forgetBeyondLimits();
    arrived_.notify_all();
}

void JournalBook::forgetBeyondLimits() {
    // The newest entry stays whatever its size, so that a reader sees it.
    while (entries_.size() > 1 &&
           (entries_.size() > limits_.entries || requestBytes_ > limits_.requestBytes)) {
        if (entries_.front().request)
            requestBytes_ -= bytesOf(*entries_.front().request);
        entries_.pop_front();
    }
    while (closedConnections_ > limits_.closedConnections) {
        const auto oldest = std::find_if(connections_.begin(), connections_.end(),
                                         [](const ConnectionState& c) { return c.closed; });
        connections_.erase(oldest);
        --closedConnections_;
    }
}

int JournalBook::open() {
    std::lock_guard lock(mutex_);
    const int id = nextId_++;
    connections_.push_back(ConnectionState{id, std::nullopt, 0, 0, false});
    JournalEntry entry;
    entry.kind = JournalEntry::Kind::Opened;
    entry.connection = id;
    append(std::move(entry));
    return id;
}

void JournalBook::login(int id, const LoginDetails& details) {
    std::lock_guard lock(mutex_);
    auto* s = state(id);
    if (!s)
        return;
    s->login = details;
    JournalEntry entry;
    entry.kind = JournalEntry::Kind::LoggedIn;
    entry.connection = id;
    entry.login = details;
    append(std::move(entry));
}

void JournalBook::request(int id, Request request) {
    std::lock_guard lock(mutex_);
    if (!state(id))
        return;
    request.sequence = lastSequence_ + 1; // the entry's own
    JournalEntry entry;
    entry.kind = JournalEntry::Kind::Request;
    entry.connection = id;
    entry.request = std::make_shared<const Request>(std::move(request));
    append(std::move(entry));
}

void JournalBook::attention(int id) {
    std::lock_guard lock(mutex_);
    auto* s = state(id);
    if (!s)
        return;
    ++s->attentions;
    JournalEntry entry;
    entry.kind = JournalEntry::Kind::Request;
    entry.connection = id;
    entry.request =
        std::make_shared<const Request>(Request{RequestKind::Attention, {}, {}, lastSequence_ + 1});
    append(std::move(entry));
}

void JournalBook::roundTrip(int id) {
    std::lock_guard lock(mutex_);
    if (auto* s = state(id))
        ++s->roundTrips;
}

void JournalBook::close(int id) {
    std::lock_guard lock(mutex_);
    auto* s = state(id);
    if (!s || s->closed)
        return;
    s->closed = true;
    ++closedConnections_;
    JournalEntry entry;
    entry.kind = JournalEntry::Kind::Closed;
    entry.connection = id;
    entry.roundTrips = s->roundTrips;
    append(std::move(entry));
}

void JournalBook::refused(std::size_t connectionLimit) {
    std::lock_guard lock(mutex_);
    JournalEntry entry;
    entry.kind = JournalEntry::Kind::Refused;
    entry.connectionLimit = connectionLimit;
    append(std::move(entry));
}

void JournalBook::fault(int id, std::string what, std::string statement) {
    std::lock_guard lock(mutex_);
    if (!state(id))
        return;
    JournalEntry entry;
    entry.kind = JournalEntry::Kind::Fault;
    entry.connection = id;
    entry.fault = std::move(what);
    entry.statement = std::move(statement);
    append(std::move(entry));
}

Journal JournalBook::snapshot() const {
    std::lock_guard lock(mutex_);
    Journal journal;
    journal.connections.reserve(connections_.size());
    for (const auto& c : connections_) {
        ConnectionRecord record;
        record.id = c.id;
        record.login = c.login;
        record.attentions = c.attentions;
        record.roundTrips = c.roundTrips;
        record.closed = c.closed;
        journal.connections.push_back(std::move(record));
    }
    auto& records = journal.connections;
    for (const auto& entry : entries_) {
        if (!entry.request || entry.sequence <= clearedThrough_)
            continue;
        const auto it =
            std::lower_bound(records.begin(), records.end(), entry.connection,
                             [](const ConnectionRecord& r, int key) { return r.id < key; });
        if (it != records.end() && it->id == entry.connection)
            it->requests.push_back(*entry.request);
    }
    return journal;
}

JournalNews JournalBook::since(std::uint64_t cursor, std::chrono::milliseconds wait) const {
    std::unique_lock lock(mutex_);
    if (wait.count() > 0)
        arrived_.wait_for(lock, wait, [&] { return lastSequence_ > cursor; });
    JournalNews news;
    news.cursor = std::max(cursor, lastSequence_);
    const auto first =
        std::lower_bound(entries_.begin(), entries_.end(), cursor + 1,
                         [](const JournalEntry& e, std::uint64_t key) { return e.sequence < key; });
    const std::uint64_t firstHeld = first != entries_.end() ? first->sequence : lastSequence_ + 1;
    news.forgotten = firstHeld > cursor + 1 ? firstHeld - cursor - 1 : 0;
    news.entries.assign(first, entries_.end());
    return news;
}

void JournalBook::clear() {
    std::lock_guard lock(mutex_);
    std::erase_if(connections_, [](const ConnectionState& c) { return c.closed; });
    closedConnections_ = 0;
    for (auto& c : connections_) {
        c.attentions = 0;
        c.roundTrips = 0;
    }
    clearedThrough_ = lastSequence_;
}

} // namespace sqlstandin
