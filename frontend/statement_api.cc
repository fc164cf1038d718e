// SQLAllocStmt and SQLFreeStmt. SQLFreeStmt refuses an fOption other than
// SQL_CLOSE, SQL_DROP, SQL_UNBIND and SQL_RESET_PARAMS with S1092 at 37124.
//
// A connection has as many statements, active ones included, as memory
// allows: each keeps its own forms, record buffers and result files. The
// count of active statements is kept for the trace. In DataEase's network
// mode 'S' every statement takes a slot of the network file DENETWRK.OVL,
// as DataEase's own users do; a file without a free slot refuses the new
// statement (S1000 at 37114 with the engine's "Network File is Full").
#include "catalog/catalog.h"
#include "database/open_form.h"
#include "engine/engine.h"
#include "frontend/prologue.h"
#include "frontend/statement.h"
#include "platform/heap.h"
#include "sql/tree_free.h"

namespace {

constexpr std::int32_t kFormNotOpen = -23;

bool in_list(const STMT* stmt) {
  // SQL_DROP asks this before it closes anything, so a statement its connection does not list is
  // refused untouched.
  for (const STMT* s = stmt->dbc->statements; s != nullptr; s = s->next)
    if (s == stmt) return true;
  return false;
}

void unlink_statement(STMT* stmt) {
  // Walking the links rather than the records lets the head of the list and a later entry be
  // removed by the same assignment.
  for (STMT** link = &stmt->dbc->statements; *link != nullptr; link = &(*link)->next) {
    if (*link == stmt) {
      *link = stmt->next;
      return;
    }
  }
}

// Taken by reference so that the owner's pointer is cleared too and cannot be freed twice.
void free_string(char*& text) {
  platform::heap_free(text);
  text = nullptr;
}

}  // namespace

