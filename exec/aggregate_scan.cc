/*
 * Resets all set-function accumulators of the select list, then runs the statement's record
 * selection with a callback that folds the selected records into them.
 */
#include "exec/aggregate_scan.h"

#include "exec/aggregates.h"
#include "exec/record_selection.h"

namespace {

std::int32_t accumulate(STMT* stmt) {
  ++stmt->aggregate_count;
  for (SELITEM* item = stmt->select_list; item != nullptr; item = item->next)
    if (ODBC_SQL_aggregate_accumulate(stmt, item->expression) < 0) return -1;
  return 0;
}

}  // namespace

std::int32_t ODBC_SQL_aggregate_scan(STMT* stmt) {
  for (SELITEM* item = stmt->select_list; item != nullptr; item = item->next)
    if (ODBC_SQL_aggregate_initialise(item->expression) < 0) return -1;
  stmt->aggregate_count = 0;
  stmt->record_action = accumulate;
  std::int32_t rc = ODBC_SQL_select_records(stmt);
  // One row comes out even when nothing was selected; a failed scan leaves none.
  stmt->row_total = rc < 0 ? 0 : 1;
  return rc;
}
