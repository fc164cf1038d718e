/*
 * Builds the fixed-layout records that a SELECT stores for each combination it selects: the row
 * and, with an ORDER BY, its sort key. The write step fills the row from the select list and
 * appends it, then does the same for the key, giving both the same number so that a sorted key
 * leads back to its row. Both buffers belong to the statement and are reused, so a record must be
 * appended before the next one is built.
 */
#include "exec/result_record.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/compare.h"
#include "engine/field_types.h"
#include "exec/date_parts.h"
#include "exec/evaluate_expression.h"
#include "platform/log.h"
#include "platform/temp_file.h"

namespace {

// A text key orders as WHERE and the indexes order it, through the
// database's collating table; the key holds the mapped bytes, so that the
// sort compares bytes. Choice fields keep their stored choice numbers.
bool collates(const ORDITEM* item) {
  const COL* col = item->column;
  return item->sql_type == SQL_CHAR && col->data_type == 'C' &&
         (col->field_type == kFieldText || col->field_type == kFieldNumericString);
}

// Low byte first whatever the host's byte order: 258 is stored as 2, 1, 0, 0.
void put_u32(std::uint8_t* at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  at[0] = static_cast<std::uint8_t>(u);
  at[1] = static_cast<std::uint8_t>(u >> 8);
  at[2] = static_cast<std::uint8_t>(u >> 16);
  at[3] = static_cast<std::uint8_t>(u >> 24);
}

}  // namespace

// Peels nested plain parentheses, so ((A)) still counts as column A. An operator on a parenthesis
// or on the column itself gives null, and the item is then evaluated as an expression.
COL* ODBC_SQL_item_column(EXPR* e) noexcept {
  while (e != nullptr && e->kind == kKindParenthesis && e->op == ' ') e = static_cast<EXPR*>(e->operand);
  if (e == nullptr || e->kind != kKindColumn || e->op != ' ') return nullptr;
  return static_cast<COL*>(e->operand);
}

std::int32_t ODBC_SQL_fetch_select_column(STMT* stmt, SELITEM* item) {
  if (item->length <= 0) return 0;
  std::uint8_t* slot = stmt->result_record + item->offset;
  const auto length = static_cast<std::size_t>(item->length);
  if (COL* col = ODBC_SQL_item_column(item->expression); col != nullptr) {
    if (ODBC_SQL_read_column(stmt, col) < 0) {
      stmt->error.error_location = 35101;
      return -1;
    }
    // The smaller size bounds the copy, so it neither reads past the field value nor writes past
    // the slot.
    std::memcpy(slot, col->value, std::min(length, static_cast<std::size_t>(col->field_size)));
    return 0;
  }
  Value v;
  if (ODBC_SQL_evaluate_expression(stmt, item->expression, v) < 0) return -1;
  // A result that is not a double is stored as NULL too; the slot has no room for a type mark.
  if (v.is_null() || v.type != SQL_C_DOUBLE || length < 8) {
    std::memcpy(slot, &kNullDouble, std::min<std::size_t>(length, 8));
    return 0;
  }
  std::memcpy(slot, v.data, 8);
  return 0;
}

std::int32_t ODBC_SQL_fetch_select_columns(STMT* stmt) {
  for (SELITEM* item = stmt->select_list; item != nullptr; item = item->next)
    if (ODBC_SQL_fetch_select_column(stmt, item) < 0) return -1;
  return 0;
}

std::int32_t ODBC_SQL_fetch_order_by_columns(STMT* stmt) {
  const std::uint8_t* sort_table = QM_sort_table();
  for (ORDITEM* item = stmt->order_by; item != nullptr; item = item->next) {
    COL* col = item->column;
    std::uint8_t* key = stmt->sort_record + item->key_offset;
    const auto length = static_cast<std::size_t>(item->key_length);
    if (ODBC_SQL_read_column(stmt, col) < 0) {
      stmt->error.error_location = 35201;
      return -1;
    }
    const std::span<const std::uint8_t> value{static_cast<const std::uint8_t*>(col->value),
                                              std::min(length, static_cast<std::size_t>(col->field_size))};
    if (sort_table != nullptr && collates(item)) {
      // Gets the whole key width because it also pads the key, which is why the zero fill below is
      // skipped.
      QMI_collation_key(sort_table, value, {key, length});
      continue;
    }
    // Zero padding removes the previous row's bytes and sorts a short value first: "AB" in a
    // six-byte key is followed by four zeros.
    std::memset(key, 0, length);
    std::memcpy(key, value.data(), value.size());
    // Must follow the plain copy, whose bytes it replaces with a form that sorts by time: 20240131
    // comes before 20240201.
    if (col->field_type == kFieldDate) ODBC_SQL_sortable_date(col, key, length);
  }
  return 0;
}

std::int32_t ODBC_SQL_write_result(STMT* stmt) {
  put_u32(stmt->result_record, stmt->row_total);
  stmt->result_record[4] = 0;
  if (ODBC_SQL_fetch_select_columns(stmt) < 0) return -1;
  auto written =
      stmt->results_file->append({stmt->result_record, static_cast<std::size_t>(stmt->result_record_length)});
  if (!written.ok()) {
    const std::int32_t number = platform::temp_file_error_number(written.error);
    platform::trace("Error writing fresults [%d]: %d (%d)\n", stmt->row_total, number, number);
    SQLPostError(stmt->error, "S1000", 35301, number);
    return -1;
  }
  // Counted once the row is in its file, so a failure while building or appending the sort key
  // leaves it counted.
  ++stmt->row_count;
  if (stmt->order_by == nullptr) return 0;
  put_u32(stmt->sort_record, stmt->row_total);
  if (ODBC_SQL_fetch_order_by_columns(stmt) < 0) return -1;
  written = stmt->sort_file->append({stmt->sort_record, static_cast<std::size_t>(stmt->sort_record_length)});
  if (!written.ok()) {
    SQLPostError(stmt->error, "S1000", 35302, platform::temp_file_error_number(written.error));
    return -1;
  }
  return 0;
}
