// SQLExecute, SQLExecDirect, and the data-at-execution exchange that may
// come between SQLExecute and the execution: SQLParamData, SQLPutData.
//
// Locations: SQLExecute 35701 handle, 35702 cursor name, 35703 form open,
// 35704 a marker without a binding (07001), 35705 a bound length that is
// no length (S1090), 35706 not prepared or data pending (S1010).
// SQLExecDirect 35801. SQLParamData 35901 handle, 35904 no data pending
// (S1010). SQLPutData 35902 handle, 35905 no parameter waiting for data
// (S1010), 35906 a length that is no length (S1090), 35907 more than the
// column holds (22001), 35908 no memory (S1001), 35909 a null value
// pointer with a length (S1009).
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "database/open_form.h"
#include "engine/engine.h"
#include "exec/execute.h"
#include "exec/wide_text.h"
#include "frontend/execution.h"
#include "frontend/prologue.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "sql/sql.h"

namespace {

using platform::LogId;

// SQL_NTS, SQL_NULL_DATA and the data-at-execution lengths are the only
// negative lengths.
bool length_is_valid(SQLLEN n) {
  return n >= 0 || n == SQL_NTS || n == SQL_NULL_DATA || n == SQL_DATA_AT_EXEC ||
         n <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

const PARAM* binding_of(const STMT* stmt, std::int32_t number) {
  for (const PARAM* p = stmt->params; p != nullptr; p = p->next)
    if (p->ipar == number) return p;
  return nullptr;
}

// Drops what earlier SQLPutData calls gave, so that an execution starts
// with no value for its data-at-execution parameters.
void clear_supplied_data(STMT* stmt) {
  for (PARAM* p = stmt->params; p != nullptr; p = p->next) {
    if (!frontend::param_at_execution(p)) continue;
    platform::heap_free(p->buffer);
    p->buffer = nullptr;
    p->buffer_size = 0;
    p->buffer_length = 0;
  }
}

// Bytes the value of a data-at-execution parameter may take.
SQLLEN data_capacity(const PARAM* p, SQLSMALLINT c_type) {
  // The block is one private-heap block with a two-byte terminator.
  constexpr SQLLEN kLargest = static_cast<SQLLEN>(platform::kMaxHeapBlock) - 3;
  if (!frontend::c_type_is_text(c_type)) return frontend::c_type_size(c_type);
  SQLLEN unit = c_type == SQL_C_WCHAR ? 2 : 1;
  if (p->cbColDef == 0 || p->cbColDef > static_cast<SQLULEN>(kLargest / unit)) return kLargest & ~SQLLEN{1};
  return static_cast<SQLLEN>(p->cbColDef) * unit;
}

SQLRETURN execute(STMT* stmt) {
  using frontend::trace;
  stmt->start_time = std::time(nullptr);
  if (stmt->need_data || (stmt->result_kind != 11 && stmt->result_kind != 19))
    return SQLPostError(stmt->error, "S1010", 35706);
  if (stmt->cursor_name == nullptr) {
    char name[32];
    std::snprintf(
        name, sizeof name, "SQL_CUR_%08lx",
        static_cast<unsigned long>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(stmt))));
    stmt->cursor_name = platform::heap_strdup(name, "cursor name");
    if (stmt->cursor_name == nullptr) return SQLPostError(stmt->error, "S1001", 35702);
  }
  if (platform::log_is_open(LogId::Trace))
    trace("Start Time: %s", platform::time_text(stmt->start_time).c_str());

  for (std::int32_t n = 1; n <= stmt->parameter_count; ++n)
    if (binding_of(stmt, n) == nullptr) return SQLPostError(stmt->error, "07001", 35704);
  for (const PARAM* p = stmt->params; p != nullptr; p = p->next)
    if (p->pcbValue != nullptr && !length_is_valid(*p->pcbValue))
      return SQLPostError(stmt->error, "S1090", 35705);

  for (TABLE* t = stmt->tables; t != nullptr; t = t->next) {
    std::int32_t rc = QM_open_form(t->table_name, t->correlation_name);
    trace("QM_open_form (%s, %s): %d\n", t->table_name, t->correlation_name, rc);
    if (rc < 0) return SQLPostError(stmt->error, "S1000", 35703, rc);
    t->records_read = 0;
  }
  // The cancel mark of an earlier execution ends here.
  std::atomic_ref<char>(stmt->state).store(' ', std::memory_order_release);
  stmt->executed = 0;

  bool waiting = false;
  for (const PARAM* p = stmt->params; p != nullptr && !waiting; p = p->next)
    waiting = frontend::param_at_execution(p);
  if (waiting) {
    clear_supplied_data(stmt);
    stmt->need_data = 1;
    stmt->current_param = nullptr;
    return SQL_NEED_DATA;
  }
  return frontend::statement_execute(stmt);
}

SQLRETURN param_data(STMT* stmt, SQLPOINTER* prgbValue) {
  if (!stmt->need_data) return SQLPostError(stmt->error, "S1010", 35904);
  PARAM* p = stmt->current_param == nullptr ? stmt->params : stmt->current_param->next;
  while (p != nullptr && !frontend::param_at_execution(p)) p = p->next;
  stmt->current_param = p;
  if (p == nullptr) return frontend::statement_execute(stmt);
  if (prgbValue != nullptr) *prgbValue = p->rgbValue;
  return SQL_NEED_DATA;
}

