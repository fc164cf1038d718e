/*
 * Runs the record selection of a statement and leaves the number of selected records in row_total.
 * With the rushmore flag clear, one fetch call walks the optimization list. With it set, each list
 * entry first adds record numbers to a temporary file, which is sorted so that records are read in
 * order and repeats are skipped, then each record is tested against WHERE again before the action
 * runs. Both paths return 0 on success and a negative value on failure.
 */
#include <cstring>
#include <span>

#include "engine/engine.h"
#include "engine/little_endian.h"
#include "engine/records.h"
#include "exec/evaluate_predicate.h"
#include "exec/record_selection.h"
#include "exec/sort.h"
#include "platform/log.h"
#include "platform/temp_file.h"

namespace {

// The fetch calls report a completed scan with this code, so any other result, even zero, is
// treated as failure.
constexpr std::int32_t kEnd = kErrorEndOfFile;

void trace_counts(const STMT* stmt) {
  platform::trace("Reads: %ld\n", static_cast<long>(stmt->reads));
  platform::trace("Records Selected: %ld\n", static_cast<long>(stmt->row_total));
}

// Clearing the pointer lets this run again on any exit path, since deleting null does nothing.
void drop_subset(STMT* stmt) {
  delete stmt->subset_file;
  stmt->subset_file = nullptr;
}

// The index union: each entry's qualifying record numbers into the subset
// file, sorted; each record once, in record order, gets the record action.
std::int32_t index_union(STMT* stmt) {
  drop_subset(stmt);
  // The subset file draws on the statement's budget with its results.
  stmt->subset_file =
      platform::TempFile::create(4, 0, stmt->results_file != nullptr ? stmt->results_file->budget() : nullptr)
          .release();
  if (stmt->subset_file == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 35610);
  stmt->reads = 0;
  if (ODBC_SQL_hold_union(stmt) < 0) {
    drop_subset(stmt);
    return -1;
  }
  for (PLAN* entry = stmt->optimization_list; entry != nullptr; entry = entry->next) {
    if (ODBC_SQL_fetch_subset(stmt, entry) != kEnd) {
      ODBC_SQL_release_union(stmt);
      drop_subset(stmt);
      return -1;
    }
  }
  ODBC_SQL_release_union(stmt);
  trace_counts(stmt);
  if (ODBC_SQL_sort_subset(stmt) < 0) {
    drop_subset(stmt);
    return -1;
  }
  // Counting restarts here, so the final total covers only records that pass the second WHERE test
  // and whose action succeeds.
  stmt->row_total = 0;
  // Every number is read through the first entry's table, so the entries must all concern that
  // table.
  const char* form = stmt->optimization_list->table->correlation_name;
  std::int64_t previous = -1;
  stmt->subset_file->rewind();
  for (;;) {
    auto next = stmt->subset_file->read_next();
    if (!next.ok()) {
      SQLPostError(stmt->error, "S1000", 35613, platform::temp_file_error_number(next.error));
      drop_subset(stmt);
      return -1;
    }
    const std::uint8_t* b = *next;
    if (b == nullptr) break;
    const auto number = static_cast<std::int32_t>(le32(std::span<const std::uint8_t>(b, 4), 0));
    // Sorting made equal numbers adjacent, so one remembered value is enough: 7, 7, 9 reads record
    // 7 once, then 9.
    if (number == previous) continue;
    previous = number;
    if (ODBC_SQL_check_interrupt(stmt, 35402, 35503) < 0) {
      drop_subset(stmt);
      return -1;
    }
    std::int32_t r = QM_read_record(form, number);
    ++stmt->reads;
    if (r == kErrorRecordDeleted) continue;
    if (r < 0) {
      SQLPostError(stmt->error, "S1000", 35401, r);
      drop_subset(stmt);
      return -1;
    }
    // Changed by another user since its range was read.
    const int where = ODBC_SQL_evaluate_where(stmt);
    if (where < 0) {
      drop_subset(stmt);
      return -1;
    }
    if (where != 1) continue;
    if (stmt->record_action != nullptr && stmt->record_action(stmt) < 0) {
      drop_subset(stmt);
      return -1;
    }
    ++stmt->row_total;
  }
  drop_subset(stmt);
  platform::trace("Records Selected: %ld\n", static_cast<long>(stmt->row_total));
  return 0;
}

}  // namespace

std::int32_t ODBC_SQL_select_records(STMT* stmt) {
  platform::trace("Rushmore: %d\n", stmt->rushmore);
  stmt->row_total = 0;
  // An empty list selects nothing; index_union relies on this test because it dereferences the
  // first entry.
  if (stmt->optimization_list == nullptr) return 0;
  if (stmt->rushmore != 0) return index_union(stmt);
  stmt->reads = 0;
  for (TABLE* t = stmt->tables; t != nullptr; t = t->next) t->records_read = 0;
  if (ODBC_SQL_fetch_records(stmt, stmt->optimization_list) != kEnd) return -1;
  trace_counts(stmt);
  return 0;
}
