// The set-function accumulators of an aggregate scan: AVG, COUNT, MAX, MIN
// and SUM over the records a SELECT selects.
//
// Before the scan every select item's expression is initialised; for every
// selected combination of records it is accumulated; the row then reads
// each set function's value. Operators and parentheses are walked, so that
// MAX(a) + MIN(b) keeps both accumulators.
//
// Blank values (a blank field, a choice number the field does not have)
// are NULL and skipped by all but COUNT(*):
//
// | Function      | Accumulator                         | Value                        |
// |---------------|-------------------------------------|------------------------------|
// | COUNT(*)      | records, 32-bit, in the result      | SQL_INTEGER, 0 over no rows  |
// |               | descriptor's value                  |                              |
// | COUNT(column) | non-blank values, 32-bit, in the    | SQL_INTEGER, 0 over none     |
// |               | result descriptor's value           |                              |
// | SUM           | double sum in the result value      | SQL_DOUBLE; NULL over no     |
// |               |                                     | non-blank value              |
// | AVG           | as SUM                              | SQL_DOUBLE, sum / non-blank  |
// |               |                                     | values; NULL over none       |
// | MIN, MAX      | the column's value buffer, in the   | the column's value (Value    |
// |               | field's encoding, by the engine's   | with `column`), described as |
// |               | comparison of the field (the        | the column is; NULL over no  |
// |               | collating table for text, as WHERE) | non-blank value              |
//
// Besides, every function but COUNT keeps the number of non-blank values
// (a double) and AVG's quotient in the result descriptor's work_value (16
// bytes, taken from the private heap by the first initialisation and freed
// with the tree).
//
// Failures: the work buffer not allocated S1001 at 33205; reading the field
// failed S1000 with the engine's code at 33201 (SUM, AVG), 33202 (MAX),
// 33203 (MIN), 33204 (COUNT).
#pragma once

#include "exec/value.h"

// Resets the accumulators of every set function in the expression. 0, or
// -1 with the error posted on the statement of the expression's result.
int ODBC_SQL_aggregate_initialise(EXPR* expression) noexcept;

// Adds the current records to the accumulators of every set function in
// the expression. 0 or -1 after posting.
int ODBC_SQL_aggregate_accumulate(STMT* stmt, EXPR* expression) noexcept;

// The value of the set function `expression` (kind 'F') from its
// accumulators. 0; -1 with 07006 at 33121 for an expression that is not a
// set function.
int ODBC_SQL_set_function_value(STMT* stmt, EXPR* expression, Value& value) noexcept;
