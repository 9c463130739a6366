#include "Command.h"

#include "Connection.h"
#include "Error.h"
#include "detail/Statement.h"

namespace odbc {

void Command::execute() {
    auto statement = connection_.statement(commandTimeout);
    std::vector<Diagnostic> failures;
    try {
        statement->execute(text_);
    } catch (const Error& error) {
        failures = error.records();
        if (error.isTimeout() || error.isCancelled())
            throw;
    }
    // Later statements of the batch may fail too: read on to the end so
    // that every failure is reported and the connection is left clean.
    try {
        statement->drain();
    } catch (const Error& error) {
        failures.insert(failures.end(), error.records().begin(), error.records().end());
    }
    if (!failures.empty())
        throw Error(std::move(failures));
}

} // namespace odbc
