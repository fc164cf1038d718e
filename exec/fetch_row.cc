#include <algorithm>
#include <cstring>

#include "exec/aggregate_scan.h"
#include "exec/direct_mode.h"
#include "exec/evaluate_expression.h"
#include "exec/execute.h"
#include "exec/field_blank.h"
#include "exec/result_record.h"
#include "exec/value.h"
#include "exec/value_compare.h"
#include "platform/temp_file.h"

namespace {

// A value that lies in no column's buffer (a literal, AVG's quotient) is
// handed out through this descriptor, valid until the next call on the
// thread.
thread_local COL scratch_column;

// Takes the description of `like` but points at the value's own storage: the bytes are not copied
// and must stay valid while the column is in use. The work buffer pointer is cleared so that it is
// not shared with `like`.
COL* describe_scratch(const COL* like, const Value& v) {
  scratch_column = *like;
  scratch_column.value = const_cast<void*>(v.data);
  scratch_column.work_value = nullptr;
  return &scratch_column;
}

// The value of an expression evaluated now (aggregate rows, direct mode,
// items without a slot) as a column.
std::int32_t evaluated_column(STMT* stmt, EXPR* e, COL** column, bool* is_null) {
  Value v;
  if (ODBC_SQL_evaluate_expression(stmt, e, v) < 0) return -1;
  *is_null = v.is_null();
  if (v.column != nullptr) {
    *column = const_cast<COL*>(v.column);
    return 0;
  }
  COL* result = e->result;
  if (result == nullptr) return ODBC_SQL_post_error(stmt, "S1000", 35705);
  *column = result;
  if (v.is_null()) return 0;
  if (v.data == result->value) return 0;
  double d = 0;
  switch (v.type) {
    case SQL_C_CHAR: {
      COL* text = describe_scratch(result, v);
      text->data_type = 'C';
      text->field_type = 1;
      text->sql_type = SQL_CHAR;
      text->field_size =
          static_cast<std::int32_t>(v.length == SQL_NTS ? std::strlen(static_cast<const char*>(v.data))
                                                        : static_cast<std::size_t>(v.length));
      text->display_size = text->field_size;
      *column = text;
      return 0;
    }
    case SQL_C_DOUBLE:
      if (result->data_type == 'D') {
        *column = describe_scratch(result, v);
        return 0;
      }
      std::memcpy(&d, v.data, sizeof d);
      break;
    case kKindTinyInt:
      d = *static_cast<const std::int8_t*>(v.data);
      break;
    case SQL_C_SHORT: {
      std::int16_t n;
      std::memcpy(&n, v.data, sizeof n);
      d = n;
      break;
    }
    case SQL_C_LONG: {
      std::int32_t n;
      std::memcpy(&n, v.data, sizeof n);
      d = n;
      break;
    }
    default: {
      // The other numbers a parameter may be bound as (SLONG, UTINYINT,
      // SBIGINT, FLOAT, ...).
      FieldNumber n{};
      if (ODBC_SQL_value_number(v, false, n) != NumberRead::kNumber) {
        *is_null = true;
        return 0;
      }
      d = number_as_double(n);
      break;
    }
  }
  // A number without a buffer of its own: as a double in the result.
  if (result->data_type != 'D') {
    *is_null = true;
    return 0;
  }
  std::memcpy(result->value, &d, sizeof d);
  return 0;
}

}  // namespace

std::int32_t ODBC_SQL_fetch_row(STMT* stmt) {
  if (stmt->current_row < 0) return ODBC_SQL_post_error(stmt, "S1010", 35706);
  if (stmt->result_kind == 19) {
    // current_row also marks that the single row was given. It is set before the scan and goes
    // back to -1 on failure, so a later fetch is refused with S1010 instead of answering 100.
    if (stmt->current_row != 0) return 100;
    stmt->current_row = 1;
    if (ODBC_SQL_aggregate_scan(stmt) < 0) {
      stmt->current_row = -1;
      return -1;
    }
    return 0;
  }
  const SQLULEN max_rows = stmt->options[SQL_MAX_ROWS];
  // Tested before anything is read: with a cap of 2 the third call answers 100. Duplicates skipped
  // below are not counted, and a cap of 0 means no limit.
  if (max_rows != 0 && static_cast<SQLULEN>(stmt->aggregate_count) >= max_rows) return 100;
  if (stmt->results_file == nullptr) {
    std::int32_t rc = ODBC_SQL_fetch_direct(stmt);
    if (rc == 0) ++stmt->aggregate_count;
    return rc;
  }
  const auto length = static_cast<std::size_t>(stmt->result_record_length);
  for (;;) {
    if (stmt->current_row >= stmt->row_total) return 100;
    std::int64_t number = stmt->current_row;
    // With an ORDER BY, current_row only counts the sort records read. The first four bytes of
    // each, low byte first, give the record number: 05 01 00 00 is record 261.
    if (stmt->order_by != nullptr) {
      auto sort = stmt->sort_file->read_next();
      if (!sort.ok() || *sort == nullptr) {
        SQLPostError(stmt->error, "S1000", 35615, platform::temp_file_error_number(sort.error));
        return -1;
      }
      const std::uint8_t* b = *sort;
      number = static_cast<std::int64_t>(
          static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
          (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
    }
    auto read = stmt->results_file->read_record(number, {stmt->result_record, length});
    if (!read.ok()) {
      SQLPostError(stmt->error, "S1000", 35614, platform::temp_file_error_number(read.error));
      return -1;
    }
    // Advanced before the duplicate test, because otherwise an unsorted read would fetch the same
    // marked record forever.
    ++stmt->current_row;
    if (stmt->result_record[4] != 0) continue;
    ++stmt->aggregate_count;
    return 0;
  }
}

std::int32_t ODBC_SQL_column_value(STMT* stmt, std::int32_t icol, COL** column, bool* is_null) {
  *column = nullptr;
  *is_null = true;
  SELITEM* item = stmt->select_list;
  for (std::int32_t i = 1; item != nullptr && i < icol; ++i) item = item->next;
  if (icol < 1 || item == nullptr) return ODBC_SQL_post_error(stmt, "S1002", 35707);
  if (stmt->current_row <= 0) return ODBC_SQL_post_error(stmt, "S1010", 35708);
  const bool from_record = stmt->result_kind != 19 && stmt->results_file != nullptr;
  if (!from_record || item->length <= 0) return evaluated_column(stmt, item->expression, column, is_null);
  const std::uint8_t* slot = stmt->result_record + item->offset;
  if (COL* col = ODBC_SQL_item_column(item->expression); col != nullptr) {
    // The stored bytes go back into the column's own buffer, where the blank test reads them, and
    // replace what it held. The shorter of the two lengths bounds the copy.
    std::memcpy(col->value, slot, static_cast<std::size_t>(std::min(item->length, col->field_size)));
    int blank = ODBC_SQL_field_blank(stmt, col);
    if (blank < 0) return -1;
    *column = col;
    *is_null = blank == 1;
    return 0;
  }
  COL* result = item->expression->result;
  if (result == nullptr) return ODBC_SQL_post_error(stmt, "S1000", 35705);
  // A computed item's slot is an 8-byte double, and its NULL is one exact bit pattern, hence the
  // comparison by bytes.
  std::memcpy(result->value, slot, 8);
  *column = result;
  *is_null = std::memcmp(slot, &kNullDouble, 8) == 0;
  return 0;
}
