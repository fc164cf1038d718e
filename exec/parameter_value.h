// The value of a parameter marker at execution: the binding of the
// statement (odbc/handles.h PARAM, made by SQLBindParameter or SQLSetParam)
// whose number is the marker's.
//
// The C type is the binding's fCType; SQL_C_DEFAULT takes the default C
// type of its SQL type (CHAR for the character, DECIMAL, NUMERIC and BIGINT
// types, WCHAR for the wide ones, BIT, TINYINT, SHORT, LONG, FLOAT for
// REAL, DOUBLE for FLOAT and DOUBLE, DATE, TIME, TIMESTAMP). The ODBC 3
// date codes 91, 92, 93 are given as DATE, TIME, TIMESTAMP.
//
// Where the value is:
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
// cbValueMax bytes when the binding gives a buffer length. Nothing is
// copied: the value points into the application's or the binding's buffer.
//
// Failures: no binding with the marker's number 07001 at 33111; a C type
// that no conversion takes 07006 at 33112; a length below 0 other than
// SQL_NTS, SQL_NULL_DATA and the data-at-execution lengths S1090 at 33113.
#pragma once

#include "exec/value.h"

// `name` is the marker's name "?nnn" (sql/sql.h). 0 with `value` set, or
// -1 after posting to the statement's error slot.
int ODBC_SQL_parameter_value(STMT* stmt, const char* name, Value& value) noexcept;

// The default C type of an SQL type for SQL_C_DEFAULT; 0 when there is none.
SQLSMALLINT ODBC_SQL_default_c_type(SQLSMALLINT sql_type) noexcept;
