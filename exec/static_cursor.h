// The static cursor over an executed SELECT: its rows by number, for the
// scrolling fetches (SQLExtendedFetch, SQLFetchScroll).
//
// A static cursor reads its rows from the results file, which execution
// writes whenever the cursor is static (no direct mode, exec/execute.h).
// Opening it reads the result forward once, as ODBC_SQL_fetch_row hands the
// rows out (through the ORDER BY, without DISTINCT duplicates, up to
// SQL_MAX_ROWS), and keeps each row's result record number in the
// statement's row list; from then on any row is one read of the row list
// and one of the results file. A set-function SELECT has its one row,
// computed by the first fetch of it and kept.
#pragma once

#include <cstdint>

#include "sql/sql.h"

// Opens the cursor of the executed SELECT: row_list, cursor_rows,
// cursor_open = 1, rowset_start 0 (before the first row). 0, or -1 after
// posting (S1001 at 35721 no memory for the row list, S1000 at 35722 with
// the file's error number when it cannot be written, the failures of
// ODBC_SQL_fetch_row).
std::int32_t ODBC_SQL_open_static_cursor(STMT* stmt);

// Makes row `row` (1 .. cursor_rows) of the open cursor current, as
// ODBC_SQL_fetch_row makes the next one current: result_record holds it,
// and ODBC_SQL_column_value reads its columns. 0, or -1 after posting
// (S1000 at 35723 a row the cursor does not have, 35724 / 35725 with the
// file's error number when the row list or the results file cannot be
// read).
std::int32_t ODBC_SQL_fetch_row_at(STMT* stmt, std::int32_t row);
