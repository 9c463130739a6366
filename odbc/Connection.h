#pragma once

#include "Handles.h"

#include <chrono>
#include <memory>
#include <string>

namespace odbc {

// Writes a name as a bracket-delimited identifier, every ']' doubled.
std::string quoteIdentifier(const std::string& name);

// The one connection to a SQL Server. Takes an OLE DB style connection text
// ("Provider=SQLOLEDB.1;Data Source=...;...") and opens it through the best
// SQL Server ODBC driver installed. Every call is synchronous.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Replaces the connection text. Used while closed. A database made
    // current by setDefaultDatabase() belongs to the old text and is forgotten.
    void setConnectionString(const std::string& oledbText);
    const std::string& connectionString() const noexcept { return oledbText_; }

    // Opens with the current text; on any failure throws Error and stays
    // closed. A remembered default database is made current again right
    // after the login; a refusal throws too (the login itself stands, so the
    // connection is then open).
    void open();
    // Closes; does nothing when closed. Never throws.
    void close() noexcept;
    void setConnected(bool open);
    bool connected() const noexcept { return dbc_ != nullptr; }

    // Makes `name` the current database unless it already is. Remembered, and
    // applied at the next open while closed. Throws Error on a refusal.
    void setDefaultDatabase(const std::string& name);
    // The database the server says is current while open, else the
    // remembered one.
    std::string defaultDatabase() const;

    std::chrono::seconds connectionTimeout{15};
    std::chrono::seconds commandTimeout{30};

    // For the command and query objects bound to this connection.
    SQLHDBC nativeHandle() const;

private:
    void useDatabase(const std::string& name);
    std::string serverCurrentDatabase() const;

    std::string oledbText_;
    std::string rememberedDatabase_;
    std::unique_ptr<ConnectionHandle> dbc_;
};

} // namespace odbc
