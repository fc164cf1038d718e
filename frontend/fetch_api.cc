// Reading a result: SQLBindCol, SQLFetch, SQLGetData, SQLRowCount.
//
// Locations: SQLBindCol 38141 handle, 38142 column past the result (S1002),
// 38143 no memory, 38144 a buffer length below 0 (S1090), 38145 unknown C
// type (S1003). SQLFetch 38161 handle, 38162 no result to fetch (S1010),
// 38169 query timeout (S1T00). SQLGetData 38181 handle, 38182 column past
// the result (S1002), 38183 a result kind without values (S1000), 38184 a
// buffer length below 0 (S1090), 38185 a NULL value and no indicator
// (22002), 38186 no executed result (S1010), 38187 a buffer too small for
// one character of the text (22001; a bound column: 38188, 01004).
// SQLRowCount 38191.
// SQLExtendedFetch 38171 handle, 38172 a direction other than next (S1106).
#include <ctime>

#include "catalog/catalog.h"
#include "engine/engine.h"
#include "exec/convert_to_c.h"
#include "exec/execute.h"
#include "exec/parameter_value.h"
#include "frontend/execution.h"
#include "frontend/prologue.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "sql/sql.h"

namespace {

bool has_rows(const STMT* stmt) {
  bool kind = stmt->result_kind == 11 || stmt->result_kind == 19 || ODBC_catalog_is_result(stmt);
  return kind && stmt->executed && !stmt->need_data;
}

// One value of the current row into the application's buffer: a piece of
// SQLGetData, or a bound column's value (`bound`) that SQLFetch delivers.
SQLRETURN get_data(STMT* stmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                   SQLLEN* pcbValue, bool bound = false) {
  bool catalog = ODBC_catalog_is_result(stmt);
  // A catalog result tells a column past its end itself.
  if (!catalog && (icol == 0 || icol > stmt->column_count)) return SQLPostError(stmt->error, "S1002", 38182);
  if (cbValueMax < 0) return SQLPostError(stmt->error, "S1090", 38184);
  if (icol != stmt->getdata_column) {
    stmt->getdata_column = icol;
    stmt->getdata_offset = 0;
  }
  if (stmt->result_kind != 11 && stmt->result_kind != 19 && !catalog) {
    frontend::trace("SQL_UNKNOWN_TYPE [%d]\n", stmt->result_kind);
    return SQLPostError(stmt->error, "S1000", 38183);
  }
  if (!has_rows(stmt)) return SQLPostError(stmt->error, "S1010", 38186);
  COL* column = nullptr;
  bool is_null = false;
  if (catalog) {
    if (ODBC_catalog_value(stmt, icol, &column, &is_null) < 0) return SQL_ERROR;
  } else if (ODBC_SQL_column_value(stmt, icol, &column, &is_null) < 0) {
    return SQL_ERROR;
  }
  if (is_null) {
    if (pcbValue == nullptr) return SQLPostError(stmt->error, "22002", 38185);
    *pcbValue = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  SQLSMALLINT c_type = fCType;
  if (c_type == SQL_C_DEFAULT) {
    c_type = ODBC_SQL_default_c_type(static_cast<SQLSMALLINT>(column->sql_type));
    if (c_type == 0) c_type = SQL_C_CHAR;
  }
  switch (ODBC_SQL_convert_to_c(stmt, column, c_type, rgbValue, cbValueMax, pcbValue)) {
    case 0:
      return SQL_SUCCESS;
    case 1:
      return SQL_SUCCESS_WITH_INFO;
    case 2:
      // The buffer cannot hold one character of the text: a bound column
      // is cut to nothing, while a piece of SQLGetData that gave nothing
      // would be asked for again and again.
      if (bound) return SQLPostError(stmt->error, "01004", 38188);
      return SQLPostError(stmt->error, "22001", 38187);
    case 100:
      return SQL_NO_DATA_FOUND;
    default:
      return SQL_ERROR;
  }
}

SQLRETURN fetch(STMT* stmt) {
  stmt->getdata_column = 0;
  stmt->getdata_offset = 0;
  if (!has_rows(stmt)) return SQLPostError(stmt->error, "S1010", 38162);
  std::int32_t rc;
  if (ODBC_catalog_is_result(stmt)) {
    rc = ODBC_catalog_fetch(stmt);
  } else {
    const SQLULEN timeout = stmt->options[SQL_QUERY_TIMEOUT];
    if (timeout != 0 && std::difftime(std::time(nullptr), stmt->start_time) > static_cast<double>(timeout))
      return SQLPostError(stmt->error, "S1T00", 38169);
    rc = ODBC_SQL_fetch_row(stmt);
  }
  if (rc == 100) return SQL_NO_DATA_FOUND;
  if (rc < 0) return SQL_ERROR;

  SQLRETURN result = SQL_SUCCESS;
  for (const BINDING* b = stmt->bound_columns; b != nullptr; b = b->next) {
    // A binding without a buffer delivers nothing.
    if (b->rgbValue == nullptr) continue;
    // Each binding reads its value from the start.
    stmt->getdata_column = 0;
    SQLRETURN one = get_data(stmt, static_cast<SQLUSMALLINT>(b->icol), b->fCType, b->rgbValue, b->cbValueMax,
                             b->pcbValue, true);
    if (one == SQL_ERROR) return one;
    if (one == SQL_SUCCESS_WITH_INFO) result = one;
  }
  stmt->getdata_column = 0;
  stmt->getdata_offset = 0;
  return result;
}

SQLRETURN bind_col(STMT* stmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                   SQLLEN* pcbValue) {
  if (icol == 0 || icol > stmt->column_count) return SQLPostError(stmt->error, "S1002", 38142);
  if (cbValueMax < 0) return SQLPostError(stmt->error, "S1090", 38144);
  if (!frontend::c_type_is_known(fCType)) return SQLPostError(stmt->error, "S1003", 38145);
  BINDING* binding = nullptr;
  for (BINDING* b = stmt->bound_columns; b != nullptr && binding == nullptr; b = b->next)
    if (b->icol == static_cast<std::int16_t>(icol)) binding = b;
  if (binding == nullptr) {
    binding = platform::heap_new<BINDING>("BINDING").release();
    if (binding == nullptr) return SQLPostError(stmt->error, "S1001", 38143);
    binding->icol = static_cast<std::int16_t>(icol);
    BINDING** link = &stmt->bound_columns;
    while (*link != nullptr) link = &(*link)->next;
    *link = binding;
  }
  binding->fCType = fCType;
  binding->rgbValue = rgbValue;
  binding->cbValueMax = cbValueMax;
  binding->pcbValue = pcbValue;
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN SQL_API SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                             SQLLEN cbValueMax, SQLLEN* pcbValue) {
  using namespace frontend;
  trace("SQLBindCol (%p, %u, %d, %p, %ld, %p)\n", hstmt, static_cast<unsigned>(icol),
        static_cast<int>(fCType), rgbValue, static_cast<long>(cbValueMax), static_cast<void*>(pcbValue));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 38143, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLBindCol", 38141) != SQL_SUCCESS) return SQL_ERROR;
    return bind_col(stmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
  });
}

namespace {

// A fetch's outcome where an ODBC 3 application asked for it (the
// statement attributes SQL_ATTR_ROWS_FETCHED_PTR, SQL_ATTR_ROW_STATUS_PTR):
// one row fetched, or none.
SQLRETURN fetch_reported(const STMT* stmt, SQLRETURN rc) {
  if (stmt->rows_fetched != nullptr) *stmt->rows_fetched = SQL_SUCCEEDED(rc) ? 1 : 0;
  if (stmt->row_status != nullptr && SQL_SUCCEEDED(rc)) stmt->row_status[0] = SQL_ROW_SUCCESS;
  return rc;
}

}  // namespace

SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) {
  using namespace frontend;
  trace("SQLFetch (%p)\n", hstmt);
  if (platform::log_is_open(platform::LogId::Trace)) trace("%s", platform::time_text_now().c_str());
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 38161, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLFetch", 38161) != SQL_SUCCESS) return SQL_ERROR;
    return fetch_reported(stmt, fetch(stmt));
  });
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                             SQLLEN cbValueMax, SQLLEN* pcbValue) {
  using namespace frontend;
  trace("SQLGetData (%p, %u, %d, rgbValue, %ld, pcbValue)\n", hstmt, static_cast<unsigned>(icol),
        static_cast<int>(fCType), static_cast<long>(cbValueMax));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 38181, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLGetData", 38181) != SQL_SUCCESS) return SQL_ERROR;
    return get_data(stmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
  });
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT hstmt, SQLLEN* pcrow) {
  using namespace frontend;
  trace("SQLRowCount (%p, pcrow)\n", hstmt);
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 38191, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLRowCount", 38191) != SQL_SUCCESS) return SQL_ERROR;
    if (pcrow != nullptr) *pcrow = stmt->row_count;
    return SQL_SUCCESS;
  });
}

// The Driver Manager maps an ODBC 3 application's SQLFetchScroll onto
// SQLExtendedFetch: the next row of a one-row rowset is SQLFetch; any other
// direction is not available on a forward-only cursor (S1106 at 38172).
SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                                   SQLUSMALLINT* rgfRowStatus) {
  using namespace frontend;
  trace("SQLExtendedFetch (%p, %u, %ld)\n", hstmt, static_cast<unsigned>(fFetchType),
        static_cast<long>(irow));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 38171, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLExtendedFetch", 38171) != SQL_SUCCESS) return SQL_ERROR;
    if (fFetchType != SQL_FETCH_NEXT) return SQLPostError(stmt->error, "S1106", 38172);
    SQLRETURN rc = fetch(stmt);
    if (pcrow != nullptr) *pcrow = SQL_SUCCEEDED(rc) ? 1 : 0;
    if (rgfRowStatus != nullptr && SQL_SUCCEEDED(rc)) rgfRowStatus[0] = SQL_ROW_SUCCESS;
    return rc;
  });
}
