#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sqlstandin/Faults.h"

namespace sqlstandin {

// A cell is text or SQL NULL; every stored column is nvarchar.
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

struct Table {
    std::string name;
    std::vector<std::string> columns;
    std::vector<Row> rows;
};

struct Database {
    std::string name;
    std::vector<Table> tables;

    // Names compare as a case-insensitive server collation does (ASCII letters).
    Table* findTable(const std::string& tableName);
    const Table* findTable(const std::string& tableName) const;
};

struct Login {
    std::string name;
    std::string password;
    bool privileged = true; // false: may read, but not back up, shrink or truncate
    std::string defaultDatabase = "master";
};

struct ServerVersion {
    int major = 15;
    int minor = 0;
    int build = 2000;

    std::string text() const; // "9.0.5000"
};

// Thrown when a fixture cannot be read or does not follow the schema; the text
// says where.
class FixtureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Everything the stand-in serves: the version it reports, who may log in, the
// databases with their tables, and how it behaves. All members are plain data,
// so a test can load a file and then tweak it before starting a server.
struct Fixture {
    ServerVersion version;
    std::string serverName = "STANDIN";
    std::string collation = "SQL_Latin1_General_CP1_CI_AS";
    std::vector<Login> logins;
    std::vector<Database> databases;
    bool continueAfterError = false; // run the next statement after an error
    Faults faults;

    // Both throw FixtureError.
    static Fixture fromFile(const std::string& path);
    static Fixture fromJson(const std::string& text);

    Database* findDatabase(const std::string& name);
    const Database* findDatabase(const std::string& name) const;
    const Login* findLogin(const std::string& name) const;
};

// Case-insensitive for ASCII letters only, as a *_CI_* collation treats the
// names this server deals in; other characters must match exactly.
bool sameName(const std::string& a, const std::string& b);

} // namespace sqlstandin
