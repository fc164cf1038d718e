// Running a prepared statement and reading its rows back.
//
// SQLExecute and SQLExecDirect open every FROM table's form under its
// correlation name, record the start time, clear the cancel mark and supply
// the parameters, then call ODBC_SQL_execute. SQLFetch calls
// ODBC_SQL_fetch_row for each row and SQLGetData / bound columns call
// ODBC_SQL_column_value for each column of the current row, then convert the
// column's value with ODBC_SQL_convert_to_c (exec/convert_to_c.h).
//
// Every function works on the calling thread's current engine statement (the
// prologue made the statement's engine objects current) and posts its
// failures to the statement's error slot with its SQLSTATE and location.
#pragma once

#include <cstdint>

#include "odbc/handles.h"
#include "sql/sql.h"

// Copies the parameters' values first (exec/parameter_value.h: nothing
// later reads the application's buffers), then runs the statement's plan.
// SELECT: writes the result records (results
// file, sort file with an ORDER BY, DISTINCT marks), or prepares direct mode
// (one table, no WHERE, a linear plan, no DISTINCT, no ORDER BY, a
// forward-only cursor: rows are read from the data file by
// ODBC_SQL_fetch_row, no temporary file) or an
// aggregate statement (result_kind 19: the scan runs in the first
// ODBC_SQL_fetch_row). Leaves current_row 0 and row_total / row_count set.
// SQL_MAX_ROWS (statement option 1) caps row_count and the rows fetched.
// INSERT, UPDATE and DELETE run through data_modification.h; any other verb
// is refused with IM001 (35704) before anything is read or written.
// 0 done; 1 done with a warning posted (01S07: a value stored with its
// fraction cut); -1 after posting (S1T00 query timeout, S1008 cancelled, S1000 an
// engine failure with the engine code as native error, S1001 no memory).
// A failed execution has no result (current_row -1) and keeps no
// temporary file; the files of an earlier execution are dropped first.
std::int32_t ODBC_SQL_execute(STMT* stmt);

// Makes the next row current: 0 a row (stmt->result_record holds it, or the
// current records in direct mode, or the aggregate values), 100 no more
// rows, -1 after posting. Skips rows DISTINCT marked as duplicates and, in
// direct mode, deleted records. The aggregate row comes on the first call
// after an execution (which runs the aggregate scan); the second answers
// 100. aggregate_count counts the rows handed out, for SQL_MAX_ROWS.
// S1010 at 35706 when the statement has no result.
std::int32_t ODBC_SQL_fetch_row(STMT* stmt);

// Column `icol` (1-based, of the select list) of the current row: sets
// *column to a COL whose `value` holds the column's value in engine format
// and whose description (data_type, field_type, sql_type, sizes) tells
// ODBC_SQL_convert_to_c how to read it; *is_null is set when the value is
// NULL (a blank field, an aggregate over no values, an arithmetic result
// with a NULL operand). A value that lies in no column's buffer (AVG, a
// literal item) is described by a descriptor of the calling thread, valid
// until its next call. 0 or -1 after posting (S1002 at 35707 no such
// column, S1010 at 35708 no current row).
std::int32_t ODBC_SQL_column_value(STMT* stmt, std::int32_t icol, COL** column, bool* is_null);
