#pragma once

#include <optional>
#include <string>
#include <variant>

#include "Tokens.h"

// Turning a value of one type into another, as CAST and SUM do, with the
// errors a server gives for what does not fit.
namespace sqlstandin::conversions {

using Value = std::optional<std::string>; // SQL NULL or the value's text (see ResultRow)

// Whole-number types: tinyint, smallint, int, bigint, bit, numeric.
bool isWhole(ColumnType type);
// Compares as a number: the whole-number types and real.
bool isNumeric(ColumnType type);
// SUM takes it: the numbers but bit.
bool isSummable(ColumnType type);
// What SUM of this type gives: int for tinyint, smallint and int; the type
// itself for bigint, real and numeric (then of precision 38).
ResultColumn sumColumn(ColumnType type);
std::string typeName(ColumnType type); // as the server names it in messages

// Whether CAST may turn a `from` into a `to`, a whole-number type, at all:
// not a uniqueidentifier (529).
std::optional<ServerMessage> refusedCast(ColumnType from, ColumnType to);

// `value` of type `from` as a `to`, a whole-number type: 245 for text that
// is no whole number, 248 for text too big, 8115 for a number too big. A
// real loses its fraction.
std::variant<Value, ServerMessage> convert(const Value& value, ColumnType from, ColumnType to);

// Adds up whole numbers or reals of type `type` (NULLs left out; NULL when
// there is nothing); 8115 when the total does not fit the sum's type.
class Sum {
public:
    explicit Sum(ColumnType type);
    // false once the total has overflowed; the error is then message().
    bool add(const Value& value);
    Value total() const;
    ServerMessage message() const;

private:
    ResultColumn column_;
    bool any_ = false;
    bool overflowed_ = false;
    long long whole_ = 0;
    double real_ = 0;
};

} // namespace sqlstandin::conversions