namespace frontend {

void statement_set_default_options(STMT* stmt) {
  // The array is indexed by the ODBC option number itself. Everything is cleared first, then the
  // options whose default is not 0 are set.
  for (SQLULEN& option : stmt->options) option = 0;
  stmt->options[SQL_CONCURRENCY] = SQL_CONCUR_READ_ONLY;
  stmt->options[SQL_ROWSET_SIZE] = 1;
  stmt->options[SQL_RETRIEVE_DATA] = SQL_RD_ON;
}

void statement_close_cursor(STMT* stmt) {
  stmt->executed = 0;
  // Only an active statement gives its count back, so closing the same cursor twice lowers
  // active_statements once.
  if (stmt->active == 1) {
    stmt->active = 0;
    --stmt->dbc->active_statements;
  }
}

std::int32_t statement_release_database(STMT* stmt) {
  std::int32_t rc = QM_set_statement(stmt->engine_statement);
  if (rc < 0) return rc;
  for (const TABLE* t = stmt->tables; t != nullptr; t = t->next) {
    rc = QM_close_form(t->correlation_name);
    trace("QM_close_form (%.21s): %d\n", t->correlation_name, rc);
    if (rc < 0 && rc != kFormNotOpen) return rc;
  }
  ODBC_catalog_release(stmt);
  statement_close_cursor(stmt);
  ODBC_SQL_free_tree(stmt);
  stmt->need_data = 0;
  stmt->current_param = nullptr;
  stmt->result_kind = 0;
  stmt->verb[0] = '\0';
  stmt->column_count = 0;
  stmt->parameter_count = 0;
  return 0;
}

void statement_free_bindings(STMT* stmt) {
  for (BINDING* b = stmt->bound_columns; b != nullptr;) {
    // The link is read before its record is freed.
    BINDING* next = b->next;
    platform::heap_free(b);
    b = next;
  }
  stmt->bound_columns = nullptr;
}

void statement_free_params(STMT* stmt) {
  for (PARAM* p = stmt->params; p != nullptr;) {
    PARAM* next = p->next;
    platform::heap_free(p->buffer);
    platform::heap_free(p);
    p = next;
  }
  stmt->params = nullptr;
  stmt->current_param = nullptr;
  // parameter_count stays: the prepared text still has its markers, and the
  // next execution must find a binding for each of them.
}

}  // namespace frontend

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* phstmt) {
  using namespace frontend;
  trace("SQLAllocStmt (%p, [%p])\n", hdbc, static_cast<void*>(phstmt));
  if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<DBC*>(hdbc);
  return guarded(&dbc->error, 37113, [&]() -> SQLRETURN {
    if (prologue(dbc, "SQLAllocStmt", 37111) != SQL_SUCCESS) return SQL_ERROR;
    trace("active_statements: %d\n", dbc->active_statements);
    platform::HeapPtr<STMT> stmt = platform::heap_new<STMT>("STMT");
    if (!stmt || phstmt == nullptr) return SQLPostError(dbc->error, "S1001", 37113);
    stmt->dbc = dbc;
    std::int32_t result = QM_open_statement(&stmt->engine_statement);
    if (result < 0) return SQLPostError(dbc->error, "S1000", 37114, result);
    if (!handle_register(HandleKind::Stmt, stmt.get())) {
      QM_close_statement();
      return SQLPostError(dbc->error, "S1001", 37113);
    }
    stmt->next = dbc->statements;
    dbc->statements = stmt.get();
    statement_set_default_options(stmt.get());
    // What the application set on the connection starts every new statement.
    stmt->options[SQL_QUERY_TIMEOUT] = dbc->query_timeout;
    stmt->options[SQL_MAX_ROWS] = dbc->max_rows;
    stmt->state = ' ';
    stmt->active = 0;
    *phstmt = stmt.release();
    trace("SQLAllocStmt (%p, [%p]): %p\n", hdbc, static_cast<void*>(phstmt), *phstmt);
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT fOption) {
  using namespace frontend;
  trace("SQLFreeStmt (%p, %u)\n", hstmt, static_cast<unsigned>(fOption));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  // Kept apart because SQL_DROP frees the statement, and the last trace still needs the
  // connection.
  DBC* dbc = stmt->dbc;
  return guarded(&stmt->error, 37129, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLFreeStmt", 37121) != SQL_SUCCESS) return SQL_ERROR;
    trace("active_statements: %d\n", dbc->active_statements);
    switch (fOption) {
      case SQL_CLOSE:
        // The parsed tree, bindings and parameters stay, so only the cursor's state is lost.
        statement_close_cursor(stmt);
        break;
      case SQL_DROP: {
        // Found and closed in the engine before anything is freed, so that
        // a refusal leaves the statement whole and usable.
        if (!in_list(stmt)) return SQLPostError(stmt->error, "S1000", 37123);
        // Takes no handle: it closes the engine statement that the prologue made current.
        std::int32_t result = QM_close_statement();
        if (result < 0) return SQLPostError(stmt->error, "S1000", 37122, result);
        // Runs while the record still exists, so an active statement is taken off the connection's
        // count.
        statement_close_cursor(stmt);
        // The statement tree with its plan, record buffers, temporary files
        // and cursor name.
        ODBC_SQL_free_tree(stmt);
        statement_free_bindings(stmt);
        statement_free_params(stmt);
        free_string(stmt->cursor_name);
        free_string(stmt->table_search_pattern);
        free_string(stmt->column_search_pattern);
        unlink_statement(stmt);
        // After this handle_is_live no longer accepts the handle, so it has to happen before the
        // memory is released.
        handle_unregister(HandleKind::Stmt, stmt);
        platform::heap_free(stmt);
        break;
      }
      case SQL_UNBIND:
        statement_free_bindings(stmt);
        break;
      case SQL_RESET_PARAMS:
        statement_free_params(stmt);
        break;
      default:
        // Not an option of SQLFreeStmt: nothing is freed.
        return SQLPostError(stmt->error, "S1092", 37124);
    }
    trace("active_statements: %d\n", dbc->active_statements);
    return SQL_SUCCESS;
  });
}
