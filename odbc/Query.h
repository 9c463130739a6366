#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace odbc {

class Connection;
namespace detail {
class Statement;
}

// A read-only query. Rows come from the server as the caller moves through
// them, one held at a time, so reading a long result keeps no copy of it;
// recordCount() is the exception: it reads the rest of the result in to
// count it. Once the last result of the batch has been read, the query
// lets go of the connection by itself.
class Query {
public:
    explicit Query(Connection& connection);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Releases the rows and the connection. Never throws.
    void close() noexcept;
    bool active() const noexcept { return active_; }

    // The statement text, one entry per line; sent joined by CR LF.
    void clearSql() { sql_.clear(); }
    void addSql(const std::string& line) { sql_.push_back(line); }
    std::string sqlText() const;

    // Runs the statement on the connection; the first row of its first
    // result set becomes current. Throws Error.
    void open();

    // Moves to the next row. Throws Error when the server fails on the way
    // (a broken connection, a time-out, an error after the rows).
    void next();
    bool eof() const noexcept { return eof_; }

    // The number of rows of the current result set. Reads the rest of it
    // into memory, once. Throws like next().
    std::size_t recordCount();

    // The current row's value of the column as text (NULL reads as empty).
    // Throws Error for a column the result lacks or when there is no row.
    std::string fieldAsString(const std::string& column) const;
    bool fieldIsNull(const std::string& column) const;

    // Moves to the next result set of the batch (several SELECTs sent as one
    // text); false when there is none. Throws Error when a later statement
    // of the batch failed.
    bool nextRecordset();

    std::chrono::seconds commandTimeout{30};

private:
    using Row = std::vector<std::optional<std::string>>;

    const std::optional<std::string>& cell(const std::string& column) const;
    // Reads one row from the server into current_; at the end of the result
    // looks for the batch's next result.
    void fetchRow();
    // At the end of a result: moves on to the next result set, or lets go of
    // the statement when the batch is over.
    void endOfResult();
    bool moveToResultWithColumns();

    Connection& connection_;
    std::vector<std::string> sql_;
    std::unique_ptr<detail::Statement> statement_;
    bool pendingResult_ = false; // the statement stands at a result not yet read
    std::vector<std::string> columns_;
    Row current_;
    // Rows read in by recordCount(), the current one first.
    std::vector<Row> buffered_;
    std::size_t bufferedAt_ = 0;
    bool buffering_ = false;
    std::size_t passed_ = 0; // rows moved past before buffering
    bool eof_ = true;
    bool active_ = false;
};

} // namespace odbc
