/*
 * Runs a prepared statement from parameter capture to the point where its rows can be fetched,
 * keeping all of its state in the STMT. ODBC_SQL_execute clears what the previous execution left,
 * logs the plan and dispatches on the verb. A SELECT takes one of three paths: an aggregate is
 * only announced, a plain read of one table only has its records counted, and any other query is
 * scanned into temporary files, then marked for DISTINCT, sorted and capped, in that order. The
 * statement owns those files until drop_files deletes them.
 */
#include "exec/execute.h"

#include <cstring>
#include <string>

#include "database/metadata.h"
#include "exec/data_modification.h"
#include "exec/parameter_value.h"
#include "exec/record_selection.h"
#include "exec/result_record.h"
#include "exec/sort.h"
#include "platform/heap.h"
#include "platform/log.h"
#include "platform/temp_file.h"
#include "sql/sql_text.h"

namespace {

using platform::LogId;

// The predicate text is formatted once per plan entry and shared by both logs. An entry of type '
// ' has no predicate to show, and the Sql log takes every type other than ' ' and 'E' as a related
// read, so such an entry needs its related_table set.
void trace_plan(const STMT* stmt) {
  const bool to_trace = platform::log_is_open(LogId::Trace);
  const bool to_sql = platform::log_is_open(LogId::Sql);
  if (!to_trace && !to_sql) return;
  if (to_trace) platform::log_write(LogId::Trace, "Optimization List:\n");
  if (to_sql) platform::log_printf(LogId::Sql, "Optimization List [%p]:\n", static_cast<const void*>(stmt));
  for (const PLAN* p = stmt->optimization_list; p != nullptr; p = p->next) {
    std::string predicate;
    if (p->type != ' ' && p->predicate != nullptr) ODBC_SQL_format_predicate(p->predicate, predicate);
    const TABLE* t = p->table;
    if (to_trace) {
      if (p->type == 'R')
        platform::log_printf(LogId::Trace, "Type: '%c' '%s' ('%s') -> '%s' ('%s')\n", p->type,
                             t->correlation_name, t->table_name, p->related_table->correlation_name,
                             p->related_table->table_name);
      else
        platform::log_printf(LogId::Trace, "Type: '%c' '%s' ('%s')\n", p->type, t->correlation_name,
                             t->table_name);
      if (p->type != ' ') platform::log_printf(LogId::Trace, "%s\n", predicate.c_str());
    }
    if (to_sql) {
      if (p->type == ' ')
        platform::log_printf(LogId::Sql, "Linear read of '%s' ('%s')\n", t->correlation_name, t->table_name);
      else if (p->type == 'E')
        platform::log_printf(LogId::Sql, "Read table '%s' ('%s') via index using expression: %s\n",
                             t->correlation_name, t->table_name, predicate.c_str());
      else
        platform::log_printf(LogId::Sql,
                             "Read related table '%s' ('%s') from table '%s' ('%s') using relationship: %s\n",
                             p->related_table->correlation_name, p->related_table->table_name,
                             t->correlation_name, t->table_name, predicate.c_str());
    }
  }
}

// Each pointer is nulled after its delete, so a second call does nothing more: a failing SELECT
// comes here twice, once at the start and once through failed. The result_record and sort_record
// buffers are kept for the next execution.
void drop_files(STMT* stmt) {
  delete stmt->results_file;
  stmt->results_file = nullptr;
  delete stmt->sort_file;
  stmt->sort_file = nullptr;
  delete stmt->subset_file;
  stmt->subset_file = nullptr;
  delete stmt->row_list;
  stmt->row_list = nullptr;
  stmt->cursor_open = 0;
  stmt->cursor_rows = 0;
  stmt->rowset_start = 0;
}

// A failed execution leaves no result and no temporary file.
std::int32_t failed(STMT* stmt) {
  drop_files(stmt);
  stmt->row_total = 0;
  stmt->current_row = -1;
  return -1;
}

// A static cursor reads its rows from the results file: a statement that
// would stream its rows from the data file is materialised instead.
bool direct_mode(const STMT* stmt) {
  const PLAN* p = stmt->optimization_list;
  return stmt->options[SQL_CURSOR_TYPE] != SQL_CURSOR_STATIC && stmt->table_count == 1 &&
         stmt->where == nullptr && p != nullptr && p->type == ' ' && p->next == nullptr &&
         stmt->distinct == 0 && stmt->order_by == nullptr;
}

// Zero means no limit. With 250 rows, a limit of 100 gives 100 and a limit of 500 leaves 250. The
// narrowing cast cannot overflow, because the limit is below row_count there.
void limit_rows(STMT* stmt) {
  const SQLULEN max_rows = stmt->options[SQL_MAX_ROWS];
  if (max_rows != 0 && static_cast<SQLULEN>(stmt->row_count) > max_rows)
    stmt->row_count = static_cast<std::int32_t>(max_rows);
}

std::int32_t execute_select(STMT* stmt) {
  if (stmt->result_record == nullptr) {
    stmt->result_record = static_cast<std::uint8_t*>(
        platform::heap_alloc(static_cast<std::size_t>(stmt->result_record_length), "result record"));
    // Returns without failed: ODBC_SQL_execute has already dropped the files and reset current_row
    // and row_total.
    if (stmt->result_record == nullptr) return ODBC_SQL_post_error(stmt, "S1001", 35602);
  }
  stmt->aggregate_count = 0;
  if (stmt->result_kind == 19) {
    stmt->current_row = 0;
    // The single row is promised before the scan has run, so a scan error first appears at the
    // fetch. No cap is needed, since the smallest nonzero limit is 1.
    stmt->row_count = 1;
    return 0;
  }
  if (direct_mode(stmt)) {
    const char* form = stmt->tables->table_name;
    std::int32_t existing = QM_existing_records(form);
    if (existing < 0) {
      SQLPostError(stmt->error, "S1000", 35603, existing);
      return failed(stmt);
    }
    std::int32_t active = QM_active_records(form);
    if (active < 0) {
      SQLPostError(stmt->error, "S1000", 35604, active);
      return failed(stmt);
    }
    // row_total also counts the places of deleted records, which the fetch must step over;
    // row_count does not. With 120 places, 20 of them deleted, and a limit of 50, row_total is 120
    // and row_count goes from 100 to 50.
    stmt->row_total = existing;
    stmt->row_count = active;
    limit_rows(stmt);
    stmt->current_row = 0;
    return 0;
  }

  stmt->row_count = 0;
  // "Sort Memory" bounds the statement: its results, sort and subset files
  // and the work areas of its sorts draw from one budget.
  std::shared_ptr<platform::MemoryBudget> budget = platform::MemoryBudget::make();
  if (budget == nullptr) {
    ODBC_SQL_post_error(stmt, "S1001", 35605);
    return failed(stmt);
  }
  // release hands the file to the statement as a raw pointer; from here on drop_files must delete
  // it.
  stmt->results_file =
      platform::TempFile::create(static_cast<std::size_t>(stmt->result_record_length), 0, budget).release();
  if (stmt->results_file == nullptr) {
    platform::trace("Error creating tresults: %d\n", 0);
    ODBC_SQL_post_error(stmt, "S1001", 35605);
    return failed(stmt);
  }
  if (stmt->order_by != nullptr) {
    stmt->sort_file =
        platform::TempFile::create(static_cast<std::size_t>(stmt->sort_record_length), 0, budget).release();
    if (stmt->sort_file == nullptr) {
      platform::trace("Error creating tsort: %d\n", 0);
      ODBC_SQL_post_error(stmt, "S1001", 35607);
      return failed(stmt);
    }
    if (stmt->sort_record == nullptr) {
      stmt->sort_record = static_cast<std::uint8_t*>(
          platform::heap_alloc(static_cast<std::size_t>(stmt->sort_record_length), "sort record"));
      if (stmt->sort_record == nullptr) {
        ODBC_SQL_post_error(stmt, "S1001", 35609);
        return failed(stmt);
      }
    }
  }
  // Must be set before the scan: take_candidate calls it for each combination of records that
  // satisfies the WHERE clause, and a negative answer stops the scan.
  stmt->record_action = ODBC_SQL_write_result;
  if (ODBC_SQL_select_records(stmt) < 0) return failed(stmt);
  stmt->results_file->rewind();
  if (stmt->distinct != 0 && ODBC_SQL_sort_distinct_file(stmt) < 0) return failed(stmt);
  if (stmt->order_by != nullptr) {
    // With no selected records there is nothing to sort, but the file is still rewound for
    // reading.
    if (stmt->row_total > 0 && ODBC_SQL_sort_tag_file(stmt) < 0) return failed(stmt);
    stmt->sort_file->rewind();
  }
  // The cap comes after sorting, so it keeps the first rows in ORDER BY order: of 500 rows with a
  // limit of 10, all 500 are sorted and row_count becomes 10.
  limit_rows(stmt);
  stmt->current_row = 0;
  return 0;
}

}  // namespace

