#pragma once

#include <cstddef>
#include <string>
#include <vector>
#include <optional>
#include <chrono>

namespace odbc {

class Connection;

// A read-only query whose whole result is fetched to the client on open.
class Query {
public:
    explicit Query(Connection& connection);

    void close() noexcept;
    bool active() const noexcept { return active_; }

    // The statement text, one entry per line; sent joined by CR LF.
    void clearSql() { sql_.clear(); }
    void addSql(const std::string& line) { sql_.push_back(line); }
    std::string sqlText() const;

    // Runs the statement on the connection and fetches every row of its
    // first result set; the first row becomes current. Throws Error.
    void open();

    std::size_t recordCount() const noexcept { return rows_.size(); }
    bool eof() const noexcept { return current_ >= rows_.size(); }
    void next() noexcept;
    // The current row's value of the column as text (NULL reads as empty).
    // Throws Error for a column the result lacks or when there is no row.
    std::string fieldAsString(const std::string& column) const;

    std::chrono::seconds commandTimeout{30};

private:
    Connection& connection_;
    std::vector<std::string> sql_;
    std::vector<std::string> columns_;
    std::vector<std::vector<std::optional<std::string>>> rows_;
    std::size_t current_ = 0;
    bool active_ = false;
};

} // namespace odbc
