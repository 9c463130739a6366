#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace odbc {

// One diagnostic record as the driver or the server gave it.
struct Diagnostic {
    std::string sqlstate;   // five characters, e.g. "42S02"
    long nativeError = 0;   // the server's message number, e.g. 208
    std::string message;    // as the driver gave it, tags included, UTF-8

    bool operator==(const Diagnostic&) const = default;
};

// A message without the "[driver][SQL Server]" tags that ODBC drivers put in
// front of it: what the server (or driver) itself said.
std::string ownWords(const std::string& message);

// The one error type of the database layer. what() joins the messages of
// every record, one a line, in their own words, so whoever shows it shows
// what the server said.
class Error : public std::runtime_error {
public:
    explicit Error(std::vector<Diagnostic> records);
    explicit Error(const std::string& message, const std::string& sqlstate = "HY000");

    const std::vector<Diagnostic>& records() const noexcept { return records_; }
    const std::string& sqlstate() const noexcept; // of the first record
    long nativeError() const noexcept;            // of the first record
    bool hasNativeError(long number) const noexcept;
    bool isTimeout() const noexcept;              // HYT00 / HYT01
    bool isCancelled() const noexcept;            // HY008
    // The link to the server broke (08S01, 08003, 08007): nothing more can
    // be sent on this connection.
    bool isConnectionLost() const noexcept;

    // The statement never reached the server (a cancel was pending, or the
    // connection was closed): it surely did nothing there.
    static Error notSent(const std::string& message, const std::string& sqlstate);
    bool neverSent() const noexcept { return neverSent_; }

private:
    std::vector<Diagnostic> records_;
    bool neverSent_ = false;
};

} // namespace odbc
