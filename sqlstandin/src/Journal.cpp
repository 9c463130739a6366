#include "sqlstandin/Journal.h"

#include <algorithm>
#include <stdexcept>

namespace sqlstandin {

std::vector<std::string> ConnectionRecord::batches() const {
    std::vector<std::string> out;
    for (const auto& r : requests) {
        if (r.kind == RequestKind::Batch)
            out.push_back(r.text);
    }
    return out;
}

std::vector<std::u16string> ConnectionRecord::rawBatches() const {
    std::vector<std::u16string> out;
    for (const auto& r : requests) {
        if (r.kind == RequestKind::Batch)
            out.push_back(r.raw);
    }
    return out;
}

const ConnectionRecord& Journal::connection(std::size_t index) const {
    if (index >= connections.size()) {
        throw std::out_of_range("the journal has " + std::to_string(connections.size()) +
                                " connections, not " + std::to_string(index + 1));
    }
    return connections[index];
}

const ConnectionRecord& Journal::last() const {
    if (connections.empty())
        throw std::out_of_range("the journal has no connections");
    return connections.back();
}

const ConnectionRecord& Journal::lastLoggedIn() const {
    for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
        if (it->login && it->login->accepted)
            return *it;
    }
    throw std::out_of_range("no connection of the journal logged in");
}

std::vector<std::string> Journal::batchesOf(std::size_t index) const {
    return connection(index).batches();
}

std::vector<std::string> Journal::batchesOfLast() const {
    return last().batches();
}

std::vector<std::string> Journal::allBatches() const {
    std::vector<const Request*> batches;
    for (const auto& c : connections) {
        for (const auto& r : c.requests) {
            if (r.kind == RequestKind::Batch)
                batches.push_back(&r);
        }
    }
    std::sort(batches.begin(), batches.end(),
              [](const Request* a, const Request* b) { return a->sequence < b->sequence; });
    std::vector<std::string> out;
    for (const auto* r : batches)
        out.push_back(r->text);
    return out;
}

int Journal::attentions() const {
    int total = 0;
    for (const auto& c : connections)
        total += c.attentions;
    return total;
}

} // namespace sqlstandin
