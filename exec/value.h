// An evaluated value: what an expression, a parameter or a set function
// gives the predicates, the select items and the writing of records.
//
// `type` is the ODBC code of the value, the SQL and C codes coinciding for
// the ones literals use: CHAR 1 (text), TINYINT -6 (signed 8-bit),
// SMALLINT 5 (16-bit), INTEGER 4 (32-bit), DOUBLE 8, DATE 9, TIME 10 and
// TIMESTAMP 11 (the ODBC structures). A parameter adds the other C types
// of its binding (WCHAR -8 as UTF-16LE, FLOAT 7, the signed and unsigned
// integer codes, SBIGINT -25, UBIGINT -27, BIT -7).
//
// `data` null is NULL: a blank field, a parameter bound with
// SQL_NULL_DATA, arithmetic over a NULL, a set function over no value.
//
// `column` non-null says that `data` is that column's `value` buffer in the
// engine's encoding of the field (a column operand, MIN and MAX); `type` is
// then the column's sql_type, which says nothing about the bytes.
//
// `length` is the byte length of CHAR and WCHAR data, or SQL_NTS when the
// text is terminated; other types ignore it.
#pragma once

#include <cstdint>

#include "odbc/odbc.h"
#include "sql/sql.h"

struct Value {
  std::int16_t type = 0;
  const void* data = nullptr;
  SQLLEN length = SQL_NTS;
  const COL* column = nullptr;

  bool is_null() const { return data == nullptr; }
};

// A value that is not NULL, of the given type.
inline Value make_value(std::int16_t type, const void* data, SQLLEN length = SQL_NTS) {
  Value v;
  v.type = type;
  v.data = data;
  v.length = length;
  return v;
}

// NULL of the given type.
inline Value null_value(std::int16_t type) {
  Value v;
  v.type = type;
  return v;
}

// The column's current value buffer (`blank` true: NULL).
inline Value column_value(const COL* col, bool blank) {
  Value v;
  v.type = static_cast<std::int16_t>(col->sql_type);
  v.data = blank ? nullptr : col->value;
  v.column = col;
  return v;
}
