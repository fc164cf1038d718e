// Reading a column's field by its resolved numbers.
//
// A column names its table's form by correlation name and its field by
// name; looking both up again for every value of every row would cost more
// than reading the record. The first use in an execution resolves the two
// numbers once (COL form_number and field_number, stamped with the table's
// execution count) and every later use reads by number. A column whose
// lookup fails keeps using the by-name call, so the engine posts the same
// error as it always has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/compare.h"
#include "engine/field_values.h"
#include "sql/sql.h"

// True when the column's numbers are valid for the current execution of
// its table, resolving them at the first use.
inline bool ODBC_SQL_resolve_field(const COL* col) noexcept {
  const TABLE* table = col->table;
  if (col->resolved_execution == table->execution && table->execution != 0) return col->form_number >= 0;
  QM_find_field_number(table->correlation_name, col->column_name, col->form_number, col->field_number);
  col->resolved_execution = table->execution;
  return col->form_number >= 0;
}

// QM_get_field, QM_field_blank and QM_compare_field of the column's own
// field (col->table not null).
inline std::int32_t ODBC_SQL_get_field_at(const COL* col, char* out, std::size_t size) noexcept {
  if (ODBC_SQL_resolve_field(col)) return QM_get_field_at(col->form_number, col->field_number, out, size);
  return QM_get_field(col->table->correlation_name, col->column_name, out, size);
}

inline std::int32_t ODBC_SQL_field_blank_at(const COL* col) noexcept {
  if (ODBC_SQL_resolve_field(col)) return QM_field_blank_at(col->form_number, col->field_number);
  return QM_field_blank(col->table->correlation_name, col->column_name);
}

inline std::int32_t ODBC_SQL_compare_field_at(const COL* col, const void* value) noexcept {
  if (ODBC_SQL_resolve_field(col)) return QM_compare_field_at(col->form_number, col->field_number, value);
  return QM_compare_field(col->table->correlation_name, col->column_name, value);
}

// QM_compare_fields of two columns' fields.
inline std::int32_t ODBC_SQL_compare_fields_at(const COL* a, const COL* b) noexcept {
  if (ODBC_SQL_resolve_field(a) && ODBC_SQL_resolve_field(b))
    return QM_compare_fields_at(a->form_number, a->field_number, b->form_number, b->field_number);
  return QM_compare_fields(a->table->correlation_name, a->column_name, b->table->correlation_name,
                           b->column_name);
}
