#include "JournalEcho.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "text/AsciiCase.h"
#include "text/Utf.h"

namespace {

using sqlstandin::JournalEntry;
using sqlstandin::RequestKind;

void printIndented(std::ostream& out, std::string_view text) {
    for (const char c : text) {
        if (c == '\r')
            continue;
        out << c;
        if (c == '\n')
            out << "    ";
    }
}

bool mentionsPassword(std::string_view sql) {
    constexpr std::string_view word = "password";
    return std::search(sql.begin(), sql.end(), word.begin(), word.end(),
                       [](char a, char b) { return text::asciiLower(a) == b; }) != sql.end();
}

void printBatch(std::ostream& out, const std::string& tag, std::string_view sql) {
    if (mentionsPassword(sql)) {
        out << tag << "batch (not shown: it mentions a password)\n";
        return;
    }
    out << tag << "batch: ";
    const auto shown = text::utf8PrefixOfUtf16Length(sql, JournalEcho::kShownBatchChars);
    printIndented(out, shown);
    if (shown.size() < sql.size()) {
        out << "\n    ... (" << text::utf16Length(sql.substr(shown.size()))
            << " more characters not shown)";
    }
    out << "\n";
}

// The statement a fault rule hit, cut and hidden as batches are.
void printFault(std::ostream& out, const std::string& tag, const JournalEntry& entry) {
    out << tag << "fault: " << entry.fault;
    if (!entry.statement.empty()) {
        const std::string_view sql = entry.statement;
        if (mentionsPassword(sql)) {
            out << " on a statement (not shown: it mentions a password)";
        } else {
            const auto shown = text::utf8PrefixOfUtf16Length(sql, JournalEcho::kShownBatchChars);
            out << " on \"";
            printIndented(out, shown);
            out << (shown.size() < sql.size() ? "...\"" : "\"");
        }
    }
    out << "\n";
}

void printEntry(std::ostream& out, const JournalEntry& entry) {
    const std::string tag = "[" + std::to_string(entry.connection) + "] ";
    switch (entry.kind) {
    case JournalEntry::Kind::Opened:
        break; // its login says more
    case JournalEntry::Kind::LoggedIn: {
        const auto& login = *entry.login;
        out << tag << "login "
            << (login.integratedSecurity ? "(integrated)" : "'" + login.userName + "'") << " to '"
            << login.database << "': " << (login.accepted ? "accepted" : "refused") << "\n";
        break;
    }
    case JournalEntry::Kind::Request: {
        const auto& request = *entry.request;
        switch (request.kind) {
        case RequestKind::Batch:
            printBatch(out, tag, request.text);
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
        break;
    }
    case JournalEntry::Kind::Closed:
        out << "connection " << entry.connection << " closed after " << entry.roundTrips
            << (entry.roundTrips == 1 ? " round trip\n" : " round trips\n");
        break;
    case JournalEntry::Kind::Fault:
        printFault(out, tag, entry);
        break;
    case JournalEntry::Kind::Refused:
        out << "a connection was turned away: the limit of " << entry.connectionLimit
            << " open connections (--max-connections) was reached\n";
        break;
    }
}

} // namespace

void JournalEcho::printNew(std::ostream& out, std::chrono::milliseconds wait) {
    const auto news = server_.journalSince(cursor_, wait);
    cursor_ = news.cursor;
    if (news.forgotten > 0) {
        out << "(" << news.forgotten
            << " journal entries were forgotten before they could be shown)\n";
    }
    for (const auto& entry : news.entries)
        printEntry(out, entry);
    out.flush();
}
