#include "sqlstandin/Server.h"

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include "Catalogue.h"
#include "Connection.h"
#include "JournalBook.h"
#include "PcapWriter.h"
#include "Socket.h"

namespace sqlstandin {

struct Server::Impl {
    Impl(Fixture fixture, std::uint16_t port, std::string hostName, const ServerLimits& limits)
        : catalogue(std::move(fixture)), journal(limits.journal),
          maxConnections(limits.maxConnections), listener(hostName, port),
          host(std::move(hostName)) {
        acceptor = std::jthread([this] { acceptLoop(); });
    }

    // Members go in reverse order: threads are joined before what they use.
    ~Impl() { stop.trigger(); }

    void acceptLoop();
    void reapFinished();

    Catalogue catalogue;
    JournalBook journal;
    const std::size_t maxConnections;
    StopSignal stop;
    Listener listener;
    const std::string host;

    mutable std::mutex mutex;
    std::shared_ptr<PcapWriter> capture;

    struct Worker {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    std::list<Worker> workers; // touched by the acceptor only
    std::jthread acceptor;
};

void Server::Impl::reapFinished() {
    workers.remove_if([](const Worker& w) { return w.finished->load(); });
}

void Server::Impl::acceptLoop() {
    while (auto socket = listener.accept(stop)) {
        reapFinished();
        if (workers.size() >= maxConnections) {
            // Closed unserved as it goes out of scope: no thread, no buffers.
            journal.refused(maxConnections);
            continue;
        }
        std::shared_ptr<PcapWriter> captureNow;
        {
            std::lock_guard lock(mutex);
            captureNow = capture;
        }
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto fd = std::make_shared<FileDescriptor>(std::move(*socket));
        workers.push_back(Worker{
            finished, std::jthread([this, fd, finished, captureNow] {
                // Whatever goes wrong stays inside this connection.
                try {
                    Connection connection(std::move(*fd), {catalogue, journal, stop, captureNow});
                    connection.run();
                } catch (...) {
                }
                finished->store(true);
            })});
    }
}

Server::Server(Fixture fixture, std::uint16_t port, std::string host, ServerLimits limits)
    : impl_(std::make_unique<Impl>(std::move(fixture), port, std::move(host), limits)) {}

Server::~Server() = default;

std::uint16_t Server::port() const {
    return impl_->listener.port();
}

std::string Server::host() const {
    return impl_->host;
}

std::string Server::dataSource() const {
    return impl_->host + "," + std::to_string(port());
}

void Server::setFaults(const Faults& faults) {
    impl_->catalogue.setFaults(faults);
}

Faults Server::faults() const {
    return impl_->catalogue.faults();
}

Journal Server::journal() const {
    return impl_->journal.snapshot();
}

void Server::clearJournal() {
    impl_->journal.clear();
}

JournalNews Server::journalSince(std::uint64_t cursor, std::chrono::milliseconds wait) const {
    return impl_->journal.since(cursor, wait);
}

std::optional<std::vector<std::vector<std::optional<std::string>>>>
Server::tableRows(const std::string& db, const std::string& table) const {
    const auto found = impl_->catalogue.table(db, table);
    if (!found)
        return std::nullopt;
    return found->rows;
}

std::optional<Database> Server::database(const std::string& name) const {
    return impl_->catalogue.database(name);
}

void Server::captureTo(const std::string& pcapPath) {
    auto writer = std::make_shared<PcapWriter>(pcapPath);
    std::lock_guard lock(impl_->mutex);
    impl_->capture = std::move(writer);
}

} // namespace sqlstandin
