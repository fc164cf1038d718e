// Identifiers and column references.
//
// A name part is a quoted identifier "..." (the characters up to the closing
// double quote) or an unquoted run up to a name delimiter; either holds at
// most 21 characters. Each name is then transformed for DataEase:
//   1. character replacement: every character equal to the application
//      character of a Replace pair (DBC::replace_pairs: up to ten pairs of
//      DataEase character, application character) becomes that pair's
//      DataEase character;
//   2. code page: with the data source's Translate setting on, and unless the
//      calling program is "DFW.EXE", the name is converted from the
//      application's character set to the DataEase code page. The 21-character
//      bound applies to the converted name.
//
// Each operation takes the statement and a position in its NUL-terminated
// text and returns the characters consumed from that position (leading white
// space included), or -1 after posting to the statement's error slot.
#pragma once

#include <cstdint>

#include "sql/sql.h"

// Reads one name into `name` (NUL-terminated). With `skip` non-zero one
// leading name part and the period after it are passed over first (only one
// is ever passed). A name longer than 21 characters, or a quoted name without
// its closing quote, is 37000 at `location` (32111 for table names and
// qualifiers, 32131 for column names).
int ODBC_SQL_identifier(STMT* stmt, const char* text, int skip, char (&name)[kSqlNameSize],
                        std::uint32_t location);

// Reads a table name whose optional owner prefix (owner.table) is ignored.
int ODBC_SQL_table_name(STMT* stmt, const char* text, char (&name)[kSqlNameSize]);

// Reads `column`, `table.column` or `owner.table.column` (the owner is
// ignored) into a new COL with lpstmt, qualifier ("" when none is written)
// and column_name set and every other field zero. *column stays null on
// failure; S1001 at 32141 when the COL cannot be allocated.
int ODBC_SQL_column_reference(STMT* stmt, const char* text, COL** column);

// A new zero-filled COL of the statement; null when the heap is exhausted.
COL* ODBC_SQL_new_column(STMT* stmt);
