// Literals: parameter markers, character strings, date/time escape clauses
// and numbers.
//
// Each operation takes the statement and a position in its NUL-terminated
// text and returns the characters consumed (leading white space included),
// or -1 after posting to the statement's error slot; the value is a new heap
// block returned through the out pointer, which stays null on failure.
//
// Kinds and stored values (sql/sql.h):
//   ?                    '?'  parameter name "?%03d" of the parameter number
//   '...'                '\'' text, doubled quotes reduced to one
//   integer below 100    -6   std::int8_t     (TINYINT; absolute value)
//   integer below 10000   5   std::int16_t    (SMALLINT)
//   integer below 10^9    4   std::int32_t    (INTEGER)
//   other, or a fraction  8   double          (DOUBLE)
//   {d 'yyyy-mm-dd'}      9   DATE_STRUCT
//   {t 'hh:mm:ss'}       10   TIME_STRUCT
//   {ts 'yyyy-mm-dd hh:mm:ss[.ffff]'}  11  TIMESTAMP_STRUCT
#pragma once

#include <cstdint>

#include "sql/sql.h"

// Numbers markers in text order across the statement (?001, ?002, ...):
// increments the statement's parameter_count.
int ODBC_SQL_parameter_marker(STMT* stmt, const char* text, char** name);

int ODBC_SQL_string_literal(STMT* stmt, const char* text, char** value);

// `{d ...}`, `{t ...}` or `{ts ...}`: the keyword is case-sensitive; the
// literal must have exactly the shape above (22008 otherwise; ranges are not
// checked), and only white space may stand between it and the closing '}'.
int ODBC_SQL_escape_clause(STMT* stmt, const char* text, SqlKind* kind, void** value);

// The token up to the next token delimiter: an optional sign, up to 14
// integer digits, optionally a period and up to 14 fraction digits, at least
// one digit in all. An exponent (E or e, an optional sign and up to three
// digits) makes it an approximate literal, a DOUBLE; one outside the doubles
// (1E400) is 22003.
int ODBC_SQL_numeric_literal(STMT* stmt, const char* text, SqlKind* kind, void** value);

// Where a literal list (IN list, INSERT values) posts its failures.
struct LiteralListLocations {
  std::uint32_t user;        // the keyword USER: IM001
  std::uint32_t other;       // anything that is not a literal: 37000
  std::uint32_t allocation;  // the VALUE element: S1001
};

// A comma-separated list of parameter markers, strings, numbers and escape
// clauses, and the keyword NULL (kind 'N', no value) when `null_allowed`.
// Stops after the last element (before a closing parenthesis).
int ODBC_SQL_literal_list(STMT* stmt, const char* text, bool null_allowed,
                          const LiteralListLocations& locations, VALUE** first);
