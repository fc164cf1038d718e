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
// SQLExtendedFetch 38171 handle, 38172 a fetch type the cursor does not
// have (S1106: on a forward-only cursor or a catalog result anything but
// SQL_FETCH_NEXT; SQL_FETCH_BOOKMARK), 38173 a rowset asked to begin before
// the first row (01S06, an ODBC 3 application only).
//
// A fetch delivers a rowset: SQLFetch one row for an ODBC 2 application and
// SQL_ATTR_ROW_ARRAY_SIZE rows for an ODBC 3 one, SQLFetchScroll
// SQL_ATTR_ROW_ARRAY_SIZE rows, SQLExtendedFetch SQL_ROWSET_SIZE rows. Row
// i of a rowset goes to element i of each bound column: column-wise
// (SQL_BIND_TYPE 0) at rgbValue + i x the element's size (the C type's for
// a fixed-size type, else cbValueMax) and pcbValue + i, row-wise
// at i x SQL_BIND_TYPE bytes from both; SQL_ATTR_ROW_BIND_OFFSET_PTR moves
// every address by its value. A forward-only cursor reads its rows in turn;
// a static cursor (exec/static_cursor.h) takes the rowset where the fetch
// orientation puts it, as ODBC's cursor positioning rules say, and leaves
// the rowset's first row current for SQLGetData.
//
// Bookmarks (SQL_USE_BOOKMARKS on, a static cursor): a row's bookmark is
// its number in the cursor, 4 bytes (SQL_C_BOOKMARK, or ODBC 3's
// SQL_C_VARBOOKMARK), read as column 0; SQL_FETCH_BOOKMARK begins the
// rowset at the bookmark (SQLExtendedFetch's irow; SQLFetchScroll's
// SQL_ATTR_FETCH_BOOKMARK_PTR moved by the offset). SQLGetData 38189 and
// SQLBindCol 38146 column 0 without bookmarks (S1002 as any column past
// the result); SQLExtendedFetch / SQLFetchScroll 38174 a bookmark the
// cursor does not have (S1111).
#include <cstring>
#include <ctime>

#include "catalog/catalog.h"
#include "engine/engine.h"
#include "exec/convert_to_c.h"
#include "exec/execute.h"
#include "exec/parameter_value.h"
#include "exec/static_cursor.h"
#include "frontend/execution.h"
#include "frontend/prologue.h"
#include "odbc/odbc_version.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "sql/sql.h"

