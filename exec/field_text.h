// A column's value as the text an application reads with SQL_C_CHAR,
// before character-set translation and pieces:
//
//   date (type 4)                YYYY-MM-DD, whatever the field's layout
//   types 2, 5, 6 with a mask    each digit of the mask takes the next
//                                stored character (the text ends where the
//                                value does), every other character is
//                                copied: mask 00:00:00 and 123456 give
//                                12:34:56
//   choice (type 8)              the name of the stored choice
//   'B', 'S', 'I', 'L', 'U'      the decimal number
//   'C', 'M'                     the stored characters up to the first NUL
//   'F', 'D'                     the display rule of ODBC_SQL_number_text
//
// The mask and the choice name come from the engine's metadata of the
// column's form (the form's table name for the mask, its correlation name
// for the choice), so those two kinds need the forms of the statement.
#pragma once

#include <cstddef>

#include "exec/number_text.h"
#include "sql/sql.h"

// Room the text needs: a number's longest display text (texts and masks
// are at most 255 characters).
inline constexpr std::size_t kFieldTextSize = kNumberTextSize;

// Builds the text into `out` (kFieldTextSize bytes, no terminator) and sets
// `length`. 0; 1 when the value reads as NULL (a choice without a name);
// -1 with S1000 posted on `stmt` at 45201 (the engine's code as native error) when
// the mask cannot be had, or 07006 at 45202 for a data type without a text.
int ODBC_SQL_field_text(STMT* stmt, const COL* col, char* out, std::size_t& length) noexcept;
