// Reading evaluated values (exec/value.h) as numbers, texts and dates, and
// comparing two of them when neither is a field compared in its own
// encoding (the predicates do that with the engine's comparisons).
//
// Families: numbers (the integer and floating codes, and columns of number
// and choice fields), texts (CHAR, WCHAR, columns of text fields), dates
// (DATE, date columns), times (TIME, time columns) and timestamps.
// Values of different families do not compare; a text never reads as a
// number here ('1' = 1 is false), but arithmetic reads a number from text.
#pragma once

#include <cstddef>

#include "exec/field_number.h"
#include "exec/value.h"

enum class ValueFamily { kNumber, kText, kDate, kTime, kTimestamp, kOther };

ValueFamily ODBC_SQL_value_family(const Value& value) noexcept;

// How reading a number went.
enum class NumberRead { kNumber, kNull, kNotNumber };

// The number of a value: of a number type, of a number or choice column,
// and, when `from_text`, of text that begins with a number (CHAR, WCHAR,
// text columns). Reads nothing past the value's length.
NumberRead ODBC_SQL_value_number(const Value& value, bool from_text, FieldNumber& number) noexcept;

// The comparison of two numbers: exact for two integers, else the double
// comparison of DataEase (equal within 1e-15). -1, 0 or 1.
int ODBC_SQL_compare_numbers(const FieldNumber& a, const FieldNumber& b) noexcept;

// Compares two values that are not NULL. 1 with `r` negative, zero or
// positive for a before, equal to or after b; 0 when they do not compare
// (different families, or values of a family without order). Texts compare
// byte by byte as unsigned values (a WCHAR code unit against a byte by its
// number); dates, times and timestamps by their parts.
int ODBC_SQL_compare_values(const Value& a, const Value& b, int& r) noexcept;
