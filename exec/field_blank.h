// The NULL test of a column's value: the engine's blank test of the field's
// encoding, so that the SQL layer never calls NULL what the engine reads as
// a value.
//
// | Field type          | NULL when                                          |
// |---------------------|----------------------------------------------------|
// | 1, 2, 5, 6, 13      | the first byte is 0                                |
// | 3 (number)          | the bytes are the cleared image: zeros, 0x80 last  |
// | 4 (date), 8 digits  | the first four bytes are 0                         |
// | 4 (date), 6 digits  | one of the six digit places holds no digit         |
// | 8 (choice)          | never (choice 0 has no name and reads as NULL text) |
// | -39 (not viewable)  | always                                             |
#pragma once

#include "sql/sql.h"

// 1 NULL, 0 a value; -1 with 07006 posted on `stmt` at 45301 for a field type without
// an encoding (trace "Unknown Field Type [%d]\n").
int ODBC_SQL_field_blank(STMT* stmt, const COL* col) noexcept;
