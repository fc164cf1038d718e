#include "exec/data_modification.h"

#include <cstring>
#include <span>

#include "engine/engine.h"
#include "engine/field_values.h"
#include "engine/little_endian.h"
#include "engine/records.h"
#include "exec/convert_to_c.h"
#include "exec/convert_to_field.h"
#include "exec/evaluate_expression.h"
#include "exec/evaluate_predicate.h"
#include "exec/record_selection.h"
#include "exec/sort.h"
#include "platform/log.h"
#include "platform/temp_file.h"
#include "write/record_write.h"
#include "write/statement_journal.h"

namespace {

std::int32_t engine_failed(STMT* stmt, std::uint32_t location, std::int32_t code) {
  // A lock, a duplicate key or a blank required field is met in the form
  // the statement changes.
  SQLPostErrorAbout(stmt->error, "S1000", location, code, stmt->table_name);
  return -1;
}

// The value of an INSERT list entry.
int insert_value(STMT* stmt, const VALUE* entry, Value& v) {
  if (entry->kind == kKindNull) {
    v = Value{};
    return 0;
  }
  return ODBC_SQL_literal_value(stmt, entry->kind, entry->value, v, 33151);
}

// What target_value made of a value.
constexpr int kTargetValue = 0;
constexpr int kTargetNull = 1;
constexpr int kTargetWarned = 2;  // a value, with the warning 01S07 posted

int stored(int converted) { return converted < 0 ? -1 : (converted == 1 ? kTargetWarned : kTargetValue); }

// Puts `v` into the target column's value buffer in the field's encoding:
// kTargetValue, kTargetWarned, kTargetNull, or -1 after posting. A value
// read from another column is in that column's encoding: copied when the
// two fields store alike, else passed through its text.
int target_value(STMT* stmt, COL* target, const Value& v) {
  if (v.is_null()) return kTargetNull;
  if (v.column == nullptr)
    return stored(ODBC_SQL_convert_to_field(target, static_cast<SQLSMALLINT>(v.type), v.data, v.length,
                                            ConvertPurpose::kStore));
  if (v.column == target) return 0;
  const COL* from = v.column;
  if (from->data_type == target->data_type && from->field_type == target->field_type &&
      from->field_size == target->field_size) {
    std::memcpy(target->value, from->value, static_cast<std::size_t>(target->field_size));
    return 0;
  }
  // A text of at most 255 DataEase characters, each at most three bytes
  // in the application's character set.
  char text[1024];
  SQLLEN length = 0;
  const std::int32_t offset = stmt->getdata_offset;
  stmt->getdata_offset = 0;
  int rc = ODBC_SQL_convert_to_c(stmt, const_cast<COL*>(from), SQL_C_CHAR, text, sizeof text, &length);
  stmt->getdata_offset = offset;
  if (rc < 0) return -1;
  if (length == SQL_NULL_DATA) return kTargetNull;
  return stored(ODBC_SQL_convert_to_field(target, SQL_C_CHAR, text, SQL_NTS, ConvertPurpose::kStore));
}

// Takes every SET value of the current record into its target column, as a
// check: -1 after posting when one is refused, 1 when one was stored with a
// warning, else 0. Nothing is put into the record.
int check_set_values(STMT* stmt) {
  int warned = 0;
  for (SETITEM* item = stmt->set_list; item != nullptr; item = item->next) {
    if (item->null_marker == 'N') continue;
    Value v;
    if (ODBC_SQL_evaluate_expression(stmt, item->expression, v) < 0) return -1;
    const int kind = target_value(stmt, item->column, v);
    if (kind < 0) return -1;
    if (kind == kTargetWarned) warned = 1;
  }
  return warned;
}

// The collected record numbers live in the results file, four bytes each,
// while the selection runs (the index union uses the subset file itself).
std::int32_t collect_record(STMT* stmt) {
  const std::int32_t number = QM_current_record(stmt->table_name);
  if (number < 0) return engine_failed(stmt, 33194, number);
  std::uint8_t bytes[4];
  put_le32(std::span<std::uint8_t>(bytes, 4), 0, static_cast<std::uint32_t>(number));
  auto appended = stmt->results_file->append(bytes);
  if (!appended.ok()) {
    SQLPostError(stmt->error, "S1000", 33193, platform::temp_file_error_number(appended.error));
    return -1;
  }
  return 0;
}

struct FileDrop {
  STMT* stmt;
  ~FileDrop() {
    delete stmt->subset_file;
    stmt->subset_file = nullptr;
    delete stmt->results_file;
    stmt->results_file = nullptr;
  }
};

// `work` as one writing statement: all of it, or (failed, whatever the
// failure) nothing of it; a failed statement counts no rows. Its journal
// cannot be had: S1000 at `location`, nothing written.
template <class Work>
std::int32_t as_one_statement(STMT* stmt, std::uint32_t location, bool single_record, Work work) {
  std::int32_t rc = QM_begin_statement(single_record);
  if (rc < 0) return engine_failed(stmt, location, rc);
  const std::int32_t result = work();
  rc = QM_end_statement(stmt->table_name, result < 0);
  if (result < 0) {
    if (rc >= 0) stmt->row_count = 0;
    return result;
  }
  if (rc < 0) return engine_failed(stmt, location, rc);
  return result;
}

std::int32_t insert_record(STMT* stmt) {
  const char* form = stmt->table_name;
  std::int32_t rc = QM_clear_record(form);
  if (rc < 0) return engine_failed(stmt, 33141, rc);
  const VALUE* entry = stmt->insert_values;
  std::int32_t warned = 0;
  for (COLITEM* item = stmt->insert_columns; item != nullptr && entry != nullptr;
       item = item->next, entry = entry->next) {
    COL* col = item->column;
    Value v;
    if (insert_value(stmt, entry, v) < 0) return -1;
    const int kind = target_value(stmt, col, v);
    if (kind < 0) return -1;
    if (kind == kTargetWarned) warned = 1;
    if (kind == kTargetNull) {
      rc = QM_clear_field(form, col->column_name);
      if (rc < 0) return engine_failed(stmt, 33161, rc);
    } else {
      rc = QM_put_field(col->value, form, col->column_name);
      if (rc < 0) return engine_failed(stmt, 33162, rc);
    }
  }
  rc = QM_save_record(form);
  platform::trace("QM_save_record (%s): %d\n", form, rc);
  if (rc < 0) return engine_failed(stmt, 33163, rc);
  return warned;
}

std::int32_t modify_records(STMT* stmt);

}  // namespace

