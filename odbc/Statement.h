#pragma once

#include "Handles.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace odbc {

// One statement batch on a connection: sends the text, then walks its
// results. Shared by the query, the command and the connection's USE.
class Statement {
public:
    Statement(SQLHDBC connection, std::chrono::seconds timeout);

    // Sends the batch as one text. Throws Error when its first result fails.
    void execute(const std::string& text);

    // Column names of the current result, empty when it has none.
    std::vector<std::string> columns();

    // The next row of the current result, or nullopt at its end. NULL reads
    // as nullopt. Throws Error (a broken connection, a time-out...).
    std::optional<std::vector<std::optional<std::string>>> fetch(std::size_t columnCount);

    // Moves to the next result; false when there is none. Throws Error when
    // that result is a failure.
    bool nextResult();

    // Walks every remaining result, so an error in any later statement of the
    // batch is seen, then throws one Error carrying every failure met. Also
    // throws when the connection died on the way, which some drivers report
    // only as a warning, or as the plain end of the results.
    void drain();

private:
    // check(), keeping the warnings that came with a success.
    void call(SQLRETURN rc, const char* what);
    bool connectionDead() const;

    SQLHDBC connection_;
    StatementHandle handle_;
    std::vector<Diagnostic> warnings_;
};

} // namespace odbc
