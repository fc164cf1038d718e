// The numbers of DataEase number and choice fields in a column's `value`
// buffer, by the column's data type letter:
//
// | Letter | Bytes | Encoding                          |
// |--------|-------|-----------------------------------|
// | 'B'    | 1     | signed 8-bit                      |
// | 'S'    | 1     | signed 8-bit                      |
// | 'U'    | 1     | unsigned 8-bit (choice number)    |
// | 'I'    | 2     | signed 16-bit little-endian       |
// | 'L'    | 4     | signed 32-bit little-endian       |
// | 'F'    | 4     | IEEE 754 single, little-endian    |
// | 'D'    | 8     | IEEE 754 double, little-endian    |
#pragma once

#include <cstdint>

#include "sql/sql.h"

// A number read from a field or from an application's value: an integer
// (exact) or a floating-point value.
struct FieldNumber {
  bool integral;
  std::int64_t integer;  // when integral
  double real;           // when not integral (an unsigned 64-bit value above
                         // INT64_MAX is held here too)
};

inline double number_as_double(const FieldNumber& n) {
  return n.integral ? static_cast<double>(n.integer) : n.real;
}

// True for the letters of the table above.
bool ODBC_SQL_is_number_type(char data_type) noexcept;

// Reads the column's value; false when its letter is not a number letter or
// the buffer is shorter than the encoding.
bool ODBC_SQL_read_number(const COL* col, FieldNumber& number) noexcept;

// How a number fits an integer range.
enum class Fit { kFits, kOutOfRange };

// The number as an integer of [low, high]: floating-point values are cut
// toward zero first; NaN, infinities and values outside the range are
// kOutOfRange (and `out` is left alone).
Fit ODBC_SQL_integer_in_range(const FieldNumber& number, std::int64_t low, std::int64_t high,
                              std::int64_t& out) noexcept;

// A float or double whose most significant byte is 0x80 ends in 0x80 as a
// field's image, which is how a blank number field ends: -0.0, the cleared
// image itself, and negatives too close to zero for any display (below
// 2^-125 for floats, 2^-1007 for doubles). Such a number is zero, and is
// given back as +0.0, so that a number stored or computed never reads as
// NULL; any other number is given back as it is.
float ODBC_SQL_not_blank(float number) noexcept;
double ODBC_SQL_not_blank(double number) noexcept;

// Stores the number into the column's value by its letter. Integers must
// fit the field's width and floats the single range, else kOutOfRange and
// nothing is written; doubles take every number. The lowest integer of each
// width (-128, -32768, -2^31) is the field's cleared image, which reads as
// NULL, so it is out of range too; a float or double is stored as
// ODBC_SQL_not_blank gives it in the field's width (-0.0, and a negative
// that rounds to it, as 0.0). The letter must be a number letter and the
// buffer as long as its encoding (callers check).
Fit ODBC_SQL_write_number(COL* col, const FieldNumber& number) noexcept;
