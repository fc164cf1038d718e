// Evaluating a value expression on the current records of the statement's
// forms (each opened under its FROM entry's correlation name).
//
// | Kind              | Value                                             |
// |-------------------|---------------------------------------------------|
// | 'C' column        | the field of the current record, read into the    |
// |                   | column's value (Value with `column`); a blank     |
// |                   | field or invalid choice is NULL                   |
// | 'F' set function  | its accumulated value (exec/aggregates.h)         |
// | '?' parameter     | the bound value (exec/parameter_value.h)          |
// | '\'' string       | CHAR, the NUL-terminated literal                  |
// | -6, 5, 4, 8       | the literal number of that type                   |
// | 9, 10, 11         | the literal DATE, TIME, TIMESTAMP structure       |
// | '(' parentheses   | the inner expression                              |
//
// With an operator, the operand and the right-hand expression are both
// evaluated and read as numbers (a column of any field type through its
// conversion to SQL_C_DOUBLE, a text by the number it begins with), then
// combined in double precision. The parser has already grouped the
// operators (to the left, * and / before + and -), so `a - b - c` is
// (a - b) - c. An operand that is NULL makes the result NULL, and so does a
// division by zero; nothing else does: a result that would look like a
// blank double (-0.0, from 0 * -1) is 0. The result is SQL_DOUBLE in the
// expression's result descriptor's value buffer, or SQL_INTEGER there when
// the descriptor is an integer's (arithmetic over counts and integer
// literals, sql/resolve.h).
//
// Failures: an expression of unknown kind 07006 at 33121; an engine
// failure reading a field S1000 with its code at 33122; an operand that is
// not a number 22005 at 33123; an integer result beyond 32 bits 22003 at
// 33124; the conversions' own codes.
#pragma once

#include "exec/value.h"

// 0 with `value` set, or -1 after posting to the statement's error slot.
// A parameter marker or literal (`operand` as the tree holds it); any other
// kind is 07006 at `unknown_location`.
int ODBC_SQL_literal_value(STMT* stmt, SqlKind kind, void* operand, Value& value,
                           std::uint32_t unknown_location) noexcept;

// 0 with `value` set, or -1 after posting to the statement's error slot.
int ODBC_SQL_evaluate_expression(STMT* stmt, EXPR* expression, Value& value) noexcept;

// Reads the column's field of the current record into its value buffer:
// 0 a value, 1 NULL (blank, invalid choice, a field the user may not
// view), -1 after posting S1000 at 33122 with the engine's code.
int ODBC_SQL_read_column(STMT* stmt, COL* col) noexcept;
