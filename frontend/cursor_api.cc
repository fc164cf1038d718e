// The cursor calls: SQLSetCursorName, SQLGetCursorName, SQLCancel,
// SQLMoreResults, and SQLTransact.
//
// Locations: SQLSetCursorName 37201 handle, 37202 duplicate (3C000), 37203
// 19 characters or more (34000), 37204 no memory, 37205 a length that is
// no length (S1090), 37206 no name (S1009). SQLGetCursorName 37211 handle,
// 37212 no name (S1015). SQLCancel 35903 (it makes nothing current, and
// takes the connection only when no other call holds it). SQLTransact
// 37221 an fType that is neither (S1012), 37222 the commit or rollback
// failed (S1000, the engine's code), 37223 handle.
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/engine.h"
#include "frontend/prologue.h"
#include "frontend/statement.h"
#include "platform/heap.h"
#include "write/transaction.h"

namespace {

constexpr std::size_t kCursorNameMax = 18;

SQLRETURN set_cursor_name(STMT* stmt, SQLCHAR* szCursor, SQLSMALLINT cbCursor) {
  if (szCursor == nullptr) return SQLPostError(stmt->error, "S1009", 37206);
  if (cbCursor < 0 && cbCursor != SQL_NTS) return SQLPostError(stmt->error, "S1090", 37205);
  const char* name = reinterpret_cast<const char*>(szCursor);
  // A name with a length need not be terminated; a longer one is refused
  // below without being read further.
  std::size_t length = cbCursor == SQL_NTS ? std::strlen(name) : static_cast<std::size_t>(cbCursor);
  if (length <= kCursorNameMax) {
    for (const STMT* other = stmt->dbc->statements; other != nullptr; other = other->next) {
      if (other == stmt || other->cursor_name == nullptr) continue;
      if (std::strlen(other->cursor_name) == length && std::memcmp(other->cursor_name, name, length) == 0)
        return SQLPostError(stmt->error, "3C000", 37202);
    }
  }
  if (length > kCursorNameMax) return SQLPostError(stmt->error, "34000", 37203);
  char* copy = static_cast<char*>(platform::heap_alloc(length + 1, "cursor name"));
  if (copy == nullptr) return SQLPostError(stmt->error, "S1001", 37204);
  std::memcpy(copy, name, length);
  copy[length] = '\0';  // the block is zero-filled; the terminator is written all the same
  platform::heap_free(stmt->cursor_name);
  stmt->cursor_name = copy;
  return SQL_SUCCESS;
}

SQLRETURN get_cursor_name(STMT* stmt, SQLCHAR* szCursor, SQLSMALLINT cbCursorMax, SQLSMALLINT* pcbCursor) {
  if (stmt->cursor_name == nullptr || stmt->cursor_name[0] == '\0')
    return SQLPostError(stmt->error, "S1015", 37212);
  const std::size_t length = std::strlen(stmt->cursor_name);
  if (pcbCursor != nullptr) *pcbCursor = static_cast<SQLSMALLINT>(length);
  if (cbCursorMax > 0 && length < static_cast<std::size_t>(cbCursorMax)) {
    if (szCursor != nullptr) std::memcpy(szCursor, stmt->cursor_name, length + 1);
    return SQL_SUCCESS;
  }
  if (szCursor != nullptr && cbCursorMax > 0) {
    const std::size_t n = static_cast<std::size_t>(cbCursorMax) - 1;
    std::memcpy(szCursor, stmt->cursor_name, n);
    szCursor[n] = '\0';
  }
  return SQLPostError(stmt->error, "01004", 0);
}

}  // namespace

SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursor) {
  using namespace frontend;
  const char* shown = szCursor == nullptr ? "(null)" : reinterpret_cast<const char*>(szCursor);
  if (szCursor != nullptr && cbCursor >= 0)
    trace("SQLSetCursorName (%p, %.*s, %d)\n", hstmt, static_cast<int>(cbCursor), shown,
          static_cast<int>(cbCursor));
  else
    trace("SQLSetCursorName (%p, %s, %d)\n", hstmt, shown, static_cast<int>(cbCursor));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 37204, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLSetCursorName", 37201) != SQL_SUCCESS) return SQL_ERROR;
    return set_cursor_name(stmt, szCursor, cbCursor);
  });
}

SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursorMax,
                                   SQLSMALLINT* pcbCursor) {
  using namespace frontend;
  trace("SQLGetCursorName (%p, szCursor, %d, pcbCursor)\n", hstmt, static_cast<int>(cbCursorMax));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 37211, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLGetCursorName", 37211) != SQL_SUCCESS) return SQL_ERROR;
    return get_cursor_name(stmt, szCursor, cbCursorMax, pcbCursor);
  });
}

// SQLCancel comes from another thread while SQLExecute or SQLFetch runs on
// the statement and holds its connection's lock, so it takes neither the
// lock nor the engine context: it only marks the statement, and the
// record loop sees the mark at its next record.
SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt) {
  using namespace frontend;
  trace("SQLCancel (%p)\n", hstmt);
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  std::atomic_ref<char>(stmt->state).store('C', std::memory_order_release);
  return guarded(&stmt->error, 35903, [&]() -> SQLRETURN {
    // A call running on the connection in another thread stops at the mark.
    if (!try_enter_connection(stmt->dbc)) return SQL_SUCCESS;
    // Between SQLExecute's SQL_NEED_DATA and the execution the statement
    // waits for the application: cancelling ends the data-at-execution
    // sequence, and the statement is prepared again, as before SQLExecute.
    if (stmt->need_data) {
      stmt->need_data = 0;
      stmt->current_param = nullptr;
    }
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
  using namespace frontend;
  trace("SQLMoreResults (%p)\n", hstmt);
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  // A statement has one result.
  return SQL_NO_DATA_FOUND;
}

namespace {

// Ends the transaction of one connection. A rollback closes the cursors
// of its statements (what they were reading has been given back under
// them); a commit leaves them open.
SQLRETURN end_transaction(DBC* dbc, SQLUSMALLINT fType) {
  using namespace frontend;
  if (!dbc->database_open) return SQL_SUCCESS;
  const bool rollback = fType == SQL_ROLLBACK;
  const std::int32_t rc = rollback ? QM_rollback() : QM_commit();
  trace(rollback ? "QM_rollback (): %d\n" : "QM_commit (): %d\n", static_cast<int>(rc));
  if (rc < 0) return SQLPostError(dbc->error, "S1000", 37222, rc);
  if (rollback)
    for (STMT* s = dbc->statements; s != nullptr; s = s->next) statement_close_cursor(s);
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN SQL_API SQLTransact(SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT fType) {
  using namespace frontend;
  trace("SQLTransact (%p, %p, %u)\n", henv, hdbc, static_cast<unsigned>(fType));
  if (fType != SQL_COMMIT && fType != SQL_ROLLBACK) {
    if (hdbc != nullptr && handle_is_live(HandleKind::Dbc, hdbc))
      return SQLPostError(static_cast<DBC*>(hdbc)->error, "S1012", 37221);
    if (hdbc == nullptr && handle_is_live(HandleKind::Env, henv))
      return SQLPostError(static_cast<ENV*>(henv)->error, "S1012", 37221);
  }
  if (hdbc != nullptr) {
    if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
    auto* dbc = static_cast<DBC*>(hdbc);
    return guarded(&dbc->error, 37223, [&]() -> SQLRETURN {
      if (prologue(dbc, "SQLTransact", 37223) != SQL_SUCCESS) return SQL_ERROR;
      return end_transaction(dbc, fType);
    });
  }
  // Every connection of the environment, each under its own prologue; the
  // first failure is the answer, posted on the environment, and the other
  // connections are still ended.
  if (!handle_is_live(HandleKind::Env, henv)) return SQL_INVALID_HANDLE;
  auto* env = static_cast<ENV*>(henv);
  return guarded(&env->error, 37223, [&]() -> SQLRETURN {
    if (prologue(env, "SQLTransact", 37223) != SQL_SUCCESS) return SQL_ERROR;
    std::vector<DBC*> connections;
    {
      std::lock_guard lock(connection_list_mutex());
      for (DBC* dbc = env->connections; dbc != nullptr; dbc = dbc->next) connections.push_back(dbc);
    }
    SQLRETURN answer = SQL_SUCCESS;
    for (DBC* dbc : connections) {
      const CallScope scope;  // each connection's lock given back before the next is taken
      if (!handle_is_live(HandleKind::Dbc, dbc)) continue;  // freed meanwhile by another thread
      SQLRETURN rc = prologue(dbc, "SQLTransact", 37223);
      if (rc == SQL_SUCCESS) rc = end_transaction(dbc, fType);
      if (rc == SQL_ERROR && answer == SQL_SUCCESS) {
        answer = SQL_ERROR;
        SQLPostError(env->error, "S1000", 37222);
      }
    }
    return answer;
  });
}
