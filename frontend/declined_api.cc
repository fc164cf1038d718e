// The calls the driver declines. Each answers SQL_ERROR with IM001
// ("Driver does not support this function"), so that an application always
// has a diagnostic to show. SQLParamOptions and SQLSetScrollOptions make
// their statement current first (37171, 37191) and post at 37172 and 37192;
// SQLNativeSql and SQLSetPos post without a location.
#include "engine/engine.h"
#include "frontend/prologue.h"

namespace {

// A dead handle has no error slot to write to, so it gets SQL_INVALID_HANDLE and no diagnostic.
// For a live one, check is the location handed to prologue and location the one posted with the
// refusal: SQLParamOptions gives 37171 if its statement cannot be made current, otherwise 37172.
SQLRETURN decline_statement(SQLHSTMT hstmt, const char* name, std::uint32_t check, std::uint32_t location) {
  using namespace frontend;
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, location, [&]() -> SQLRETURN {
    // A failure here returns at once, so that IM001 does not replace the error that stopped the
    // call.
    if (prologue(stmt, name, check) != SQL_SUCCESS) return SQL_ERROR;
    return SQLPostError(stmt->error, "IM001", location);
  });
}

}  // namespace

// The pointer is traced as an address and not followed, so any value may be passed.
SQLRETURN SQL_API SQLParamOptions(SQLHSTMT hstmt, SQLULEN crow, SQLULEN* pirow) {
  frontend::trace("SQLParamOptions (%p, %lu, %p)\n", hstmt, static_cast<unsigned long>(crow),
                  static_cast<void*>(pirow));
  return decline_statement(hstmt, "SQLParamOptions", 37171, 37172);
}

SQLRETURN SQL_API SQLSetScrollOptions(SQLHSTMT hstmt, SQLUSMALLINT fConcurrency, SQLLEN crowKeyset,
                                      SQLUSMALLINT crowRowset) {
  frontend::trace("SQLSetScrollOptions (%p, %u, %ld, %u)\n", hstmt, static_cast<unsigned>(fConcurrency),
                  static_cast<long>(crowKeyset), static_cast<unsigned>(crowRowset));
  return decline_statement(hstmt, "SQLSetScrollOptions", 37191, 37192);
}

// With location 0 and no native error, SQLKestruneError words the message as "SQL Error: IM001",
// where a call with a location gets "Error IM001 [37172]".
SQLRETURN SQL_API SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock) {
  frontend::trace("SQLSetPos (%p, %lu, %u, %u)\n", hstmt, static_cast<unsigned long>(irow),
                  static_cast<unsigned>(fOption), static_cast<unsigned>(fLock));
  return decline_statement(hstmt, "SQLSetPos", 0, 0);
}

// This call names a connection, so it repeats the steps of decline_statement on a DBC. The output
// buffer and the length behind pcbSqlStr are left as the caller had them.
SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr,
                               SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
  using namespace frontend;
  trace("SQLNativeSql (%p, %p, %ld, %p, %ld, %p)\n", hdbc, static_cast<void*>(szSqlStrIn),
        static_cast<long>(cbSqlStrIn), static_cast<void*>(szSqlStr), static_cast<long>(cbSqlStrMax),
        static_cast<void*>(pcbSqlStr));
  if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<DBC*>(hdbc);
  return guarded(&dbc->error, 0, [&]() -> SQLRETURN {
    if (prologue(dbc, "SQLNativeSql", 0) != SQL_SUCCESS) return SQL_ERROR;
    return SQLPostError(dbc->error, "IM001", 0);
  });
}
