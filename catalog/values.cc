/*
 * Finds a result column through the statement's select list and writes one text or number into
 * that column's value buffer, or posts an engine error. The callers hand the COL found by position
 * to the put functions, which rely on it being non-null.
 */
#include "catalog/values.h"

#include <cstring>

#include "exec/field_number.h"

namespace catalog {

COL* result_column(const STMT* stmt, int icol) noexcept {
  if (icol < 1) return nullptr;
  const SELITEM* item = stmt->select_list;
  for (int i = 1; item != nullptr && i < icol; ++i) item = item->next;
  if (item == nullptr || item->expression == nullptr) return nullptr;
  return static_cast<COL*>(item->expression->operand);
}

void put_text(COL* column, const char* text) noexcept {
  auto* value = static_cast<char*>(column->value);
  std::size_t size = column->field_size > 0 ? static_cast<std::size_t>(column->field_size) : 0;
  // Clearing the whole field first removes the previous row's text. A text that fills the field
  // has no terminating NUL.
  std::memset(value, 0, size);
  std::size_t n = std::strlen(text);
  std::memcpy(value, text, n < size ? n : size);
}

void put_integer(COL* column, std::int32_t value) noexcept {
  FieldNumber number{};
  number.integral = true;
  number.integer = value;
  ODBC_SQL_write_number(column, number);
}

Value engine_failure(STMT* stmt, std::uint32_t location, std::int32_t code) noexcept {
  SQLPostError(stmt->error, "S1000", location, code);
  return Value::kError;
}

// Posts the same error as engine_failure; only the return value differs, to suit fetch and
// preparation functions.
int engine_error(STMT* stmt, std::uint32_t location, std::int32_t code) noexcept {
  SQLPostError(stmt->error, "S1000", location, code);
  return -1;
}

}  // namespace catalog
