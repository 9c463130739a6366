#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Tokens.h"

namespace sqlstandin {

enum class SqlTokenKind {
    Word,       // keyword or plain identifier
    QuotedName, // [name] or "name"; value has the quoting undone
    String,     // 'text' or N'text'; value has '' undone
    Number,
    Variable, // @name or @@name
    Symbol,   // one character of punctuation or an operator
    End,
};

struct SqlToken {
    SqlTokenKind kind = SqlTokenKind::End;
    std::string value;
    int line = 1;
    // Where it stands in the batch, in bytes: [begin, end).
    std::size_t begin = 0;
    std::size_t end = 0;

    bool isWord(std::string_view keyword) const; // case-insensitive
    bool isSymbol(char c) const {
        return kind == SqlTokenKind::Symbol && value.size() == 1 && value[0] == c;
    }
};

// Splits a batch into tokens, dropping white space and comments. The result
// ends with an End token. A quote, bracket or comment left open gives the
// error message the server would send instead.
std::variant<std::vector<SqlToken>, ServerMessage> tokenize(std::string_view sql);

} // namespace sqlstandin
