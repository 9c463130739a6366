#include "JournalEcho.h"

#include <string>

namespace {

void printIndented(std::ostream& out, const std::string& text) {
    for (char c : text) {
        if (c == '\r')
            continue;
        out << c;
        if (c == '\n')
            out << "    ";
    }
}

} // namespace

void JournalEcho::printNew(const sqlstandin::Journal& journal, std::ostream& out) {
    using sqlstandin::RequestKind;
    if (seen_.size() < journal.connections.size())
        seen_.resize(journal.connections.size());
    for (std::size_t i = 0; i < journal.connections.size(); ++i) {
        const auto& connection = journal.connections[i];
        Seen& seen = seen_[i];
        const std::string tag = "[" + std::to_string(connection.id) + "] ";
        if (connection.login && !seen.login) {
            const auto& login = *connection.login;
            out << tag << "login " << (login.integratedSecurity ? "(integrated)" : "'" + login.userName + "'")
                << " to '" << login.database << "': " << (login.accepted ? "accepted" : "refused") << "\n";
            seen.login = true;
        }
        for (; seen.requests < connection.requests.size(); ++seen.requests) {
            const auto& request = connection.requests[seen.requests];
            switch (request.kind) {
            case RequestKind::Batch:
                out << tag << "batch: ";
                printIndented(out, request.text);
                out << "\n";
                break;
            case RequestKind::Attention:
                out << tag << "attention (the client cancelled)\n";
                break;
            case RequestKind::Rpc:
                out << tag << "procedure call: " << request.text << "\n";
                break;
            case RequestKind::TransactionManager:
                out << tag << "transaction request (refused)\n";
                break;
            }
        }
        if (connection.closed && !seen.closed) {
            out << tag << "closed\n";
            seen.closed = true;
        }
    }
    out.flush();
}