namespace {

bool has_rows(const STMT* stmt) {
  bool kind = stmt->result_kind == 11 || stmt->result_kind == 19 || ODBC_catalog_is_result(stmt);
  return kind && stmt->executed && !stmt->need_data;
}

bool uses_bookmarks(const STMT* stmt) {
  return stmt->options[SQL_USE_BOOKMARKS] != SQL_UB_OFF &&
         stmt->options[SQL_CURSOR_TYPE] == SQL_CURSOR_STATIC;
}

// Column 0: the current row's bookmark, its number in the static cursor.
SQLRETURN get_bookmark(STMT* stmt, SQLSMALLINT fCType, SQLPOINTER rgbValue, SQLLEN* pcbValue) {
  if (!uses_bookmarks(stmt) ||
      (fCType != SQL_C_BOOKMARK && fCType != SQL_C_VARBOOKMARK && fCType != SQL_C_DEFAULT))
    return SQLPostError(stmt->error, "S1002", 38189);
  if (!has_rows(stmt)) return SQLPostError(stmt->error, "S1010", 38186);
  if (!stmt->cursor_open || stmt->current_row < 1 || stmt->current_row > stmt->cursor_rows)
    return SQLPostError(stmt->error, "S1010", 38186);
  const auto bookmark = static_cast<std::uint32_t>(stmt->current_row);
  if (rgbValue != nullptr) std::memcpy(rgbValue, &bookmark, sizeof bookmark);
  if (pcbValue != nullptr) *pcbValue = sizeof bookmark;
  return SQL_SUCCESS;
}

// One value of the current row into the application's buffer: a piece of
// SQLGetData, or a bound column's value (`bound`) that SQLFetch delivers.
SQLRETURN get_data(STMT* stmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                   SQLLEN* pcbValue, bool bound = false) {
  bool catalog = ODBC_catalog_is_result(stmt);
  if (icol == 0 && !catalog) return get_bookmark(stmt, fCType, rgbValue, pcbValue);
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

// The next row of a forward-only read: 0, 100 or -1 after posting.
std::int32_t next_row(STMT* stmt) {
  if (ODBC_catalog_is_result(stmt)) return ODBC_catalog_fetch(stmt);
  const SQLULEN timeout = stmt->options[SQL_QUERY_TIMEOUT];
  if (timeout != 0 && std::difftime(std::time(nullptr), stmt->start_time) > static_cast<double>(timeout))
    return SQLPostError(stmt->error, "S1T00", 38169);
  return ODBC_SQL_fetch_row(stmt);
}

template <class T>
T* element(T* first, SQLULEN row, SQLULEN step, SQLULEN offset) {
  if (first == nullptr) return nullptr;
  return reinterpret_cast<T*>(reinterpret_cast<char*>(first) + offset + row * step);
}

// The current row's bound columns into element `row` of the rowset.
SQLRETURN deliver(STMT* stmt, SQLULEN row) {
  const SQLULEN bind_type = stmt->options[SQL_BIND_TYPE];
  const SQLULEN offset = stmt->row_bind_offset != nullptr ? *stmt->row_bind_offset : 0;
  SQLRETURN result = SQL_SUCCESS;
  for (const BINDING* b = stmt->bound_columns; b != nullptr; b = b->next) {
    // A binding without a buffer delivers nothing.
    if (b->rgbValue == nullptr) continue;
    // A column-wise array of a fixed-size type has elements of its size,
    // whatever buffer length came with it.
    const SQLLEN fixed = frontend::c_type_size(b->fCType);
    const auto element_size = static_cast<SQLULEN>(fixed > 0 ? fixed : b->cbValueMax);
    const SQLULEN value_step = bind_type == SQL_BIND_BY_COLUMN ? element_size : bind_type;
    const SQLULEN length_step = bind_type == SQL_BIND_BY_COLUMN ? sizeof(SQLLEN) : bind_type;
    // Each binding reads its value from the start.
    stmt->getdata_column = 0;
    SQLRETURN one = get_data(stmt, static_cast<SQLUSMALLINT>(b->icol), b->fCType,
                             element(static_cast<char*>(b->rgbValue), row, value_step, offset), b->cbValueMax,
                             element(b->pcbValue, row, length_step, offset), true);
    if (one == SQL_ERROR) return one;
    if (one == SQL_SUCCESS_WITH_INFO) result = one;
  }
  stmt->getdata_column = 0;
  stmt->getdata_offset = 0;
  return result;
}

// Where a static cursor's next rowset begins (ODBC's cursor positioning
// rules): a row number, 0 before the first row, rows + 1 after the last.
// *overlap is set when a rowset asked to begin before row 1 begins there.
// -1: a fetch type the cursor does not have.
std::int64_t rowset_start(const STMT* stmt, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN rowset,
                          std::int64_t bookmark, bool* overlap) {
  const std::int64_t rows = stmt->cursor_rows;
  const std::int64_t current = stmt->rowset_start;
  const auto size = static_cast<std::int64_t>(rowset);
  const std::int64_t after = rows + 1;
  auto absolute = [&](std::int64_t n) -> std::int64_t {
    if (n > 0) return n > rows ? after : n;
    if (n == 0) return 0;
    if (-n <= rows) return rows + n + 1;
    return -n > size ? 0 : 1;
  };
  switch (orientation) {
    case SQL_FETCH_NEXT:
      if (current == 0) return 1;
      return current + size > rows ? after : current + size;
    case SQL_FETCH_FIRST:
      return 1;
    case SQL_FETCH_LAST:
      return rows <= size ? 1 : rows - size + 1;
    case SQL_FETCH_ABSOLUTE:
      return absolute(offset);
    case SQL_FETCH_PRIOR:
      if (current == 0 || current == 1) return 0;
      if (current > rows) return rows < size ? 1 : rows - size + 1;
      if (current <= size) {
        *overlap = true;
        return 1;
      }
      return current - size;
    case SQL_FETCH_RELATIVE: {
      if ((current == 0 && offset > 0) || (current > rows && offset < 0)) return absolute(offset);
      if (current == 0) return 0;
      if (current > rows) return after;
      const std::int64_t target = current + offset;
      if (target < 1) {
        if (current == 1 || -offset > size) return 0;
        *overlap = true;
        return 1;
      }
      return target > rows ? after : target;
    }
    case SQL_FETCH_BOOKMARK: {
      const std::int64_t target = bookmark + offset;
      if (target < 1) return 0;
      return target > rows ? after : target;
    }
    default:
      return -1;
  }
}

// One fetch of a rowset of `rowset` rows; the rows fetched into *pcrow and
// each row's status into `status` (both where not null).
SQLRETURN fetch_rowset(STMT* stmt, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN rowset, SQLULEN* pcrow,
                       SQLUSMALLINT* status, std::int64_t bookmark = 0) {
  stmt->getdata_column = 0;
  stmt->getdata_offset = 0;
  if (pcrow != nullptr) *pcrow = 0;
  if (!has_rows(stmt)) return SQLPostError(stmt->error, "S1010", 38162);
  if (rowset == 0) rowset = 1;
  const bool scrolls = stmt->options[SQL_CURSOR_TYPE] == SQL_CURSOR_STATIC && !ODBC_catalog_is_result(stmt);
  if (!scrolls && orientation != SQL_FETCH_NEXT) return SQLPostError(stmt->error, "S1106", 38172);

  SQLRETURN result = SQL_SUCCESS;
  SQLULEN fetched = 0;
  if (!scrolls) {
    for (; fetched < rowset; ++fetched) {
      const std::int32_t rc = next_row(stmt);
      if (rc == 100) break;
      if (rc < 0) return SQL_ERROR;
      const SQLRETURN one = deliver(stmt, fetched);
      if (one == SQL_ERROR) return one;
      if (one == SQL_SUCCESS_WITH_INFO) result = one;
    }
  } else {
    if (!stmt->cursor_open && ODBC_SQL_open_static_cursor(stmt) < 0) return SQL_ERROR;
    bool overlap = false;
    if (orientation == SQL_FETCH_BOOKMARK &&
        (!uses_bookmarks(stmt) || bookmark < 1 || bookmark > stmt->cursor_rows))
      return SQLPostError(stmt->error, "S1111", 38174);
    const std::int64_t start = rowset_start(stmt, orientation, offset, rowset, bookmark, &overlap);
    if (start < 0) return SQLPostError(stmt->error, "S1106", 38172);
    const std::int64_t rows = stmt->cursor_rows;
    stmt->rowset_start = static_cast<std::int32_t>(start < 1 ? 0 : start > rows ? rows + 1 : start);
    for (; start >= 1 && start + static_cast<std::int64_t>(fetched) <= rows && fetched < rowset; ++fetched) {
      if (ODBC_SQL_fetch_row_at(stmt, static_cast<std::int32_t>(start + static_cast<std::int64_t>(fetched))) <
          0)
        return SQL_ERROR;
      const SQLRETURN one = deliver(stmt, fetched);
      if (one == SQL_ERROR) return one;
      if (one == SQL_SUCCESS_WITH_INFO) result = one;
    }
    // The rowset's first row is the current one.
    if (fetched > 1 && ODBC_SQL_fetch_row_at(stmt, static_cast<std::int32_t>(start)) < 0) return SQL_ERROR;
    if (fetched > 0 && overlap && odbc3(stmt)) {
      SQLPostError(stmt->error, "01S06", 38173);
      result = SQL_SUCCESS_WITH_INFO;
    }
  }
  if (pcrow != nullptr) *pcrow = fetched;
  if (fetched == 0) return SQL_NO_DATA_FOUND;
  if (status != nullptr)
    for (SQLULEN i = 0; i < rowset; ++i) status[i] = i < fetched ? SQL_ROW_SUCCESS : SQL_ROW_NOROW;
  return result;
}

SQLRETURN bind_col(STMT* stmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                   SQLLEN* pcbValue) {
  if (icol == 0 && !uses_bookmarks(stmt)) return SQLPostError(stmt->error, "S1002", 38146);
  if (icol > stmt->column_count) return SQLPostError(stmt->error, "S1002", 38142);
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
  // The handle is cast only after the registry knows it; the trace above prints just its address.
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 38143, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLBindCol", 38141) != SQL_SUCCESS) return SQL_ERROR;
    return bind_col(stmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
  });
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) {
  using namespace frontend;
  trace("SQLFetch (%p)\n", hstmt);
  if (platform::log_is_open(platform::LogId::Trace)) trace("%s", platform::time_text_now().c_str());
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 38161, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLFetch", 38161) != SQL_SUCCESS) return SQL_ERROR;
    // An ODBC 2 application's SQLFetch is one row; an ODBC 3 one's the
    // next rowset, reported where its statement attributes say.
    const SQLULEN rowset = odbc3(stmt) ? stmt->row_array_size : 1;
    return fetch_rowset(stmt, SQL_FETCH_NEXT, 0, rowset, stmt->rows_fetched, stmt->row_status);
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

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                                   SQLUSMALLINT* rgfRowStatus) {
  using namespace frontend;
  trace("SQLExtendedFetch (%p, %u, %ld)\n", hstmt, static_cast<unsigned>(fFetchType),
        static_cast<long>(irow));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 38171, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLExtendedFetch", 38171) != SQL_SUCCESS) return SQL_ERROR;
    // ODBC 2's bookmark fetch takes the bookmark as irow.
    if (fFetchType == SQL_FETCH_BOOKMARK)
      return fetch_rowset(stmt, fFetchType, 0, stmt->options[SQL_ROWSET_SIZE], pcrow, rgfRowStatus, irow);
    return fetch_rowset(stmt, fFetchType, irow, stmt->options[SQL_ROWSET_SIZE], pcrow, rgfRowStatus);
  });
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT hstmt, SQLSMALLINT fFetchOrientation, SQLLEN irow) {
  using namespace frontend;
  trace("SQLFetchScroll (%p, %d, %ld)\n", hstmt, static_cast<int>(fFetchOrientation),
        static_cast<long>(irow));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 38171, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLFetchScroll", 38171) != SQL_SUCCESS) return SQL_ERROR;
    std::int64_t bookmark = 0;
    if (fFetchOrientation == SQL_FETCH_BOOKMARK && stmt->fetch_bookmark != nullptr) {
      std::uint32_t value = 0;
      std::memcpy(&value, stmt->fetch_bookmark, sizeof value);
      bookmark = value;
    }
    return fetch_rowset(stmt, static_cast<SQLUSMALLINT>(fFetchOrientation), irow, stmt->row_array_size,
                        stmt->rows_fetched, stmt->row_status, bookmark);
  });
}
