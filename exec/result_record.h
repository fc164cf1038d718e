// The result records of a SELECT and the key records of its ORDER BY.
//
// A result record holds, after its 5-byte header (4-byte little-endian
// sequence number, status byte: 0 a row, 255 a DISTINCT duplicate), each
// select item's slot at its `offset`, `length` bytes:
//   a column alone           the field value as the engine hands it out
//                            (its blank image for a blank field)
//   an expression with an    the 8-byte double; NULL (an operand NULL, a
//   operator                 division by zero) is the quiet NaN whose bits
//                            are kNullDouble, which no arithmetic yields
//   no column (a literal)    no slot: the value is the same on every row
// A sort record holds the result record's number (4 bytes) and each ORDER
// BY item's key at its key_offset: the field value; a date as YYYYMMDD; a
// text or numeric-string field mapped through the database's collating
// table up to its first NUL, NUL bytes after it (engine/compare.h).
#pragma once

#include <cstdint>

#include "sql/sql.h"

inline constexpr std::uint64_t kNullDouble = 0x7FF8'4E55'4C4C'0000ULL;

// The column an item's expression consists of (parentheses allowed), or
// null when it is anything else.
COL* ODBC_SQL_item_column(EXPR* expression) noexcept;

// Fills one item's slot of result_record from the current records. 0 or
// -1 after posting (S1000 at 35101 with the engine's code).
std::int32_t ODBC_SQL_fetch_select_column(STMT* stmt, SELITEM* item);
// Every item's slot. 0 or -1.
std::int32_t ODBC_SQL_fetch_select_columns(STMT* stmt);
// Fills sort_record's keys from the current records. 0 or -1 (S1000 at
// 35201).
std::int32_t ODBC_SQL_fetch_order_by_columns(STMT* stmt);
// The SELECT record action: the result record numbered row_total, and its
// sort record with an ORDER BY, appended to their files; row_count + 1. 0
// or -1 (S1000 at 35301 / 35302 with the file's error number).
std::int32_t ODBC_SQL_write_result(STMT* stmt);
