// The values of the parameter markers at execution: the bindings of the
// statement (odbc/handles.h PARAM, made by SQLBindParameter or SQLSetParam)
// are read once, when an execution starts, and their values copied into
// the statement's parameter_values; everything the execution and the
// fetches of its rows evaluate reads those copies, never the application's
// buffers again.
//
// The C type is the binding's fCType; SQL_C_DEFAULT takes the default C
// type of its SQL type (CHAR for the character, DECIMAL, NUMERIC and BIGINT
// types, WCHAR for the wide ones, BIT, TINYINT, SHORT, LONG, FLOAT for
// REAL, DOUBLE for FLOAT and DOUBLE, DATE, TIME, TIMESTAMP). The ODBC 3
// date codes 91, 92, 93 are given as DATE, TIME, TIMESTAMP.
//
// Where the value is read:
//   *pcbValue SQL_NULL_DATA            NULL
//   data at execution (fParamType -2,  the binding's `buffer`, filled by
//   or *pcbValue SQL_DATA_AT_EXEC or    SQLPutData: text NUL-terminated (a
//   SQL_LEN_DATA_AT_EXEC(n))           zero code unit for WCHAR) within
//                                      its buffer_size + 2 bytes (cbColDef
//                                      + 1 when buffer_size is 0), other
//                                      types their fixed bytes; no buffer
//                                      yet is NULL
//   otherwise                          the application's rgbValue (null:
//                                      NULL)
// The text of a CHAR or WCHAR value is *pcbValue bytes, or, for SQL_NTS or
// without a length pointer, up to its terminator; it is never read past
// cbValueMax bytes when the binding gives a buffer length. The copy of a
// text holds its bytes and a two-byte terminator; other types their fixed
// size.
//
// Failures, at the copy: a C type that no conversion takes 07006 at 33112;
// a length below 0 other than SQL_NTS, SQL_NULL_DATA and the
// data-at-execution lengths S1090 at 33113; no memory for a copy S1001 at
// 33114; a text beyond one heap block 22001 at 33115. At the reading: a
// marker whose number no binding had 07001 at 33111.
#pragma once

#include "exec/value.h"

// Copies the values of the bindings of markers 1 to parameter_count into
// parameter_values, replacing those of an earlier execution. A marker
// without a binding gets no copy. 0, or -1 after posting.
int ODBC_SQL_capture_parameters(STMT* stmt) noexcept;

// `name` is the marker's name "?nnn" (sql/sql.h). 0 with `value` set (it
// points into the copy, valid until the next copy or the end of the tree),
// or -1 after posting to the statement's error slot.
int ODBC_SQL_parameter_value(STMT* stmt, const char* name, Value& value) noexcept;

// The default C type of an SQL type for SQL_C_DEFAULT; 0 when there is none.
SQLSMALLINT ODBC_SQL_default_c_type(SQLSMALLINT sql_type) noexcept;

// Bytes of a value of a fixed-size C type (ODBC 2 and 3 date and time
// types alike); 0 for text and unknown types.
SQLLEN ODBC_SQL_c_type_size(SQLSMALLINT c_type) noexcept;
