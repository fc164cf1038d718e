// Whether the current records of the statement's forms satisfy a
// predicate, a condition and the WHERE clause.
//
// Truth has three values: a predicate over a NULL (a blank field, an
// invalid choice number, a parameter bound with SQL_NULL_DATA, arithmetic
// over a NULL) is unknown, NOT of unknown is unknown, and AND and OR
// combine as SQL has it (false AND unknown is false, true OR unknown is
// true). A record is selected only when the clause is true. A blank field
// and a NULL parameter never compare equal; no NULL is ever converted.
//
// | Kind        | Evaluation                                                |
// |-------------|-----------------------------------------------------------|
// | comparison  | column with column: the engine's comparison of the two   |
// |             | fields when they have one type and size; two text fields  |
// |             | of different sizes through the collating table, the       |
// |             | shorter NUL-padded; else the values read from the         |
// |             | records. Column with a value: numbers                     |
// |             | compare as numbers (an integer field with 39.5 compares   |
// |             | 39 < 39.5; float fields with their display tolerance),    |
// |             | and so does a text against a number field: the number it  |
// |             | spells ('39.5', ' 7 '; one that spells none is 22005);    |
// |             | any other value is converted into the field's encoding    |
// |             | and compared by the engine (a text longer than the field  |
// |             | compares by its first field-size characters, and is the   |
// |             | greater when those are equal). Anything else, arithmetic  |
// |             | included: both sides evaluated (exec/evaluate_expression) |
// |             | and compared as values (exec/value_compare.h); values     |
// |             | that do not compare make the comparison false.            |
// | BETWEEN     | low <= c AND c <= high, each a comparison as above;       |
// |             | NOT BETWEEN its negation                                  |
// | IN          | true at the first equal value, unknown when none is equal |
// |             | and a value or the column is NULL; NOT IN its negation    |
// | LIKE        | the field's text (text fields as stored, other fields as  |
// |             | their text, exec/field_text.h) against the literal or the |
// |             | parameter's pattern in the DataEase code page             |
// |             | (exec/like_pattern.h, exec/search_pattern.h); a blank     |
// |             | field or a NULL pattern is unknown; a pattern holding a   |
// |             | character the code page lacks matches no text             |
// | NULL test   | the engine's blank test: blank or an invalid choice is    |
// |             | NULL; IS NULL and IS NOT NULL are never unknown           |
// | EXISTS, ANY | false (trace "ODBC_SQL_evaluate_quantified_predicate     |
// |             | (%p)\n" for the quantified predicate)                     |
//
// Comparison operators on r (left against right): "<" r < 0, ">" r > 0,
// "<=" r <= 0, ">=" r >= 0, "=" r = 0, "<>" r != 0.
//
// Failures: the engine's blank test or field reading failed S1000 with its
// code at 33131; a text against a number field that spells no number 22005
// at 33132; a LIKE pattern that is not text 07006 at 33141, or cannot
// be put into the DataEase code page S1000 at 33142; an unknown predicate
// or condition kind 07006 at 33151; the codes of evaluation and conversion.
#pragma once

#include "sql/sql.h"

enum Truth : int { kTruthFalse = 0, kTruthTrue = 1, kTruthUnknown = 2 };

// kTruthTrue, kTruthFalse or kTruthUnknown; -1 after posting.
int ODBC_SQL_predicate_truth(STMT* stmt, PRED* predicate) noexcept;
// The truth of a WHERE tree node: `kind` 'P' for a PRED, '&', '|' or '!'
// for a COND. As ODBC_SQL_predicate_truth.
int ODBC_SQL_condition_truth(STMT* stmt, char kind, void* node) noexcept;

// 1 true, 0 false or unknown, -1 after posting.
int ODBC_SQL_evaluate_predicate(STMT* stmt, PRED* predicate) noexcept;
int ODBC_SQL_evaluate_condition(STMT* stmt, COND* condition) noexcept;

// 1 when the current records satisfy the statement's WHERE clause (always
// without one), 0 when they do not (false or unknown), -1 after posting.
int ODBC_SQL_evaluate_where(STMT* stmt) noexcept;
