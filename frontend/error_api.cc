// SQLError: reports and consumes the pending error of one handle.
#include <cstring>

#include "engine/engine.h"
#include "frontend/odbc3_states.h"
#include "frontend/prologue.h"
#include "odbc/odbc_version.h"

namespace {

SQLRETURN no_more_errors(SQLCHAR* szSqlState, SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                         SQLSMALLINT* pcbErrorMsg) {
  frontend::trace("SQLError: No More Errors!\n");
  if (szSqlState) std::memcpy(szSqlState, "00000", 6);
  if (szErrorMsg && cbErrorMsgMax > 0) szErrorMsg[0] = '\0';
  if (pcbErrorMsg) *pcbErrorMsg = 0;
  return SQL_NO_DATA_FOUND;
}

}  // namespace

SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* szSqlState,
                           SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                           SQLSMALLINT* pcbErrorMsg) {
  using namespace frontend;
  trace("SQLError (%p, %p, %p, %p, %p, %p, %d, %p)\n", henv, hdbc, hstmt, static_cast<void*>(szSqlState),
        static_cast<void*>(pfNativeError), static_cast<void*>(szErrorMsg), cbErrorMsgMax,
        static_cast<void*>(pcbErrorMsg));

  // Only the one handle chosen here is read: an error pending on a
  // connection is not reported by a call that names one of its statements.
  ErrorSlot* slot = nullptr;
  bool statement = false;
  bool version3 = false;  // the state as an ODBC 3 application reads it
  std::int32_t result = 0;
  std::uint32_t refused_location = 0;
  if (hstmt != nullptr) {
    if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
    auto* stmt = static_cast<STMT*>(hstmt);
    slot = &stmt->error;
    statement = true;
    version3 = odbc3(stmt);
    result = QM_set_statement(stmt->engine_statement);
    refused_location = 38201;
  } else if (hdbc != nullptr) {
    if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
    auto* dbc = static_cast<DBC*>(hdbc);
    slot = &dbc->error;
    version3 = odbc3(dbc);
    result = QM_set_connection(dbc->engine_connection);
    refused_location = 38202;
  } else if (henv != nullptr) {
    if (!handle_is_live(HandleKind::Env, henv)) return SQL_INVALID_HANDLE;
    auto* env = static_cast<ENV*>(henv);
    slot = &env->error;
    version3 = odbc3(env);
    result = QM_set_env(env->engine_env);
    refused_location = 38203;
  } else {
    result = QM_set_env(nullptr);  // no handle: no engine environment either
  }

  return guarded(slot, 38209, [&]() -> SQLRETURN {
    if (result < 0 && slot) return SQLPostError(*slot, "S1000", refused_location, result);
    QM_set_debug_marker("SQLError");
    // Without room for a message the error stays pending for a later call.
    if (cbErrorMsgMax == 0 || pcbErrorMsg == nullptr) return SQL_NO_DATA_FOUND;
    if (slot == nullptr || slot->sqlstate[0] == '\0')
      return no_more_errors(szSqlState, szErrorMsg, cbErrorMsgMax, pcbErrorMsg);

    trace("SQLError: '%s'\n", slot->sqlstate);
    if (statement) trace("Error Location: %u\n", slot->error_location);
    std::string message = reported_message(*slot, version3);
    if (szSqlState) std::memcpy(szSqlState, reported_state(*slot, version3), 6);
    if (pfNativeError) *pfNativeError = slot->native_error;
    slot->sqlstate[0] = '\0';
    slot->native_error = 0;  // the location stays

    // The message is cut to the caller's buffer, never written past it.
    SQLRETURN rc = SQL_SUCCESS;
    std::size_t room = cbErrorMsgMax > 0 ? static_cast<std::size_t>(cbErrorMsgMax) - 1 : 0;
    std::size_t copied = message.size();
    if (copied > room) {
      copied = room;
      rc = SQL_SUCCESS_WITH_INFO;
    }
    if (szErrorMsg && cbErrorMsgMax > 0) {
      std::memcpy(szErrorMsg, message.data(), copied);
      szErrorMsg[copied] = '\0';
    }
    *pcbErrorMsg = static_cast<SQLSMALLINT>(message.size() > 32767 ? 32767 : message.size());
    return rc;
  });
}
