#pragma once

// The program's own database layer (odbc/) pointed at a stand-in, for tests
// that connect, run a batch and read results or errors the way the program
// does. Only its public API is used: Connection, Command, Query, Error.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "odbc/Command.h"
#include "odbc/Connection.h"
#include "odbc/Error.h"
#include "odbc/Query.h"
#include "sqlstandin/Server.h"

namespace standin_test {

inline const std::string kSaPassword = "Standin#2026";
inline const std::string kClerkPassword = "Clerk#2026";

// The OLE DB style text the program keeps for a SQL Server login to the
// stand-in on 127.0.0.1,port.
std::string oledbText(std::uint16_t port, const std::string& user, const std::string& password,
                      const std::string& database = "master");

// An open connection. Throws odbc::Error.
std::unique_ptr<odbc::Connection> openConnection(std::uint16_t port, const std::string& user = "sa",
                                                 const std::string& password = kSaPassword,
                                                 const std::string& database = "master");
inline std::unique_ptr<odbc::Connection> openConnection(const sqlstandin::Server& server,
                                                        const std::string& user = "sa",
                                                        const std::string& password = kSaPassword,
                                                        const std::string& database = "master") {
    return openConnection(server.port(), user, password, database);
}

// Runs a batch through odbc::Command. Throws odbc::Error.
void execute(odbc::Connection& connection, const std::string& sql,
             std::chrono::seconds timeout = std::chrono::seconds(30));

// Every row of the first result set, as text, in the order of `columns`
// (NULL reads as empty). Throws odbc::Error.
std::vector<std::vector<std::string>>
queryRows(odbc::Connection& connection, const std::string& sql,
          const std::vector<std::string>& columns,
          std::chrono::seconds timeout = std::chrono::seconds(30));
// The one column of every row; an unnamed column is "".
std::vector<std::string> queryColumn(odbc::Connection& connection, const std::string& sql,
                                     const std::string& column = "");

// The error that `action` throws, nullopt when it throws none.
template <typename F> std::optional<odbc::Error> errorOf(F&& action) {
    try {
        action();
    } catch (const odbc::Error& e) {
        return e;
    }
    return std::nullopt;
}

// The server message numbers of the error's records, smallest first, without
// the driver's own (0). Sorted because the driver lists the messages of one
// reply in an order of its own, not as the server sent them.
std::vector<long> nativeErrors(const odbc::Error& error);
// The text of the first record with that number, in the server's own words.
std::string messageOf(const odbc::Error& error, long native);

} // namespace standin_test