std::int32_t ODBC_SQL_update_records(STMT* stmt) {
  platform::trace("ODBC_SQL_update_records (%p)\n", static_cast<void*>(stmt));
  const char* form = stmt->table_name;
  // Every value is taken before any field changes, so that each reads the
  // record as it was (SET a = b, b = a exchanges the two). A form has at
  // most 255 fields; a longer list (naming fields again) goes in runs.
  constexpr std::size_t kRun = 256;
  std::uint8_t nulls[kRun];
  std::int32_t warned = 0;
  for (SETITEM* run = stmt->set_list; run != nullptr;) {
    std::size_t n = 0;
    SETITEM* item = run;
    for (; item != nullptr && n < kRun; item = item->next, ++n) {
      int kind = kTargetNull;
      if (item->null_marker != 'N') {
        Value v;
        if (ODBC_SQL_evaluate_expression(stmt, item->expression, v) < 0) return -1;
        kind = target_value(stmt, item->column, v);
        if (kind < 0) return -1;
        if (kind == kTargetWarned) warned = 1;
      }
      nulls[n] = static_cast<std::uint8_t>(kind);
    }
    n = 0;
    for (SETITEM* put = run; put != item; put = put->next, ++n) {
      const char* field = put->column->column_name;
      const std::int32_t rc = nulls[n] == kTargetNull ? QM_clear_field(form, field)
                                                      : QM_put_field(put->column->value, form, field);
      if (rc < 0) return engine_failed(stmt, 33171, rc);
    }
    run = item;
  }
  std::int32_t rc = QM_modify_record(form);
  platform::trace("QM_modify_record (%s): %d\n", form, rc);
  if (rc < 0) return engine_failed(stmt, 33181, rc);
  ++stmt->row_count;
  return warned;
}