SQLRETURN put_data(STMT* stmt, SQLPOINTER rgbValue, SQLLEN cbValue) {
  PARAM* p = stmt->current_param;
  if (!stmt->need_data || p == nullptr) return SQLPostError(stmt->error, "S1010", 35905);
  if (cbValue == SQL_NULL_DATA) {
    platform::heap_free(p->buffer);
    p->buffer = nullptr;
    p->buffer_size = 0;
    p->buffer_length = 0;
    return SQL_SUCCESS;
  }
  if (cbValue < 0 && cbValue != SQL_NTS) return SQLPostError(stmt->error, "S1090", 35906);
  const SQLSMALLINT c_type = frontend::param_c_type(p);
  const bool text = frontend::c_type_is_text(c_type);
  const SQLLEN capacity = data_capacity(p, c_type);

  SQLLEN length;
  if (!text) {
    length = capacity;  // a fixed-size value: its own bytes, whatever cbValue says
  } else if (cbValue == SQL_NTS) {
    length = 0;
    if (rgbValue != nullptr) {
      const auto* bytes = static_cast<const unsigned char*>(rgbValue);
      length = c_type == SQL_C_WCHAR
                   ? static_cast<SQLLEN>(ODBC_SQL_utf16_length(bytes, static_cast<std::size_t>(-1) / 2))
                   : static_cast<SQLLEN>(std::strlen(static_cast<const char*>(rgbValue)));
    }
  } else {
    length = cbValue;
  }
  if (rgbValue == nullptr && length > 0) return SQLPostError(stmt->error, "S1009", 35909);

  if (p->buffer == nullptr) {
    p->buffer =
        static_cast<char*>(platform::heap_alloc(static_cast<std::size_t>(capacity) + 2, "parameter data"));
    if (p->buffer == nullptr) return SQLPostError(stmt->error, "S1001", 35908);
    p->buffer_size = capacity;
    p->buffer_length = 0;
  }
  if (!text) {
    if (length > 0) std::memcpy(p->buffer, rgbValue, static_cast<std::size_t>(length));
    p->buffer_length = length;
    return SQL_SUCCESS;
  }
  // Pieces are appended; the block was zero-filled, so the text stays
  // terminated.
  if (length > p->buffer_size - p->buffer_length) return SQLPostError(stmt->error, "22001", 35907);
  if (length > 0) std::memcpy(p->buffer + p->buffer_length, rgbValue, static_cast<std::size_t>(length));
  p->buffer_length += length;
  return SQL_SUCCESS;
}

}  // namespace

namespace frontend {

SQLRETURN statement_execute(STMT* stmt) {
  stmt->need_data = 0;
  stmt->current_param = nullptr;
  std::atomic_ref<char>(stmt->state).store(' ', std::memory_order_release);
  std::int32_t result = ODBC_SQL_execute(stmt);
  if (platform::log_is_open(LogId::Sql)) {
    platform::log_printf(LogId::Sql, "Execute SQL [%p]: %d", static_cast<void*>(stmt), result);
    if (result < 0)
      platform::log_printf(LogId::Sql, " (%s [%d])\n", stmt->error.sqlstate,
                           static_cast<int>(stmt->error.error_location));
    else
      platform::log_printf(LogId::Sql, "\n");
  }
  if (result < 0) return SQL_ERROR;
  stmt->executed = 1;
  // A warning of the execution (01S07) waits in the error slot.
  const SQLRETURN done = result > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  // An executed SELECT holds a cursor; the calling program "MSACCESS.EXE"
  // was counted when it prepared the statement.
  if (std::strcmp(stmt->verb, "SELECT") == 0 && stmt->active == 0 &&
      std::strcmp(stmt->dbc->env->program_name, "MSACCESS.EXE") != 0) {
    stmt->active = 1;
    ++stmt->dbc->active_statements;
  }
  return done;
}

}  // namespace frontend

SQLRETURN SQL_API SQLExecute(SQLHSTMT hstmt) {
  using namespace frontend;
  trace("SQLExecute (%p)\n", hstmt);
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 35702, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLExecute", 35701) != SQL_SUCCESS) return SQL_ERROR;
    return execute_parameter_rows(stmt, execute);
  });
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
  using namespace frontend;
  const char* shown = szSqlStr == nullptr ? "(null)" : reinterpret_cast<const char*>(szSqlStr);
  if (szSqlStr != nullptr && cbSqlStr >= 0)
    trace("SQLExecDirect (%p, %.*s, %ld)\n", hstmt, static_cast<int>(cbSqlStr), shown,
          static_cast<long>(cbSqlStr));
  else
    trace("SQLExecDirect (%p, %s, %ld)\n", hstmt, shown, static_cast<long>(cbSqlStr));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 35801, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLExecDirect", 35801) != SQL_SUCCESS) return SQL_ERROR;
    stmt->start_time = std::time(nullptr);
    SQLRETURN rc = SQLPrepare(hstmt, szSqlStr, cbSqlStr);
    if (rc == SQL_ERROR) return rc;
    return SQLExecute(hstmt);
  });
}

SQLRETURN SQL_API SQLParamData(SQLHSTMT hstmt, SQLPOINTER* prgbValue) {
  using namespace frontend;
  trace("SQLParamData (%p)\n", hstmt);
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 35901, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLParamData", 35901) != SQL_SUCCESS) return SQL_ERROR;
    return param_data(stmt, prgbValue);
  });
}

SQLRETURN SQL_API SQLPutData(SQLHSTMT hstmt, SQLPOINTER rgbValue, SQLLEN cbValue) {
  using namespace frontend;
  trace("SQLPutData (%p)\n", hstmt);
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 35908, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLPutData", 35902) != SQL_SUCCESS) return SQL_ERROR;
    return put_data(stmt, rgbValue, cbValue);
  });
}
