// Numbers to and from text without the formatted I/O of the C library:
// std::from_chars and std::to_chars, on the caller's buffers, in the "C"
// locale whatever the process's locale is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exec/field_number.h"

// Reads a number from the front of `text` (`length` bytes, which need not be
// terminated) the way the formatted scanner reads one: leading white space
// is skipped, a sign may precede the digits, and reading stops at the first
// character that cannot continue the number. `integer` reads a decimal
// integer (held exactly when it fits 64 bits, else as a double); otherwise
// a decimal or exponent number, "inf" or "nan". False when no number begins
// there.
bool ODBC_SQL_read_text_number(const char* text, std::size_t length, bool integer,
                               FieldNumber& number) noexcept;

// Reads all of `text` (`length` bytes, which need not be terminated) as one
// number, blanks before and after it allowed: a sign, decimal digits with
// an optional fraction and an optional exponent (3003.7, -1.5E2), or "inf"
// or "nan" in any case. An integer that fits 64 bits is held exactly. A
// number beyond the doubles reads as an infinity, one too small as zero.
// False when the text holds anything else ("12abc", "-", "1 2") or nothing.
bool ODBC_SQL_read_whole_text_number(const char* text, std::size_t length, FieldNumber& number) noexcept;

// Writes the decimal text of `value` into `out` (room for `size` bytes) and
// returns its length; no terminator. 21 bytes always suffice.
std::size_t ODBC_SQL_integer_text(std::int64_t value, char* out, std::size_t size) noexcept;

// Room that ODBC_SQL_number_text needs: the integer digits of the largest
// double, a sign, the point and 255 decimals.
inline constexpr std::size_t kNumberTextSize = 320 + 256;

// The display text of a float ('F') or double ('D') field value for display
// size `display_size` and `significant_digits` s:
//   s equal to the display size  no decimals ("%.0f")
//   s 0                          display_size decimals, cut to display_size
//                                characters but never inside the integer
//                                part, then trailing zeros and a trailing
//                                point removed
//   otherwise                    display_size - 1 - s decimals (six when
//                                that is negative, as printf has it)
// Writes into `out` (kNumberTextSize bytes) and returns the length; no
// terminator. NaN and infinities read "nan", "inf", "-inf".
std::size_t ODBC_SQL_number_text(double value, int display_size, int significant_digits, char* out) noexcept;
