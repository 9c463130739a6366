#include "JournalBook.h"

#include <algorithm>

namespace sqlstandin {

ConnectionRecord* JournalBook::record(int id) {
    auto& connections = journal_.connections;
    const auto it = std::find_if(connections.begin(), connections.end(),
                                 [&](const auto& c) { return c.id == id; });
    return it != connections.end() ? &*it : nullptr;
}

int JournalBook::open() {
    std::lock_guard lock(mutex_);
    const int id = nextId_++;
    journal_.connections.push_back(ConnectionRecord{});
    journal_.connections.back().id = id;
    return id;
}

void JournalBook::login(int id, const LoginDetails& details) {
    std::lock_guard lock(mutex_);
    if (auto* r = record(id))
        r->login = details;
}

void JournalBook::request(int id, Request request) {
    std::lock_guard lock(mutex_);
    request.sequence = nextSequence_++;
    if (auto* r = record(id))
        r->requests.push_back(std::move(request));
}

void JournalBook::attention(int id) {
    std::lock_guard lock(mutex_);
    if (auto* r = record(id)) {
        ++r->attentions;
        r->requests.push_back(Request{RequestKind::Attention, {}, {}, nextSequence_++});
    }
}

void JournalBook::roundTrip(int id) {
    std::lock_guard lock(mutex_);
    if (auto* r = record(id))
        ++r->roundTrips;
}

void JournalBook::close(int id) {
    std::lock_guard lock(mutex_);
    if (auto* r = record(id))
        r->closed = true;
}

Journal JournalBook::snapshot() const {
    std::lock_guard lock(mutex_);
    return journal_;
}

void JournalBook::clear() {
    std::lock_guard lock(mutex_);
    auto& connections = journal_.connections;
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [](const auto& c) { return c.closed; }),
                      connections.end());
    for (auto& c : connections) {
        c.requests.clear();
        c.attentions = 0;
        c.roundTrips = 0;
    }
}

} // namespace sqlstandin
