// SQLGetDiagRec and SQLGetDiagField: the ODBC 3 reading of a handle's
// error slot, as one diagnostic record.
//
// A handle holds at most one pending error, so there is at most record 1.
// Reading it leaves it in place: unixODBC reads each record once when a
// call fails and then hands the application's own SQLGetDiagRec calls on to
// the driver, which must answer them the same. The handle's next call
// forgets a record that has been read (odbc/error_slot.h), so that it is
// not reported again for a later failure. The SQLSTATE and the message
// name the state the environment's ODBC version reads
// (frontend/odbc3_states.h).
//
// These calls post nothing: a record number below 1 (or a negative message
// buffer) is SQL_ERROR, a record that does not exist SQL_NO_DATA.
#include <cstring>

#include "engine/engine.h"
#include "frontend/odbc3_states.h"
#include "frontend/prologue.h"
#include "odbc/odbc_version.h"

namespace {

// The handle a diagnostic call names: its error slot, its statement or
// connection (for the header fields), and its ODBC version.
struct DiagHandle {
  ErrorSlot* slot = nullptr;
  STMT* stmt = nullptr;
  DBC* dbc = nullptr;
  bool version3 = false;
};

// Makes the handle current in the engine (the message names the engine's
// last error location); SQL_INVALID_HANDLE for a handle the driver has not
// handed out, or of a type it has none of (descriptors).
SQLRETURN find_handle(SQLSMALLINT type, SQLHANDLE handle, DiagHandle* out) {
  using frontend::handle_is_live;
  using frontend::HandleKind;
  switch (type) {
    case SQL_HANDLE_ENV: {
      if (!handle_is_live(HandleKind::Env, handle)) return SQL_INVALID_HANDLE;
      auto* env = static_cast<ENV*>(handle);
      *out = {&env->error, nullptr, nullptr, odbc3(env)};
      return QM_set_env(env->engine_env) < 0 ? SQL_ERROR : SQL_SUCCESS;
    }
    case SQL_HANDLE_DBC: {
      if (!handle_is_live(HandleKind::Dbc, handle)) return SQL_INVALID_HANDLE;
      auto* dbc = static_cast<DBC*>(handle);
      *out = {&dbc->error, nullptr, dbc, odbc3(dbc)};
      return QM_set_connection(dbc->engine_connection) < 0 ? SQL_ERROR : SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
      if (!handle_is_live(HandleKind::Stmt, handle)) return SQL_INVALID_HANDLE;
      auto* stmt = static_cast<STMT*>(handle);
      *out = {&stmt->error, stmt, stmt->dbc, odbc3(stmt)};
      return QM_set_statement(stmt->engine_statement) < 0 ? SQL_ERROR : SQL_SUCCESS;
    }
    default:
      return SQL_INVALID_HANDLE;
  }
}

bool pending(const ErrorSlot& slot) { return slot.sqlstate[0] != '\0'; }

// Copies `text` into a buffer of `size` bytes: the whole length in *length;
// a cut text is SQL_SUCCESS_WITH_INFO.
SQLRETURN put_text(const std::string& text, SQLCHAR* out, SQLSMALLINT size, SQLSMALLINT* length) {
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(text.size() > 32767 ? 32767 : text.size());
  if (out == nullptr) return SQL_SUCCESS;
  if (size <= 0) return text.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
  std::size_t room = static_cast<std::size_t>(size) - 1;
  std::size_t n = text.size() < room ? text.size() : room;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n < text.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

template <class T>
SQLRETURN put_number(T value, SQLPOINTER out) {
  if (out != nullptr) std::memcpy(out, &value, sizeof value);
  return SQL_SUCCESS;
}

// Where a state's class and subclass are defined: ODBC's own (the IM class,
// and subclasses with a letter such as 01S02, 42S22, HYC00), else ISO SQL.
const char* origin(const char* state, bool subclass) {
  if (state[0] == 'I' && state[1] == 'M') return "ODBC 3.0";
  if (!subclass) return "ISO 9075";
  for (int i = 2; i < 5; ++i)
    if (state[i] < '0' || state[i] > '9') return "ODBC 3.0";
  return "ISO 9075";
}

SQLRETURN diag_field(const DiagHandle& h, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER info,
                     SQLSMALLINT size, SQLSMALLINT* length) {
  auto* text_out = static_cast<SQLCHAR*>(info);
  // The header fields.
  switch (field) {
    case SQL_DIAG_NUMBER:
      return put_number<SQLINTEGER>(pending(*h.slot) ? 1 : 0, info);
    case SQL_DIAG_ROW_COUNT:
      if (h.stmt == nullptr) return SQL_ERROR;
      return put_number<SQLLEN>(h.stmt->row_count, info);
    case SQL_DIAG_CURSOR_ROW_COUNT:
      // A forward-only cursor does not know its rows before it has read
      // them.
      if (h.stmt == nullptr) return SQL_ERROR;
      return put_number<SQLLEN>(0, info);
    case SQL_DIAG_DYNAMIC_FUNCTION:
      if (h.stmt == nullptr) return SQL_ERROR;
      return put_text("", text_out, size, length);
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
      if (h.stmt == nullptr) return SQL_ERROR;
      return put_number<SQLINTEGER>(SQL_DIAG_UNKNOWN_STATEMENT, info);
    case SQL_DIAG_RETURNCODE:
      return SQL_ERROR;  // the Driver Manager's to answer
    default:
      break;
  }
  if (record < 1) return SQL_ERROR;
  if (record > 1 || !pending(*h.slot)) return SQL_NO_DATA;
  const char* state = frontend::reported_state(*h.slot, h.version3);
  SQLRETURN rc;
  switch (field) {
    case SQL_DIAG_SQLSTATE:
      rc = put_text(state, text_out, size, length);
      break;
    case SQL_DIAG_NATIVE:
      rc = put_number<SQLINTEGER>(h.slot->native_error, info);
      break;
    case SQL_DIAG_MESSAGE_TEXT:
      rc = put_text(frontend::reported_message(*h.slot, h.version3), text_out, size, length);
      break;
    case SQL_DIAG_CLASS_ORIGIN:
      rc = put_text(origin(state, false), text_out, size, length);
      break;
    case SQL_DIAG_SUBCLASS_ORIGIN:
      rc = put_text(origin(state, true), text_out, size, length);
      break;
    case SQL_DIAG_CONNECTION_NAME:
      rc = put_text("", text_out, size, length);
      break;
    case SQL_DIAG_SERVER_NAME:
      rc = put_text(h.dbc != nullptr && h.dbc->dsn != nullptr ? h.dbc->dsn : "", text_out, size, length);
      break;
    case SQL_DIAG_COLUMN_NUMBER:
      if (h.stmt == nullptr) return SQL_ERROR;
      rc = put_number<SQLINTEGER>(SQL_COLUMN_NUMBER_UNKNOWN, info);
      break;
    case SQL_DIAG_ROW_NUMBER:
      if (h.stmt == nullptr) return SQL_ERROR;
      rc = put_number<SQLLEN>(SQL_ROW_NUMBER_UNKNOWN, info);
      break;
    default:
      return SQL_ERROR;
  }
  h.slot->reported = 1;
  return rc;
}

}  // namespace

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord,
                                SQLCHAR* szSqlState, SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg,
                                SQLSMALLINT cbErrorMsgMax, SQLSMALLINT* pcbErrorMsg) {
  using namespace frontend;
  trace("SQLGetDiagRec (%d, %p, %d, %p, %p, %p, %d, %p)\n", static_cast<int>(fHandleType), handle,
        static_cast<int>(iRecord), static_cast<void*>(szSqlState), static_cast<void*>(pfNativeError),
        static_cast<void*>(szErrorMsg), static_cast<int>(cbErrorMsgMax), static_cast<void*>(pcbErrorMsg));
  DiagHandle h;
  SQLRETURN found = find_handle(fHandleType, handle, &h);
  if (found == SQL_INVALID_HANDLE) return found;
  return guarded(nullptr, 0, [&]() -> SQLRETURN {
    if (found != SQL_SUCCESS) return SQL_ERROR;
    QM_set_debug_marker("SQLGetDiagRec");
    if (iRecord < 1 || cbErrorMsgMax < 0) return SQL_ERROR;
    if (iRecord > 1 || !pending(*h.slot)) return SQL_NO_DATA;
    const char* state = reported_state(*h.slot, h.version3);
    trace("SQLGetDiagRec: '%s'\n", state);
    if (szSqlState != nullptr) std::memcpy(szSqlState, state, 6);
    if (pfNativeError != nullptr) *pfNativeError = h.slot->native_error;
    SQLRETURN rc = put_text(reported_message(*h.slot, h.version3), szErrorMsg, cbErrorMsgMax, pcbErrorMsg);
    h.slot->reported = 1;
    return rc;
  });
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord,
                                  SQLSMALLINT fDiagField, SQLPOINTER rgbDiagInfo, SQLSMALLINT cbDiagInfoMax,
                                  SQLSMALLINT* pcbDiagInfo) {
  using namespace frontend;
  trace("SQLGetDiagField (%d, %p, %d, %d, %p, %d, %p)\n", static_cast<int>(fHandleType), handle,
        static_cast<int>(iRecord), static_cast<int>(fDiagField), rgbDiagInfo, static_cast<int>(cbDiagInfoMax),
        static_cast<void*>(pcbDiagInfo));
  DiagHandle h;
  SQLRETURN found = find_handle(fHandleType, handle, &h);
  if (found == SQL_INVALID_HANDLE) return found;
  return guarded(nullptr, 0, [&]() -> SQLRETURN {
    if (found != SQL_SUCCESS) return SQL_ERROR;
    QM_set_debug_marker("SQLGetDiagField");
    return diag_field(h, iRecord, fDiagField, rgbDiagInfo, cbDiagInfoMax, pcbDiagInfo);
  });
}
