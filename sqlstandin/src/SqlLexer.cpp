#include "SqlLexer.h"

#include <optional>

#include "Messages.h"
#include "sqlstandin/Fixture.h"

namespace sqlstandin {

namespace {

bool isSpace(unsigned char c) {
    return c <= 32;
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
// Letters of any script may form plain identifiers; non-ASCII bytes are
// taken as letters so that names in Chinese need no brackets.
bool isIdentifierStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#' || c >= 0x80;
}
bool isIdentifierPart(unsigned char c) {
    return isIdentifierStart(c) || isDigit(c) || c == '@' || c == '$';
}

class Lexer {
public:
    explicit Lexer(std::string_view sql) : sql_(sql) {}

    std::variant<std::vector<SqlToken>, ServerMessage> run() {
        std::vector<SqlToken> tokens;
        while (true) {
            if (auto problem = skipSpaceAndComments())
                return *problem;
            if (pos_ >= sql_.size())
                break;
            const std::size_t begin = pos_;
            auto token = next();
            if (auto* message = std::get_if<ServerMessage>(&token))
                return *message;
            auto& taken = std::get<SqlToken>(token);
            taken.begin = begin;
            taken.end = pos_;
            tokens.push_back(std::move(taken));
        }
        tokens.push_back(SqlToken{SqlTokenKind::End, "", line_, pos_, pos_});
        return tokens;
    }

private:
    unsigned char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < sql_.size() ? static_cast<unsigned char>(sql_[pos_ + ahead]) : 0;
    }

    void advance() {
        if (sql_[pos_] == '\n')
            ++line_;
        ++pos_;
    }

    ServerMessage at(ServerMessage message, int line) const {
        message.line = line;
        return message;
    }

    std::optional<ServerMessage> skipSpaceAndComments() {
        while (pos_ < sql_.size()) {
            if (isSpace(peek())) {
                advance();
            } else if (peek() == '-' && peek(1) == '-') {
                while (pos_ < sql_.size() && peek() != '\n')
                    advance();
            } else if (peek() == '/' && peek(1) == '*') {
                // Block comments nest in T-SQL.
                const int startLine = line_;
                int depth = 0;
                do {
                    if (peek() == '/' && peek(1) == '*') {
                        ++depth;
                        advance();
                        advance();
                    } else if (peek() == '*' && peek(1) == '/') {
                        --depth;
                        advance();
                        advance();
                    } else {
                        advance();
                    }
                } while (depth > 0 && pos_ < sql_.size());
                if (depth > 0)
                    return at(messages::missingEndComment(), startLine);
            } else {
                break;
            }
        }
        return std::nullopt;
    }

    // Reads up to the closing character; a doubled closer stands for itself.
    std::optional<std::string> quoted(char closer) {
        std::string value;
        advance(); // opener
        while (pos_ < sql_.size()) {
            const char c = sql_[pos_];
            if (c == closer) {
                if (peek(1) == static_cast<unsigned char>(closer)) {
                    value += closer;
                    advance();
                    advance();
                    continue;
                }
                advance();
                return value;
            }
            value += c;
            advance();
        }
        return std::nullopt;
    }

    std::variant<SqlToken, ServerMessage> next() {
        const int line = line_;
        const unsigned char c = peek();
        const std::size_t start = pos_;
        if (c == '[' || c == '"' || c == '\'' || ((c == 'N' || c == 'n') && peek(1) == '\'')) {
            if (c == 'N' || c == 'n')
                advance();
            const std::size_t contentStart = pos_ + 1;
            const char closer = c == '[' ? ']' : (c == '"' ? '"' : '\'');
            auto value = quoted(closer);
            if (!value)
                return at(messages::unclosedQuotation(std::string(sql_.substr(contentStart))),
                          line);
            const auto kind =
                (c == '[' || c == '"') ? SqlTokenKind::QuotedName : SqlTokenKind::String;
            return SqlToken{kind, std::move(*value), line};
        }
        if (isDigit(c) || (c == '.' && isDigit(peek(1)))) {
            while (isDigit(peek()) || peek() == '.')
                advance();
            return SqlToken{SqlTokenKind::Number, std::string(sql_.substr(start, pos_ - start)),
                            line};
        }
        if (c == '@') {
            advance();
            while (pos_ < sql_.size() && isIdentifierPart(peek()))
                advance();
            return SqlToken{SqlTokenKind::Variable, std::string(sql_.substr(start, pos_ - start)),
                            line};
        }
        if (isIdentifierStart(c)) {
            while (pos_ < sql_.size() && isIdentifierPart(peek()))
                advance();
            return SqlToken{SqlTokenKind::Word, std::string(sql_.substr(start, pos_ - start)),
                            line};
        }
        advance();
        return SqlToken{SqlTokenKind::Symbol, std::string(1, static_cast<char>(c)), line};
    }

    std::string_view sql_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

} // namespace

bool SqlToken::isWord(std::string_view keyword) const {
    return kind == SqlTokenKind::Word && sameName(value, std::string(keyword));
}

std::variant<std::vector<SqlToken>, ServerMessage> tokenize(std::string_view sql) {
    return Lexer(sql).run();
}

} // namespace sqlstandin
