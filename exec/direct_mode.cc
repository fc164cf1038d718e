/*
 * Steps the engine through one form's records until one is not deleted; current_row counts the
 * records passed, deleted ones included, up to row_total.
 */
#include "exec/direct_mode.h"

#include "engine/engine.h"
#include "engine/records.h"
#include "exec/record_selection.h"

std::int32_t ODBC_SQL_fetch_direct(STMT* stmt) {
  const char* form = stmt->tables->correlation_name;
  for (;;) {
    if (stmt->current_row >= stmt->row_total) return 100;
    if (ODBC_SQL_check_interrupt(stmt, 35502, 35503) < 0) return -1;
    // If the first record is deleted, the count moves to 1 and the loop goes on with next reads.
    std::int32_t r = stmt->current_row == 0 ? QM_read_first_record(form) : QM_read_next_record(form);
    if (r == kErrorRecordDeleted) {
      ++stmt->current_row;
      continue;
    }
    if (r == kErrorEndOfFile) {
      // The engine's next read would start again at the first record.
      stmt->current_row = stmt->row_total;
      return 100;
    }
    if (r < 0) {
      SQLPostError(stmt->error, "S1000", 35505, r);
      return -1;
    }
    ++stmt->current_row;
    return 0;
  }
}
