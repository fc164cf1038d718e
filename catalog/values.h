// The values of catalog rows, put into the result columns' value buffers
// in the engine's encodings (text NUL-padded to the column's size, small
// integers as 2-byte and integers as 4-byte little-endian numbers), from
// where the value conversion delivers them like field values.
#pragma once

#include <cstdint>

#include "odbc/handles.h"
#include "sql/sql.h"

namespace catalog {

// Result column `icol` (1-based) of the statement; null past the end.
COL* result_column(const STMT* stmt, int icol) noexcept;

// Text into a character column, cut at the column's size.
void put_text(COL* column, const char* text) noexcept;

// A number into a SMALLINT or INTEGER column.
void put_integer(COL* column, std::int32_t value) noexcept;

// The outcome of one value: a value in the buffer, a NULL, or an error
// already posted.
enum class Value { kValue, kNull, kError };

// Post S1000 with the engine's code at `location`: as a value's outcome,
// and as the -1 of a fetch or preparation.
Value engine_failure(STMT* stmt, std::uint32_t location, std::int32_t code) noexcept;
int engine_error(STMT* stmt, std::uint32_t location, std::int32_t code) noexcept;

}  // namespace catalog
