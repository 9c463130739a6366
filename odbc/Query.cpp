#include "Query.h"

#include "Connection.h"
#include "Error.h"
#include "detail/Statement.h"
#include "text/AsciiCase.h"

#include <algorithm>

namespace odbc {
namespace {

bool sameColumnName(const std::string& a, const std::string& b) {
    return text::asciiCaseEqual(a, b);
}

} // namespace

Query::Query(Connection& connection) : connection_(connection) {}
Query::~Query() = default;

void Query::close() noexcept {
    statement_.reset();
    pendingResult_ = false;
    active_ = false;
    columns_.clear();
    current_.clear();
    buffered_.clear();
    buffered_.shrink_to_fit();
    bufferedAt_ = 0;
    buffering_ = false;
    passed_ = 0;
    eof_ = true;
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
    statement_ = connection_.statement(commandTimeout);
    try {
        statement_->execute(sqlText());
        std::vector<std::string> columns = statement_->columns();
        if (columns.empty()) {
            // The first result that has columns is the one to read.
            if (!moveToResultWithColumns())
                throw Error("The statement returned no result set.");
            columns = statement_->columns();
        }
        columns_ = std::move(columns);
        active_ = true;
        fetchRow();
    } catch (...) {
        close();
        throw;
    }
}

void Query::fetchRow() {
    try {
        if (statement_->fetch(columns_.size(), current_)) {
            eof_ = false;
            return;
        }
        eof_ = true;
        endOfResult();
    } catch (...) {
        // A result that broke off cannot be read on.
        close();
        throw;
    }
}

void Query::endOfResult() {
    pendingResult_ = moveToResultWithColumns();
}

bool Query::moveToResultWithColumns() {
    std::vector<Diagnostic> failures;
    try {
        while (statement_->nextResult())
            if (!statement_->columns().empty())
                return true;
    } catch (const Error& error) {
        failures = error.records();
    }
    // The batch is over (or broke): read what is left for its failures and
    // let go of the connection.
    try {
        statement_->drain();
    } catch (const Error& error) {
        failures.insert(failures.end(), error.records().begin(), error.records().end());
    }
    statement_.reset();
    if (!failures.empty())
        throw Error(std::move(failures));
    return false;
}

void Query::next() {
    if (eof_)
        return;
    ++passed_;
    if (buffering_) {
        eof_ = ++bufferedAt_ >= buffered_.size();
        return;
    }
    fetchRow();
}

std::size_t Query::recordCount() {
    if (!buffering_) {
        buffering_ = true;
        buffered_.clear();
        bufferedAt_ = 0;
        if (!eof_) {
            buffered_.push_back(std::move(current_));
            try {
                Row row;
                while (statement_->fetch(columns_.size(), row))
                    buffered_.push_back(row);
                endOfResult();
            } catch (...) {
                close();
                throw;
            }
        }
        current_.clear();
    }
    return passed_ - bufferedAt_ + buffered_.size();
}

const std::optional<std::string>& Query::cell(const std::string& column) const {
    const auto found = std::find_if(columns_.begin(), columns_.end(),
                                    [&](const std::string& c) { return sameColumnName(c, column); });
    if (found == columns_.end())
        throw Error("Field '" + column + "' not found.");
    if (eof_)
        throw Error("There is no current row.");
    const Row& row = buffering_ ? buffered_[bufferedAt_] : current_;
    return row[static_cast<std::size_t>(found - columns_.begin())];
}

std::string Query::fieldAsString(const std::string& column) const {
    return cell(column).value_or(std::string());
}

bool Query::fieldIsNull(const std::string& column) const {
    return !cell(column).has_value();
}

bool Query::nextRecordset() {
    buffered_.clear();
    bufferedAt_ = 0;
    buffering_ = false;
    passed_ = 0;
    eof_ = true;
    columns_.clear();
    if (!statement_)
        return false;
    try {
        if (!pendingResult_ && !moveToResultWithColumns())
            return false;
        pendingResult_ = false;
        columns_ = statement_->columns();
    } catch (...) {
        close();
        throw;
    }
    fetchRow();
    return true;
}

} // namespace odbc