std::int32_t ODBC_SQL_execute(STMT* stmt) {
  ODBC_SQL_print_statement(stmt);
  ODBC_SQL_print_parameters(stmt);
  // Reset before anything can fail, so that an early return already leaves the statement without a
  // result.
  stmt->current_row = -1;
  stmt->row_total = 0;
  // Parameters are read once, here: the rows of this execution, fetched
  // later, answer for the values given now.
  if (ODBC_SQL_capture_parameters(stmt) < 0) {
    // The files of the previous execution are still there at this point and must not outlive the
    // failure.
    drop_files(stmt);
    return -1;
  }
  // The forms were opened again for this execution: field numbers resolved
  // in an earlier one are stale.
  for (TABLE* t = stmt->tables; t != nullptr; t = t->next)
    t->execution = t->execution == UINT32_MAX ? 1 : t->execution + 1;
  // Has to come before execute_select, which overwrites the file pointers without deleting what
  // they held.
  drop_files(stmt);
  trace_plan(stmt);
  if (std::strcmp(stmt->verb, "SELECT") == 0) return execute_select(stmt);
  if (std::strcmp(stmt->verb, "INSERT INTO") == 0) {
    // Set to one row in advance and taken back only on a negative answer, so an insert that ends
    // with a warning (1) still counts its row.
    stmt->row_count = 1;
    std::int32_t rc = ODBC_SQL_insert_record(stmt);
    platform::trace("Inserted?: %d\n", rc);
    if (rc < 0) stmt->row_count = 0;
    return rc;
  }
  if (std::strcmp(stmt->verb, "UPDATE") == 0 || std::strcmp(stmt->verb, "DELETE FROM") == 0)
    return ODBC_SQL_modify_records(stmt);
  stmt->row_count = 0;
  return ODBC_SQL_post_error(stmt, "IM001", 35704);
}
