// The two ODBC 3 calls by which unixODBC takes the driver for an ODBC 3
// driver: SQLAllocHandle, and SQLFetchScroll, which it then calls itself
// instead of mapping it onto SQLExtendedFetch. As an ODBC 3 driver the
// driver is given SQL_C_WCHAR values of SQLGetData as they are, rather
// than SQL_C_CHAR that unixODBC widens byte by byte (and measures in
// bytes: one NUL too many for every character of more than one byte).
//
// The handles are those of SQLAllocEnv, SQLAllocConnect and SQLAllocStmt;
// the driver has no descriptor handles (S1C00 on the connection, location
// 47201). SQLFetchScroll (frontend/fetch_api.cc) is SQLExtendedFetch's
// fetch of a rowset of SQL_ATTR_ROW_ARRAY_SIZE rows, its outcome reported
// where the application's statement attributes say
// (SQL_ATTR_ROWS_FETCHED_PTR, SQL_ATTR_ROW_STATUS_PTR).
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
