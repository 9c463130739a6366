#include "Query.h"

#include "Connection.h"
#include "Error.h"
#include "Statement.h"

#include <algorithm>
#include <cctype>

namespace odbc {
namespace {

bool sameColumnName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

} // namespace

Query::Query(Connection& connection) : connection_(connection) {}

void Query::close() noexcept {
    active_ = false;
    columns_.clear();
    rows_.clear();
    current_ = 0;
}

std::string Query::sqlText() const {
    std::string text;
    for (std::size_t i = 0; i < sql_.size(); ++i) {
        if (i)
            text += "\r\n";
        text += sql_[i];
    }
    return text;
}

void Query::open() {
    close();
    Statement statement(connection_.nativeHandle(), commandTimeout);
    statement.execute(sqlText());
    // The first result that has columns is the one to read.
    std::vector<std::string> columns = statement.columns();
    while (columns.empty()) {
        if (!statement.nextResult()) {
            statement.drain(); // a lost connection says so itself
            throw Error("The statement returned no result set.");
        }
        columns = statement.columns();
    }
    std::vector<std::vector<std::optional<std::string>>> rows;
    while (auto row = statement.fetch(columns.size()))
        rows.push_back(std::move(*row));
    statement.drain();
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    active_ = true;
}

void Query::next() noexcept {
    if (current_ < rows_.size())
        ++current_;
}

std::string Query::fieldAsString(const std::string& column) const {
    const auto found = std::find_if(columns_.begin(), columns_.end(),
                                    [&](const std::string& c) { return sameColumnName(c, column); });
    if (found == columns_.end())
        throw Error("Field '" + column + "' not found.");
    if (eof())
        throw Error("There is no current row.");
    const auto& value = rows_[current_][static_cast<std::size_t>(found - columns_.begin())];
    return value.value_or(std::string());
}

} // namespace odbc
