// Value expressions and set-function references.
//
// A value expression is a primary — parameter marker, string, escape clause,
// parenthesised expression, number, set function (AVG, COUNT, MAX, MIN, SUM)
// or column reference — optionally followed by arithmetic. * and / bind
// tighter than + and -, and operators of one level group to the left:
// `a * b + c` is (a * b) + c and `a - b - c` is (a - b) - c. The EXPR node
// holds one primary, an operator and the right operand, so a left operand
// that carries an operator itself becomes a primary of kind '(' around it.
// Operators must stand between white space (`a-5` is one name).
//
// Each operation takes the statement and a position in its NUL-terminated
// text and returns the characters consumed (leading white space included),
// or -1 after posting to the statement's error slot; the out pointer stays
// null on failure and everything built is given back.
#pragma once

#include "sql/sql.h"

// A new EXPR with its result descriptor: for COUNT(*) (`function` '*')
// INTEGER (precision 10, data type 'L', field size 8, display size 9), for
// every other expression DOUBLE (precision 15, scale 2, data type 'D', field
// size 8, display size 9, 6 significant digits); both nullable, field type
// 3, number type 2, with an 8-byte zero value buffer. S1001 at 32272 (EXPR),
// 32273 (descriptor) or 32274 (buffer); null then.
EXPR* ODBC_SQL_new_expression(STMT* stmt, SqlKind kind, char function);

int ODBC_SQL_value_expression(STMT* stmt, const char* text, EXPR** expression);

// `text` is at the function name. Marks the statement as an aggregate
// statement (result_kind 19) and reads `( argument )`: for COUNT either `*`
// (function code '*', a COL named "*") or a column reference, for the others
// a column reference. *function is the upper-cased second letter of the name
// ('V' AVG, 'O' COUNT, 'A' MAX, 'I' MIN, 'U' SUM) or '*'. The argument COL
// gets SQL type INTEGER, precision 10, scale 0, nullable.
int ODBC_SQL_set_function_reference(STMT* stmt, const char* text, COL** argument, char* function);
