// SQLConnect and SQLDriverConnect. The work is the connection layer's
// (connect/connect.h); here are the entry lines, the prologue and the
// catch-all. A password never reaches the trace: SQLConnect's is shown as
// asterisks, a connection string with its password values masked.
#include <string>

#include "connect/connect.h"
#include "connect/connection_string.h"
#include "frontend/prologue.h"
#include "platform/log.h"

// Both entry points trace their arguments, check the handle, run the prologue and then hand over
// to the connection layer, whose return code they pass back. Each does this inside two guards: the
// outer one has no error slot, because the handle is still unchecked, and the inner one gets the
// connection's slot once the handle is known to be live. That order matters, since the cast to DBC
// and the use of its error slot are valid only after the check.
SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* szDSN, SQLSMALLINT cbDSN, SQLCHAR* szUID,
                             SQLSMALLINT cbUID, SQLCHAR* szAuthStr, SQLSMALLINT cbAuthStr) {
  using namespace frontend;
  return guarded(nullptr, 0, [&]() -> SQLRETURN {
    if (platform::log_is_open(platform::LogId::Trace)) {
      trace("SQLConnect (%p, \"%s\", %d, \"%s\", %d, \"%s\", %d)\n", hdbc,
            SQL_ODBC_argument_text(szDSN, cbDSN).c_str(), cbDSN, SQL_ODBC_argument_text(szUID, cbUID).c_str(),
            cbUID, szAuthStr ? "********" : "", cbAuthStr);
    }
    if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
    auto* dbc = static_cast<DBC*>(hdbc);
    return guarded(&dbc->error, 40149, [&]() -> SQLRETURN {
      if (prologue(dbc, "SQLConnect", 40141) != SQL_SUCCESS) return SQL_ERROR;
      return SQL_ODBC_connect(dbc, szDSN, cbDSN, szUID, cbUID, szAuthStr, cbAuthStr);
    });
  });
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                   SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax,
                                   SQLSMALLINT* pcbConnStrOut, SQLUSMALLINT fDriverCompletion) {
  using namespace frontend;
  return guarded(nullptr, 0, [&]() -> SQLRETURN {
    // Tested first so that the argument copies and the masking are done only when a trace is being
    // written.
    if (platform::log_is_open(platform::LogId::Trace)) {
      std::string masked =
          SQL_ODBC_masked_connection_string(SQL_ODBC_argument_text(szConnStrIn, cbConnStrIn));
      // The output arguments appear as addresses because the connection layer has not filled them
      // at this point.
      trace("SQLDriverConnect (%p, %p, \"%s\", %d, szConnStrOut [%p], %d, pcbConnStrOut [%p], %d)\n", hdbc,
            static_cast<void*>(hwnd), masked.c_str(), cbConnStrIn, static_cast<void*>(szConnStrOut),
            cbConnStrOutMax, static_cast<void*>(pcbConnStrOut), fDriverCompletion);
    }
    // Returns without posting an error, there being no connection to post it to.
    if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
    auto* dbc = static_cast<DBC*>(hdbc);
    return guarded(&dbc->error, 40159, [&]() -> SQLRETURN {
      // A failed prologue ends the call before the connection layer sees any argument.
      if (prologue(dbc, "SQLDriverConnect", 40151) != SQL_SUCCESS) return SQL_ERROR;
      return SQL_ODBC_driver_connect(dbc, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax,
                                     pcbConnStrOut, fDriverCompletion);
    });
  });
}
