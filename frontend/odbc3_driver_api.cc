// The two ODBC 3 calls by which unixODBC takes the driver for an ODBC 3
// driver: SQLAllocHandle, and SQLFetchScroll, which it then calls itself
// instead of mapping it onto SQLExtendedFetch. As an ODBC 3 driver the
// driver is given SQL_C_WCHAR values of SQLGetData as they are, rather
// than SQL_C_CHAR that unixODBC widens byte by byte (and measures in
// bytes: one NUL too many for every character of more than one byte).
//
// The handles are those of SQLAllocEnv, SQLAllocConnect and SQLAllocStmt;
// the driver has no descriptor handles (S1C00 on the connection, location
// 47201). SQLFetchScroll is SQLExtendedFetch's: the next row of a one-row
// rowset, its outcome reported where the application's statement
// attributes say (SQL_ATTR_ROWS_FETCHED_PTR, SQL_ATTR_ROW_STATUS_PTR);
// SQLGetStmtAttr (frontend/options_api.cc) answers them and the statement
// options.
#include "frontend/prologue.h"

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT fHandleType, SQLHANDLE hInput, SQLHANDLE* phOutput) {
  using namespace frontend;
  trace("SQLAllocHandle (%d, %p)\n", static_cast<int>(fHandleType), hInput);
  switch (fHandleType) {
    case SQL_HANDLE_ENV:
      return SQLAllocEnv(phOutput);
    case SQL_HANDLE_DBC:
      return SQLAllocConnect(hInput, phOutput);
    case SQL_HANDLE_STMT:
      return SQLAllocStmt(hInput, phOutput);
    case SQL_HANDLE_DESC:
      if (!handle_is_live(HandleKind::Dbc, hInput)) return SQL_INVALID_HANDLE;
      if (phOutput != nullptr) *phOutput = SQL_NULL_HANDLE;
      return SQLPostError(static_cast<DBC*>(hInput)->error, "S1C00", 47201);
    default:
      return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT hstmt, SQLSMALLINT fFetchOrientation, SQLLEN irow) {
  frontend::trace("SQLFetchScroll (%p, %d, %ld)\n", hstmt, static_cast<int>(fFetchOrientation),
                  static_cast<long>(irow));
  using namespace frontend;
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  const auto* stmt = static_cast<const STMT*>(hstmt);
  return SQLExtendedFetch(hstmt, static_cast<SQLUSMALLINT>(fFetchOrientation), irow, stmt->rows_fetched,
                          stmt->row_status);
}
