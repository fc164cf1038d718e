// The preparation of a statement: syntax, name resolution, query check,
// planning, in the order the statement parsers run them.
#include <cstring>

#include "database/form_load.h"
#include "sql/check_query.h"
#include "sql/resolve.h"
#include "sql/statement_parse.h"
#include "sql/tree_free.h"

namespace {

// Where each verb posts the failures of loading and releasing its forms.
struct FormLocations {
  std::uint32_t load;
  std::uint32_t clear;
};

// Any verb other than the three compared here, SELECT among them, gets the last pair.
FormLocations form_locations(const STMT* stmt) {
  if (std::strcmp(stmt->verb, "INSERT INTO") == 0) return {30196, 30197};
  if (std::strcmp(stmt->verb, "UPDATE") == 0) return {30264, 30265};
  if (std::strcmp(stmt->verb, "DELETE FROM") == 0) return {30154, 30155};
  return {30243, 30244};
}

// Only a star that is the whole select list counts; with `*, name` the second item makes this
// false.
bool lone_star(const STMT* stmt) {
  const SELITEM* item = stmt->select_list;
  return item != nullptr && item->next == nullptr && item->expression != nullptr &&
         item->expression->kind == kKindStar;
}

// The star is expanded first, so that the select list is resolved with the columns it stands for.
// DELETE FROM has no step of its own and goes straight to the query check. A null plan ends the
// work after that check.
int resolve(STMT* stmt, ODBC_SQL_planner plan) {
  if (std::strcmp(stmt->verb, "SELECT") == 0) {
    if (lone_star(stmt) && ODBC_SQL_expand_star(stmt) < 0) return -1;
    if (ODBC_SQL_resolve_select_list(stmt) < 0) return -1;
    if (ODBC_SQL_resolve_order_by(stmt) < 0) return -1;
  } else if (std::strcmp(stmt->verb, "INSERT INTO") == 0) {
    if (ODBC_SQL_resolve_insert_columns(stmt) < 0) return -1;
  } else if (std::strcmp(stmt->verb, "UPDATE") == 0) {
    if (ODBC_SQL_resolve_set_list(stmt) < 0) return -1;
  }
  if (ODBC_SQL_check_query(stmt) < 0) return -1;
  if (plan != nullptr && plan(stmt) < 0) return -1;
  return 0;
}

// Loads the forms of the FROM list, resolves and plans, and releases the
// forms that were loaded, first failure first.
int prepare(STMT* stmt, ODBC_SQL_planner plan) {
  FormLocations at = form_locations(stmt);
  int result = 0;
  // Marks the first table whose form is not loaded. If the second of three fails, it stays there
  // and the loop below clears only the first.
  const TABLE* loaded_end = stmt->tables;
  for (; loaded_end != nullptr; loaded_end = loaded_end->next) {
    std::int32_t rc = QM_load_form_attributes(loaded_end->table_name);
    if (rc < 0) {
      SQLPostErrorAbout(stmt->error, "S1000", at.load, rc, loaded_end->table_name);
      result = -1;
      break;
    }
  }
  if (result == 0) result = resolve(stmt, plan);
  for (const TABLE* t = stmt->tables; t != loaded_end; t = t->next) {
    std::int32_t rc = QM_clear_form_attributes(t->table_name);
    // Clearing goes on after an error, but its failure is posted only if nothing failed before,
    // which keeps the first error in the slot.
    if (rc < 0 && result == 0) {
      SQLPostError(stmt->error, "S1000", at.clear, rc);
      result = -1;
    }
  }
  return result;
}

}  // namespace

int ODBC_SQL_parse(STMT* stmt, const char* text, int length, ODBC_SQL_planner plan) noexcept {
  int result = ODBC_SQL_parse_text(stmt, text, length);
  if (result == 0) {
    // The function is noexcept, so an exception leaving it would terminate the program; here it
    // becomes a posted failure and takes the same cleanup.
    try {
      result = prepare(stmt, plan);
    } catch (...) {
      result = ODBC_SQL_post_error(stmt, "S1001", 30273);
    }
  }
  if (result < 0) {
    // Failures of the text parse and of the preparation both end here, so the tree and the fields
    // describing the statement are reset together.
    ODBC_SQL_free_statement_nodes(stmt);
    stmt->table_name[0] = '\0';
    stmt->field_name[0] = '\0';
    stmt->result_kind = 31;
    stmt->column_count = 0;
    return -1;
  }
  return 0;
}
