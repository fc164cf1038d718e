// SQLAllocConnect, SQLDisconnect, SQLFreeConnect and SQLBrowseConnect.
//
// SQLDisconnect takes the database from the connection's statements: 40173
// a statement still needs data (S1010), 40174 a statement's form could not
// be closed (S1000, the engine's code), 40175 a transaction is in progress
// (25000: the application commits or rolls back first).
#include <string.h>

#include "engine/engine.h"
#include "frontend/prologue.h"
#include "frontend/statement.h"
#include "platform/heap.h"
#include "write/transaction.h"

namespace {

// Unlinks `dbc` from its environment's list; false when it is not there.
bool unlink_connection(DBC* dbc) {
  // The walk holds the address of each link, not the record before it, so the head needs no case
  // of its own. With the list A, B, C, unlinking B stores C in A's next, and unlinking A stores B
  // in env->connections. The caller holds connection_list_mutex().
  for (DBC** link = &dbc->env->connections; *link != nullptr; link = &(*link)->next) {
    if (*link == dbc) {
      *link = dbc->next;
      return true;
    }
  }
  return false;
}

// Compares addresses only and changes nothing. The caller holds connection_list_mutex() here too.
bool in_list(const DBC* dbc) {
  for (const DBC* d = dbc->env->connections; d != nullptr; d = d->next)
    if (d == dbc) return true;
  return false;
}

// Takes the field by reference so that it ends up null. SQLDisconnect leaves the record alive, and
// SQLFreeConnect runs over driver and dsn again: without the null it would free the same block
// twice.
void free_string(char*& text) {
  platform::heap_free(text);
  text = nullptr;
}

}  // namespace

SQLRETURN SQL_API SQLAllocConnect(SQLHENV henv, SQLHDBC* phdbc) {
  using namespace frontend;
  trace("SQLAllocConnect (%p, [%p])\n", henv, static_cast<void*>(phdbc));
  flight("SQLAllocConnect (%p, [%p])\n", henv, static_cast<void*>(phdbc));
  if (!handle_is_live(HandleKind::Env, henv)) return SQL_INVALID_HANDLE;
  auto* env = static_cast<ENV*>(henv);
  return guarded(&env->error, 40113, [&]() -> SQLRETURN {
    // QM_open_connection is passed no environment, so the right one is made current first.
    std::int32_t result = QM_set_env(env->engine_env);
    if (result < 0) return SQLPostError(env->error, "S1000", 40112, result);
    platform::HeapPtr<DBC> dbc = platform::heap_new<DBC>("DBC");
    // Both refusals come before the engine connection is opened, so only the record has to be
    // given back, and its owning pointer does that.
    if (!dbc || phdbc == nullptr) return SQLPostError(env->error, "S1001", 40113);
    dbc->env = env;
    result = QM_open_connection(&dbc->engine_connection);
    if (result < 0) return SQLPostError(env->error, "S1000", 40114, result);
    // From here a failure must also close the engine connection, which the owning pointer knows
    // nothing about.
    if (!handle_register(HandleKind::Dbc, dbc.get())) {
      QM_close_connection();
      return SQLPostError(env->error, "S1001", 40113);
    }
    dbc->autocommit = 1;
    dbc->txn_isolation = 1;
    {
      // The new record becomes the head, so the list runs from newest to oldest.
      std::lock_guard lock(connection_list_mutex());
      dbc->next = env->connections;
      env->connections = dbc.get();
    }
    *phdbc = dbc.release();
    trace("SQLAllocConnect (%p, [%p]): %p\n", henv, static_cast<void*>(phdbc), *phdbc);
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) {
  using namespace frontend;
  trace("SQLDisconnect (%p)\n", hdbc);
  if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<DBC*>(hdbc);
  return guarded(&dbc->error, 40179, [&]() -> SQLRETURN {
    if (prologue(dbc, "SQLDisconnect", 40171) != SQL_SUCCESS) return SQL_ERROR;
    // A transaction in progress is the application's to end first.
    if (dbc->database_open && QM_transaction_pending()) return SQLPostError(dbc->error, "25000", 40175);
    // A statement waiting for SQLPutData would finish on whatever database
    // the connection has then: the disconnection waits for it to finish or
    // be cancelled.
    for (const STMT* s = dbc->statements; s != nullptr; s = s->next)
      if (s->need_data) return SQLPostError(dbc->error, "S1010", 40173);
    // No statement keeps anything of the database past it: each closes its
    // forms, gives up its result and its prepared statement, and is an
    // allocated statement again, still the application's handle.
    for (STMT* s = dbc->statements; s != nullptr; s = s->next) {
      std::int32_t rc = statement_release_database(s);
      if (rc < 0) return SQLPostError(dbc->error, "S1000", 40174, rc);
    }
    if (prologue(dbc, "SQLDisconnect", 40171) != SQL_SUCCESS) return SQL_ERROR;
    if (dbc->database_open) {
      std::int32_t result = QM_close_database();
      if (result < 0) return SQLPostError(dbc->error, "S1000", 40172, result);
      dbc->database_open = 0;
    }
    free_string(dbc->driver);
    free_string(dbc->dsn);
    // The password is not kept past the connection it signed on.
    explicit_bzero(dbc->password, sizeof dbc->password);
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC hdbc) {
  using namespace frontend;
  trace("SQLFreeConnect (%p)\n", hdbc);
  if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<DBC*>(hdbc);
  return guarded(&dbc->error, 40189, [&]() -> SQLRETURN {
    if (prologue(dbc, "SQLFreeConnect", 40181) != SQL_SUCCESS) return SQL_ERROR;
    if (dbc->statements != nullptr) return SQLPostError(dbc->error, "S1010", 40182);
    // Checked before the engine connection goes, so that a refusal leaves
    // the record whole and usable.
    if (std::lock_guard lock(connection_list_mutex()); !in_list(dbc))
      return SQLPostError(dbc->error, "S1000", 40184);
    std::int32_t result = QM_close_connection();
    // A failed close returns while the record is still linked and registered, so the handle stays
    // valid.
    if (result < 0) return SQLPostError(dbc->error, "S1000", 40183, result);
    {
      // The lock of the check above ended with its if statement, so it is taken again for the
      // change.
      std::lock_guard lock(connection_list_mutex());
      unlink_connection(dbc);
    }
    handle_unregister(HandleKind::Dbc, dbc);
    free_string(dbc->driver);
    free_string(dbc->dsn);
    free_string(dbc->translate_dll);
    free_string(dbc->current_qualifier);
    // A plain memset just before the block is freed could be optimised away; explicit_bzero is
    // not.
    explicit_bzero(dbc->password, sizeof dbc->password);
    connection_lock_free(dbc);
    platform::heap_free(dbc);
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC hdbc, SQLCHAR* /*szConnStrIn*/, SQLSMALLINT /*cbConnStrIn*/,
                                   SQLCHAR* /*szConnStrOut*/, SQLSMALLINT /*cbConnStrOutMax*/,
                                   SQLSMALLINT* /*pcbConnStrOut*/) {
  using namespace frontend;
  trace("SQLBrowseConnect ()\n");
  if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
  // The arguments are not looked at; the handle only has to be live to hold the diagnostic.
  return SQLPostError(static_cast<DBC*>(hdbc)->error, "IM001", 40161);
}