std::int32_t ODBC_SQL_delete_records(STMT* stmt) {
  platform::trace("ODBC_SQL_delete_records (%p)\n", static_cast<void*>(stmt));
  std::int32_t rc = QM_delete_record(stmt->table_name);
  platform::trace("QM_delete_record (%s): %d\n", stmt->table_name, rc);
  if (rc < 0) return engine_failed(stmt, 33191, rc);
  ++stmt->row_count;
  return 0;
}

std::int32_t ODBC_SQL_insert_record(STMT* stmt) {
  platform::trace("ODBC_SQL_insert_record (%p)\n", static_cast<void*>(stmt));
  // The save is the INSERT's last step: nothing can fail after it.
  return as_one_statement(stmt, 33164, true, [stmt] { return insert_record(stmt); });
}

std::int32_t ODBC_SQL_modify_records(STMT* stmt) {
  return as_one_statement(stmt, 33195, false, [stmt] { return modify_records(stmt); });
}

namespace {

std::int32_t modify_records(STMT* stmt) {
  const bool update = std::strcmp(stmt->verb, "UPDATE") == 0;
  stmt->row_count = 0;
  FileDrop drop{stmt};
  delete stmt->results_file;
  stmt->results_file = platform::TempFile::create(4).release();
  if (stmt->results_file == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 33192);

  stmt->record_action = collect_record;
  if (ODBC_SQL_select_records(stmt) < 0) return -1;

  // Each collected record once, in record order.
  delete stmt->subset_file;
  stmt->subset_file = stmt->results_file;
  stmt->results_file = nullptr;
  if (ODBC_SQL_sort_subset(stmt) < 0) return -1;
  // An UPDATE takes every new value of every record once before it changes
  // any: a value refused for one record changes none.
  std::int32_t warned = 0;
  for (const bool checking : {update, false}) {
    stmt->subset_file->rewind();
    std::int64_t previous = -1;
    for (;;) {
      auto next = stmt->subset_file->read_next();
      if (!next.ok()) {
        SQLPostError(stmt->error, "S1000", 33193, platform::temp_file_error_number(next.error));
        return -1;
      }
      const std::uint8_t* b = *next;
      if (b == nullptr) break;
      const auto number = static_cast<std::int32_t>(le32(std::span<const std::uint8_t>(b, 4), 0));
      if (number == previous) continue;
      previous = number;
      if (ODBC_SQL_check_interrupt(stmt, 35502, 35503) < 0) return -1;
      // Read again: another user may have changed or deleted it since.
      std::int32_t rc = QM_read_record(stmt->table_name, number);
      if (rc == kErrorRecordDeleted) continue;
      if (rc < 0) return engine_failed(stmt, 33194, rc);
      int truth = ODBC_SQL_evaluate_where(stmt);
      if (truth < 0) return -1;
      if (truth == 0) continue;
      if (checking) {
        if (check_set_values(stmt) < 0) return -1;
        continue;
      }
      rc = update ? ODBC_SQL_update_records(stmt) : ODBC_SQL_delete_records(stmt);
      if (rc < 0) return -1;
      if (rc > 0) warned = 1;
    }
    if (!checking) break;
  }
  platform::trace(update ? "%d Rows Updated\n" : "%d Rows Deleted\n", static_cast<int>(stmt->row_count));
  return warned;
}

}  // namespace
