// The wide-character entry points. unixODBC gives a driver that has them
// every call of a Unicode application unchanged (UTF-16, lengths in code
// units), and converts an ANSI application's text into UTF-16 in the
// application's locale. Each converts its text arguments
// (frontend/wide_arguments.h), runs the ANSI call of the same name, and
// converts the text it answers; numbers pass through unchanged.
//
// Buffer lengths are in code units, except where ODBC counts bytes for the
// W call too: SQLGetInfoW and SQLColAttributesW. A text answer cut to the
// caller's buffer ends at a whole character with 01004, and its length is
// the whole answer's.
#include <bit>
#include <cstring>
#include <vector>

#include "frontend/prologue.h"
#include "frontend/wide_arguments.h"

namespace {

using frontend::NarrowArgument;
using frontend::put_wide;
using frontend::trace;

// Room for the answers of the calls that cannot be asked twice
// (SQLError, SQLDriverConnect): the longest message or connection string
// the driver writes.
constexpr std::size_t kAnswerRoom = 4096;

// The answer's room in code units for a buffer of `bytes` bytes.
std::size_t units_in(SQLSMALLINT bytes) {
  // A byte count that is not a whole number of units is rounded down, so a two-byte SQLWCHAR makes
  // 7 bytes into room for 3 units and the odd byte is never written. Zero and negative sizes
  // become 0 before the cast, because a negative value cast to size_t would look like an enormous
  // buffer.
  return bytes > 0 ? static_cast<std::size_t>(bytes) / sizeof(SQLWCHAR) : 0;
}
// For lengths already counted in code units, so nothing is divided. A negative length becomes 0
// here for the same reason as in units_in.
std::size_t room_of(SQLINTEGER units) { return units > 0 ? static_cast<std::size_t>(units) : 0; }

// Saturates rather than wraps: 40000 becomes 32767, where a plain cast would give a negative
// length. It serves both for lengths reported to the application and for buffer sizes handed to
// ANSI calls that take an SQLSMALLINT.
SQLSMALLINT small(std::size_t n) { return static_cast<SQLSMALLINT>(n > 32767 ? 32767 : n); }

// The worse of two results: an error stays an error, a warning a warning.
SQLRETURN combine(SQLRETURN first, SQLRETURN second) {
  // The ANSI call's result comes first, so a failure there is returned as it stands, including
  // SQL_NO_DATA_FOUND, which SQL_SUCCEEDED does not accept.
  if (!SQL_SUCCEEDED(first)) return first;
  if (!SQL_SUCCEEDED(second)) return second;
  // Both succeeded here, so a warning from either side survives: SQL_SUCCESS with
  // SQL_SUCCESS_WITH_INFO gives SQL_SUCCESS_WITH_INFO in either order.
  return first == SQL_SUCCESS_WITH_INFO ? first : second;
}

// Runs `body` on a live statement inside its entry point's guard.
template <class Body>
SQLRETURN on_statement(SQLHSTMT hstmt, const char* name, Body&& body) {
  using namespace frontend;
  // The handle must be tested before the cast below. Until it is known to be live, there is no
  // statement to read and no error slot to post to, so the result code alone reports the problem.
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 47104, [&]() -> SQLRETURN {
    // Only SQL_SUCCESS lets the body run. Every other prologue result becomes SQL_ERROR, and none
    // of the caller's arguments have been converted by then.
    if (prologue(stmt, name, 47104) != SQL_SUCCESS) return SQL_ERROR;
    return body(stmt);
  });
}

// The connection counterpart of on_statement, with the same order of steps: test the handle, enter
// the guard on the connection's own error slot, run the prologue, then the body. The body receives
// the typed pointer, while the inner ANSI call is still given the raw handle.
template <class Body>
SQLRETURN on_connection(SQLHDBC hdbc, const char* name, Body&& body) {
  using namespace frontend;
  if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<DBC*>(hdbc);
  return guarded(&dbc->error, 47104, [&]() -> SQLRETURN {
    if (prologue(dbc, name, 47104) != SQL_SUCCESS) return SQL_ERROR;
    return body(dbc);
  });
}

// An ANSI call that may be asked again with a larger buffer: `call(buffer,
// size, &length)` writes a NUL-terminated answer and its byte length.
// The answer then goes into the application's wide buffer.
template <class Call>
SQLRETURN answer_wide(ErrorSlot& slot, const DBC* dbc, SQLWCHAR* out, std::size_t room, std::size_t* units,
                      Call&& call) {
  // The first try has room for 255 bytes and the NUL, which spares short names a second call. The
  // vector belongs to this call, so the narrow answer is gone once put_wide has copied it into the
  // application's buffer.
  std::vector<char> buffer(256);
  for (;;) {
    SQLINTEGER length = 0;
    // The call may run more than once, so the callable must be repeatable: whatever else it writes
    // through the caller's pointers is written again on each round. Only the last round's result
    // is returned.
    const SQLRETURN rc =
        call(reinterpret_cast<SQLCHAR*>(buffer.data()), static_cast<SQLINTEGER>(buffer.size()), &length);
    if (!SQL_SUCCEEDED(rc)) return rc;
    // A length equal to the buffer size also means a cut, since the NUL needs a byte. An answer of
    // 300 bytes fails the first test (300 >= 256), gets a buffer of 301, and passes on the second
    // round (300 < 301). Each retry makes the buffer strictly larger, and none follows once it has
    // reached 32768 bytes, so the loop ends even if the reported length keeps growing. A negative
    // length is not retried.
    if (length >= 0 && static_cast<std::size_t>(length) >= buffer.size() && buffer.size() < 32768) {
      buffer.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    // put_wide is given no length and has to find the end by the NUL. This guarantees one even
    // when the last round was still cut; an answer that fits ends before this byte and is not
    // changed.
    buffer.back() = '\0';
    return combine(rc, put_wide(slot, dbc, buffer.data(), out, room, units));
  }
}

// The information types whose answer is a character string (ODBC 2 and 3).
bool info_is_text(SQLUSMALLINT type) {
  // The result decides how SQLGetInfoW treats the caller's buffer. A type missing from this list
  // goes straight to SQLGetInfo, so a new string type must be added here or its answer reaches a
  // Unicode application as narrow bytes. Several ODBC 3 names share a value with an ODBC 2 name,
  // such as SQL_SCHEMA_TERM with SQL_OWNER_TERM, and listing both would be a duplicate case.
  switch (type) {
    case SQL_DATA_SOURCE_NAME:
    case SQL_DRIVER_NAME:
    case SQL_DRIVER_VER:
    case SQL_ODBC_VER:
    case SQL_ROW_UPDATES:
    case SQL_SERVER_NAME:
    case SQL_SEARCH_PATTERN_ESCAPE:
    case SQL_DATABASE_NAME:
    case SQL_DBMS_NAME:
    case SQL_DBMS_VER:
    case SQL_ACCESSIBLE_TABLES:
    case SQL_ACCESSIBLE_PROCEDURES:
    case SQL_PROCEDURES:
    case SQL_DATA_SOURCE_READ_ONLY:
    case SQL_EXPRESSIONS_IN_ORDERBY:
    case SQL_IDENTIFIER_QUOTE_CHAR:
    case SQL_MULT_RESULT_SETS:
    case SQL_MULTIPLE_ACTIVE_TXN:
    case SQL_OUTER_JOINS:
    case SQL_OWNER_TERM:
    case SQL_PROCEDURE_TERM:
    case SQL_QUALIFIER_NAME_SEPARATOR:
    case SQL_QUALIFIER_TERM:
    case SQL_TABLE_TERM:
    case SQL_USER_NAME:
    case SQL_ODBC_SQL_OPT_IEF:
    case SQL_DRIVER_ODBC_VER:
    case SQL_COLUMN_ALIAS:
    case SQL_KEYWORDS:
    case SQL_ORDER_BY_COLUMNS_IN_SELECT:
    case SQL_SPECIAL_CHARACTERS:
    case SQL_MAX_ROW_SIZE_INCLUDES_LONG:
    case SQL_NEED_LONG_DATA_LEN:
    case SQL_LIKE_ESCAPE_CLAUSE:
    case SQL_XOPEN_CLI_YEAR:
    case SQL_DESCRIBE_PARAMETER:
    case SQL_CATALOG_NAME:
    case SQL_COLLATION_SEQ:
    case SQL_DM_VER:
      return true;
    default:
      return false;
  }
}

// The column attributes whose answer is a character string.
bool attribute_is_text(SQLUSMALLINT type) {
  // Shared by SQLColAttributesW and SQLColAttributeW, so it holds both the ODBC 2 and the ODBC 3
  // identifiers. SQL_COLUMN_NAME and SQL_DESC_NAME have different values and need a case each,
  // while SQL_DESC_LABEL has the value of SQL_COLUMN_LABEL and is covered by it.
  switch (type) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_TYPE_NAME:
    case SQL_COLUMN_TABLE_NAME:
    case SQL_COLUMN_OWNER_NAME:
    case SQL_COLUMN_QUALIFIER_NAME:
    case SQL_COLUMN_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_NAME:
      return true;
    default:
      return false;
  }
}

// The connection options whose value is a string.
bool option_is_text(SQLUSMALLINT option) {
  // SQLSetConnectOptionW and SQLGetConnectOptionW both rely on this test. For the set call it
  // decides whether vParam is read as an address or as a number, so a numeric option must never be
  // listed: its value would be dereferenced.
  return option == SQL_OPT_TRACEFILE || option == SQL_TRANSLATE_DLL || option == SQL_CURRENT_QUALIFIER;
}

}  // namespace

// Converts the data source name, user and password, then hands all three to SQLConnect while the
// converted copies are still in scope. The lengths given are in code units or SQL_NTS; the ones
// passed on are those of the converted text, which can differ as soon as a character takes more
// than one byte.
SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR* szDSN, SQLSMALLINT cbDSN, SQLWCHAR* szUID,
                              SQLSMALLINT cbUID, SQLWCHAR* szAuthStr, SQLSMALLINT cbAuthStr) {
  // Only the handle is traced. The arguments include a password and should stay out of this line.
  trace("SQLConnectW (%p)\n", hdbc);
  return on_connection(hdbc, "SQLConnectW", [&](DBC* dbc) -> SQLRETURN {
    NarrowArgument dsn, uid, password;
    // Conversion stops at the first argument that fails, and SQLConnect is then not called at all.
    // The null connection means that no connection's character set is consulted for these texts.
    if (!dsn.take(dbc->error, nullptr, szDSN, cbDSN) || !uid.take(dbc->error, nullptr, szUID, cbUID) ||
        !password.take(dbc->error, nullptr, szAuthStr, cbAuthStr))
      return SQL_ERROR;
    return SQLConnect(hdbc, dsn.data(), dsn.small_length(), uid.data(), uid.small_length(), password.data(),
                      password.small_length());
  });
}

// Runs SQLDriverConnect once into a fixed buffer instead of going through answer_wide, because
// asking again for a longer answer would mean connecting again. The completed connection string is
// then converted into the application's buffer.
SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR* szConnStrIn,
                                    SQLSMALLINT cbConnStrIn, SQLWCHAR* szConnStrOut,
                                    SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                    SQLUSMALLINT fDriverCompletion) {
  // The lengths are traced but not the connection string, which can carry a password.
  trace("SQLDriverConnectW (%p, %d, %d, %u)\n", hdbc, static_cast<int>(cbConnStrIn),
        static_cast<int>(cbConnStrOutMax), static_cast<unsigned>(fDriverCompletion));
  return on_connection(hdbc, "SQLDriverConnectW", [&](DBC* dbc) -> SQLRETURN {
    NarrowArgument in;
    if (!in.take(dbc->error, nullptr, szConnStrIn, cbConnStrIn)) return SQL_ERROR;
    // The buffer is zero-filled and one byte larger than the room announced to SQLDriverConnect,
    // so the text put_wide reads ends in a NUL even if the announced room is filled completely.
    std::vector<char> out(kAnswerRoom + 1);
    SQLSMALLINT length = 0;
    const SQLRETURN rc =
        SQLDriverConnect(hdbc, hwnd, in.data(), in.small_length(), reinterpret_cast<SQLCHAR*>(out.data()),
                         static_cast<SQLSMALLINT>(kAnswerRoom), &length, fDriverCompletion);
    // After a failure, or when the user cancels the dialog and the result is SQL_NO_DATA_FOUND,
    // neither the output string nor its length is written.
    if (!SQL_SUCCEEDED(rc)) return rc;
    std::size_t units = 0;
    const SQLRETURN put =
        put_wide(dbc->error, nullptr, out.data(), szConnStrOut, room_of(cbConnStrOutMax), &units);
    // The length comes from the converted text, not from the byte length SQLDriverConnect
    // reported, since the two differ for multibyte characters.
    if (pcbConnStrOut != nullptr) *pcbConnStrOut = small(units);
    return combine(rc, put);
  });
}

// Converts the input string and passes it on so that SQLBrowseConnect itself gives the refusal.
// The caller's output buffer is left unnamed and untouched.
SQLRETURN SQL_API SQLBrowseConnectW(SQLHDBC hdbc, SQLWCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                    SQLWCHAR* /*szConnStrOut*/, SQLSMALLINT cbConnStrOutMax,
                                    SQLSMALLINT* pcbConnStrOut) {
  trace("SQLBrowseConnectW (%p)\n", hdbc);
  return on_connection(hdbc, "SQLBrowseConnectW", [&](DBC* dbc) -> SQLRETURN {
    NarrowArgument in;
    if (!in.take(dbc->error, nullptr, szConnStrIn, cbConnStrIn)) return SQL_ERROR;
    // Browsing is declined: nothing is answered.
    SQLSMALLINT length = 0;
    // The ANSI call sees a length pointer exactly when the application gave one, but it points to
    // a local variable, so the application's own length is never written.
    return SQLBrowseConnect(hdbc, in.data(), in.small_length(), nullptr, cbConnStrOutMax,
                            pcbConnStrOut != nullptr ? &length : nullptr);
  });
}

// Statement text is passed with length() and not small_length(), because SQLPrepare takes an
// SQLINTEGER and a statement may be longer than 32767 bytes.
SQLRETURN SQL_API SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
  trace("SQLPrepareW (%p, %ld)\n", hstmt, static_cast<long>(cbSqlStr));
  return on_statement(hstmt, "SQLPrepareW", [&](STMT* stmt) -> SQLRETURN {
    NarrowArgument text;
    // Unlike the connect calls, this passes the statement's connection, so its character set can
    // be taken into account. A text that cannot be converted ends the call before anything is
    // prepared.
    if (!text.take(stmt->error, stmt->dbc, szSqlStr, cbSqlStr)) return SQL_ERROR;
    return SQLPrepare(hstmt, text.data(), text.length());
  });
}

// The same path as SQLPrepareW, ending in SQLExecDirect. The converted text is a local of the body
// and lives until that call has returned.
SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
  trace("SQLExecDirectW (%p, %ld)\n", hstmt, static_cast<long>(cbSqlStr));
  return on_statement(hstmt, "SQLExecDirectW", [&](STMT* stmt) -> SQLRETURN {
    NarrowArgument text;
    if (!text.take(stmt->error, stmt->dbc, szSqlStr, cbSqlStr)) return SQL_ERROR;
    return SQLExecDirect(hstmt, text.data(), text.length());
  });
}

// Converts in both directions: the statement is narrowed once, outside the retry loop, and
// answer_wide may then call SQLNativeSql again with a larger buffer. Both lengths of this call are
// SQLINTEGER, so a translated statement above 32767 units is reported without clamping.
SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLWCHAR* szSqlStr,
                                SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
  trace("SQLNativeSqlW (%p, %ld, %ld)\n", hdbc, static_cast<long>(cbSqlStrIn),
        static_cast<long>(cbSqlStrMax));
  return on_connection(hdbc, "SQLNativeSqlW", [&](DBC* dbc) -> SQLRETURN {
    NarrowArgument in;
    if (!in.take(dbc->error, dbc, szSqlStrIn, cbSqlStrIn)) return SQL_ERROR;
    std::size_t units = 0;
    const SQLRETURN rc =
        answer_wide(dbc->error, dbc, szSqlStr, room_of(cbSqlStrMax), &units,
                    [&](SQLCHAR* buffer, SQLINTEGER size, SQLINTEGER* length) {
                      // The lengths already have the right type and go straight through, which
                      // lets a retry ask for the full size: an answer of 40000 bytes is fetched
                      // with a buffer of 40001.
                      return SQLNativeSql(hdbc, in.data(), in.length(), buffer, size, length);
                    });
    // Set after success even when the text was cut, so the application can compare it with
    // cbSqlStrMax and see how large a buffer it needs. After an error the caller's variable keeps
    // its old value.
    if (SQL_SUCCEEDED(rc) && pcbSqlStr != nullptr) *pcbSqlStr = static_cast<SQLINTEGER>(units);
    return rc;
  });
}

// Only the column name needs converting. The type, size, scale and nullability pointers go
// directly to SQLDescribeCol, and if a long name causes a second round they are simply written
// again for the same column.
SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLWCHAR* szColName,
                                  SQLSMALLINT cbColNameMax, SQLSMALLINT* pcbColName, SQLSMALLINT* pfSqlType,
                                  SQLULEN* pcbColDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
  trace("SQLDescribeColW (%p, %u, %d)\n", hstmt, static_cast<unsigned>(icol), static_cast<int>(cbColNameMax));
  return on_statement(hstmt, "SQLDescribeColW", [&](STMT* stmt) -> SQLRETURN {
    std::size_t units = 0;
    const SQLRETURN rc = answer_wide(stmt->error, stmt->dbc, szColName, room_of(cbColNameMax), &units,
                                     [&](SQLCHAR* buffer, SQLINTEGER size, SQLINTEGER* length) {
                                       // SQLDescribeCol reports an SQLSMALLINT while answer_wide
                                       // expects an SQLINTEGER, so the length passes through a
                                       // local. The size is clamped on the way in: the largest
                                       // buffer a 16-bit length can lead to is 32768 bytes, which
                                       // is offered as 32767.
                                       SQLSMALLINT n = 0;
                                       const SQLRETURN r = SQLDescribeCol(
                                           hstmt, icol, buffer, small(static_cast<std::size_t>(size)), &n,
                                           pfSqlType, pcbColDef, pibScale, pfNullable);
                                       *length = n;
                                       return r;
                                     });
    if (SQL_SUCCEEDED(rc) && pcbColName != nullptr) *pcbColName = small(units);
    return rc;
  });
}

SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                    SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                                    SQLLEN* pfDesc) {
  trace("SQLColAttributesW (%p, %u, %u, %d)\n", hstmt, static_cast<unsigned>(icol),
        static_cast<unsigned>(fDescType), static_cast<int>(cbDescMax));
  // Numeric attributes need no conversion and go to the ANSI call with the caller's own pointers,
  // before the handle has been looked at here.
  if (!attribute_is_text(fDescType))
    return SQLColAttributes(hstmt, icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc);
  return on_statement(hstmt, "SQLColAttributesW", [&](STMT* stmt) -> SQLRETURN {
    std::size_t units = 0;
    // The byte size is turned into units for the copy, and the result back into bytes below. With
    // two-byte units, cbDescMax of 20 gives room for 10 units, and a name of 6 units is reported
    // as 12.
    const SQLRETURN rc =
        answer_wide(stmt->error, stmt->dbc, static_cast<SQLWCHAR*>(rgbDesc), units_in(cbDescMax), &units,
                    [&](SQLCHAR* buffer, SQLINTEGER size, SQLINTEGER* length) {
                      SQLSMALLINT n = 0;
                      const SQLRETURN r = SQLColAttributes(hstmt, icol, fDescType, buffer,
                                                           small(static_cast<std::size_t>(size)), &n, pfDesc);
                      *length = n;
                      return r;
                    });
    if (SQL_SUCCEEDED(rc) && pcbDesc != nullptr) *pcbDesc = small(units * sizeof(SQLWCHAR));
    return rc;
  });
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                              SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue) {
  trace("SQLGetInfoW (%p, %u, %d)\n", hdbc, static_cast<unsigned>(fInfoType),
        static_cast<int>(cbInfoValueMax));
  // For a numeric type rgbInfoValue points to an integer or a bitmask, so it must not be treated
  // as a text buffer; SQLGetInfo fills it directly.
  if (!info_is_text(fInfoType))
    return SQLGetInfo(hdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
  return on_connection(hdbc, "SQLGetInfoW", [&](DBC* dbc) -> SQLRETURN {
    std::size_t units = 0;
    // The narrow answer is collected first and only then measured against the caller's room. A
    // small buffer therefore cuts the converted text, not the bytes before conversion, where a cut
    // could split a multibyte character.
    const SQLRETURN rc = answer_wide(
        dbc->error, dbc, static_cast<SQLWCHAR*>(rgbInfoValue), units_in(cbInfoValueMax), &units,
        [&](SQLCHAR* buffer, SQLINTEGER size, SQLINTEGER* length) {
          SQLSMALLINT n = 0;
          const SQLRETURN r = SQLGetInfo(hdbc, fInfoType, buffer, small(static_cast<std::size_t>(size)), &n);
          *length = n;
          return r;
        });
    // units is the length without the NUL, so a version string of 10 units is reported as 20 bytes
    // with a two-byte SQLWCHAR.
    if (SQL_SUCCEEDED(rc) && pcbInfoValue != nullptr) *pcbInfoValue = small(units * sizeof(SQLWCHAR));
    return rc;
  });
}

// Reads one pending error through SQLError and widens its state and message. It runs outside
// on_statement and on_connection, since the error may sit on any of the three handles, and it
// fetches the message once into a fixed buffer because a second call would not return the same
// error.
SQLRETURN SQL_API SQLErrorW(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLWCHAR* szSqlState,
                            SQLINTEGER* pfNativeError, SQLWCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                            SQLSMALLINT* pcbErrorMsg) {
  using namespace frontend;
  trace("SQLErrorW (%p, %p, %p, %d)\n", henv, hdbc, hstmt, static_cast<int>(cbErrorMsgMax));
  // Five characters of SQLSTATE and the NUL.
  SQLCHAR state[6] = {};
  // Without room for a message the error stays pending, as SQLError leaves it.
  if (cbErrorMsgMax == 0 || pcbErrorMsg == nullptr)
    return SQLError(henv, hdbc, hstmt, state, pfNativeError, nullptr, cbErrorMsgMax, pcbErrorMsg);
  std::vector<char> message(kAnswerRoom + 1);
  SQLSMALLINT length = 0;
  // The message is requested at full room whatever the caller's size, so that cutting happens
  // after conversion. The zero-filled extra byte keeps it terminated.
  const SQLRETURN rc =
      SQLError(henv, hdbc, hstmt, state, pfNativeError, reinterpret_cast<SQLCHAR*>(message.data()),
               static_cast<SQLSMALLINT>(kAnswerRoom), &length);
  if (szSqlState != nullptr) {
    // An SQLSTATE consists of ASCII digits and capital letters, whose UTF-16 units have the same
    // values, so a plain widening copy is enough. This happens before rc is examined, so the state
    // is also handed over when there was no error to read.
    for (int i = 0; i < 6; ++i) szSqlState[i] = state[i];
  }
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    if (rc == SQL_NO_DATA_FOUND) {
      // With nothing pending the application gets an empty message and length 0, so a loop that
      // prints before testing the result does not show the previous text again.
      if (szErrorMsg != nullptr) szErrorMsg[0] = 0;
      *pcbErrorMsg = 0;
    }
    return rc;
  }
  // The error was consumed: its message is cut to the caller's buffer with
  // SQL_SUCCESS_WITH_INFO, and no new error is posted for the cut.
  ErrorSlot scratch{};
  // The statement is considered before the connection, and each handle is checked to be live
  // before it is dereferenced. With only an environment, dbc stays null and no connection's
  // character set is used.
  const DBC* dbc = nullptr;
  if (hstmt != nullptr && handle_is_live(HandleKind::Stmt, hstmt))
    dbc = static_cast<STMT*>(hstmt)->dbc;
  else if (hdbc != nullptr && handle_is_live(HandleKind::Dbc, hdbc))
    dbc = static_cast<DBC*>(hdbc);
  std::size_t units = 0;
  // Whatever put_wide posts goes into scratch and disappears with it. Posting to the handle's own
  // slot would give an application that loops on SQLErrorW a new record for each message it cut.
  const SQLRETURN put = put_wide(scratch, dbc, message.data(), szErrorMsg, room_of(cbErrorMsgMax), &units);
  *pcbErrorMsg = small(units);
  return combine(rc, put);
}

// Same pattern as SQLDescribeColW: a repeatable ANSI call through answer_wide, with the buffer
// size and the reported length both in code units.
SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursorMax,
                                    SQLSMALLINT* pcbCursor) {
  trace("SQLGetCursorNameW (%p, %d)\n", hstmt, static_cast<int>(cbCursorMax));
  return on_statement(hstmt, "SQLGetCursorNameW", [&](STMT* stmt) -> SQLRETURN {
    std::size_t units = 0;
    const SQLRETURN rc = answer_wide(stmt->error, stmt->dbc, szCursor, room_of(cbCursorMax), &units,
                                     [&](SQLCHAR* buffer, SQLINTEGER size, SQLINTEGER* length) {
                                       SQLSMALLINT n = 0;
                                       const SQLRETURN r = SQLGetCursorName(
                                           hstmt, buffer, small(static_cast<std::size_t>(size)), &n);
                                       *length = n;
                                       return r;
                                     });
    if (SQL_SUCCEEDED(rc) && pcbCursor != nullptr) *pcbCursor = small(units);
    return rc;
  });
}

// SQLSetCursorName takes a 16-bit length, hence small_length(). A name that cannot be converted
// leaves the statement's current cursor name alone, because the ANSI call is not reached.
SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursor) {
  trace("SQLSetCursorNameW (%p, %d)\n", hstmt, static_cast<int>(cbCursor));
  return on_statement(hstmt, "SQLSetCursorNameW", [&](STMT* stmt) -> SQLRETURN {
    NarrowArgument name;
    if (!name.take(stmt->error, stmt->dbc, szCursor, cbCursor)) return SQL_ERROR;
    return SQLSetCursorName(hstmt, name.data(), name.small_length());
  });
}

SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLULEN vParam) {
  trace("SQLSetConnectOptionW (%p, %u)\n", hdbc, static_cast<unsigned>(fOption));
  // Numeric options travel in vParam by value and need no conversion.
  if (!option_is_text(fOption)) return SQLSetConnectOption(hdbc, fOption, vParam);
  return on_connection(hdbc, "SQLSetConnectOptionW", [&](DBC* dbc) -> SQLRETURN {
    NarrowArgument value;
    // For the string options vParam carries the string's address.
    const auto* text = std::bit_cast<const SQLWCHAR*>(vParam);
    // The option call has no length argument, so the string has to be NUL-terminated and is read
    // with SQL_NTS.
    if (!value.take(dbc->error, dbc, text, SQL_NTS)) return SQL_ERROR;
    // The address of the converted copy goes back into an integer of the same size; bit_cast would
    // not compile if the two widths differed. The copy is a local and stays valid only until this
    // call returns.
    return SQLSetConnectOption(hdbc, fOption, std::bit_cast<SQLULEN>(value.data()));
  });
}

SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
  trace("SQLGetConnectOptionW (%p, %u)\n", hdbc, static_cast<unsigned>(fOption));
  if (!option_is_text(fOption)) return SQLGetConnectOption(hdbc, fOption, pvParam);
  return on_connection(hdbc, "SQLGetConnectOptionW", [&](DBC* dbc) -> SQLRETURN {
    // An ODBC 2 application gives SQL_MAX_OPTION_STRING_LENGTH characters
    // for the string, as the ANSI call's buffer holds as many bytes.
    std::vector<char> value(SQL_MAX_OPTION_STRING_LENGTH + 1);
    // SQLGetConnectOption has neither a size argument nor a length result. The fixed buffer is
    // therefore the only room, and the answer cannot be asked for again with a larger one as
    // answer_wide does.
    const SQLRETURN rc = SQLGetConnectOption(hdbc, fOption, value.data());
    if (!SQL_SUCCEEDED(rc)) return rc;
    // Ensures a terminator for put_wide, which is the only sign of where the value ends.
    value.back() = '\0';
    std::size_t units = 0;
    // The room is counted in units and includes the NUL, so an application buffer that holds the
    // same number of bytes as for the ANSI call would be too small here. The length is not
    // reported because the call has no argument for it.
    return combine(rc, put_wide(dbc->error, dbc, value.data(), static_cast<SQLWCHAR*>(pvParam),
                                SQL_MAX_OPTION_STRING_LENGTH + 1, &units));
  });
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                  SQLINTEGER cbValueMax) {
  // No statement attribute of the driver is a string.
  return SQLSetStmtAttr(hstmt, fAttribute, rgbValue, cbValueMax);
}

// The catalog calls: every name and pattern converted, null ones kept null.
SQLRETURN SQL_API SQLTablesW(SQLHSTMT hstmt, SQLWCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                             SQLWCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLWCHAR* szTableName,
                             SQLSMALLINT cbTableName, SQLWCHAR* szTableType, SQLSMALLINT cbTableType) {
  trace("SQLTablesW (%p)\n", hstmt);
  return on_statement(hstmt, "SQLTablesW", [&](STMT* stmt) -> SQLRETURN {
    // Each argument has its own object because all four converted texts must exist at the same
    // time when SQLTables is called.
    NarrowArgument a, b, c, d;
    // The first argument that fails ends the call with SQL_ERROR, so SQLTables never runs with
    // only some of its filters, which would list more tables than asked for.
    if (!a.take(stmt->error, stmt->dbc, szTableQualifier, cbTableQualifier) ||
        !b.take(stmt->error, stmt->dbc, szTableOwner, cbTableOwner) ||
        !c.take(stmt->error, stmt->dbc, szTableName, cbTableName) ||
        !d.take(stmt->error, stmt->dbc, szTableType, cbTableType))
      return SQL_ERROR;
    // Each length is taken from the converted text next to its pointer. The caller's counts are in
    // code units and would be wrong for any name with multibyte characters.
    return SQLTables(hstmt, a.data(), a.small_length(), b.data(), b.small_length(), c.data(),
                     c.small_length(), d.data(), d.small_length());
  });
}

// The same steps as SQLTablesW, with a column name pattern in the place of the table type list.
SQLRETURN SQL_API SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                              SQLWCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLWCHAR* szTableName,
                              SQLSMALLINT cbTableName, SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName) {
  trace("SQLColumnsW (%p)\n", hstmt);
  return on_statement(hstmt, "SQLColumnsW", [&](STMT* stmt) -> SQLRETURN {
    NarrowArgument a, b, c, d;
    if (!a.take(stmt->error, stmt->dbc, szTableQualifier, cbTableQualifier) ||
        !b.take(stmt->error, stmt->dbc, szTableOwner, cbTableOwner) ||
        !c.take(stmt->error, stmt->dbc, szTableName, cbTableName) ||
        !d.take(stmt->error, stmt->dbc, szColumnName, cbColumnName))
      return SQL_ERROR;
    // The order is qualifier, owner, table, column. All the arguments have the same types, so the
    // compiler would not notice two of them being exchanged.
    return SQLColumns(hstmt, a.data(), a.small_length(), b.data(), b.small_length(), c.data(),
                      c.small_length(), d.data(), d.small_length());
  });
}

// Three names are converted; fUnique and fAccuracy are plain codes and pass unchanged.
SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT hstmt, SQLWCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                                 SQLWCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLWCHAR* szTableName,
                                 SQLSMALLINT cbTableName, SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy) {
  trace("SQLStatisticsW (%p)\n", hstmt);
  return on_statement(hstmt, "SQLStatisticsW", [&](STMT* stmt) -> SQLRETURN {
    NarrowArgument a, b, c;
    if (!a.take(stmt->error, stmt->dbc, szTableQualifier, cbTableQualifier) ||
        !b.take(stmt->error, stmt->dbc, szTableOwner, cbTableOwner) ||
        !c.take(stmt->error, stmt->dbc, szTableName, cbTableName))
      return SQL_ERROR;
    return SQLStatistics(hstmt, a.data(), a.small_length(), b.data(), b.small_length(), c.data(),
                         c.small_length(), fUnique, fAccuracy);
  });
}

// Here the numeric arguments stand on both sides of the names: fColType comes before them, fScope
// and fNullable after. Only the three names in between are converted.
SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLWCHAR* szTableQualifier,
                                     SQLSMALLINT cbTableQualifier, SQLWCHAR* szTableOwner,
                                     SQLSMALLINT cbTableOwner, SQLWCHAR* szTableName, SQLSMALLINT cbTableName,
                                     SQLUSMALLINT fScope, SQLUSMALLINT fNullable) {
  trace("SQLSpecialColumnsW (%p)\n", hstmt);
  return on_statement(hstmt, "SQLSpecialColumnsW", [&](STMT* stmt) -> SQLRETURN {
    NarrowArgument a, b, c;
    if (!a.take(stmt->error, stmt->dbc, szTableQualifier, cbTableQualifier) ||
        !b.take(stmt->error, stmt->dbc, szTableOwner, cbTableOwner) ||
        !c.take(stmt->error, stmt->dbc, szTableName, cbTableName))
      return SQL_ERROR;
    return SQLSpecialColumns(hstmt, fColType, a.data(), a.small_length(), b.data(), b.small_length(),
                             c.data(), c.small_length(), fScope, fNullable);
  });
}

// The declined catalog calls (privileges, foreign keys, procedures) have no
// W form: unixODBC then answers a Unicode application itself, as the driver
// reports them absent.

// ---------------------------------------------------------------------------
// The ODBC 3 W calls: the diagnostic records, SQLColAttributeW and the
// attribute calls. Their string lengths are in bytes (SQLGetDiagRecW's
// message buffer excepted, which counts characters), as ODBC defines them
// for the W forms of ODBC 3 calls.
namespace {

// The connection whose character set a diagnostic handle's text is in;
// null for an environment or a handle the driver did not hand out.
const DBC* connection_of(SQLSMALLINT type, SQLHANDLE handle) {
  using namespace frontend;
  // A handle counts only if its declared type and its liveness agree, so a statement handle passed
  // with the connection type is not cast to the wrong structure.
  if (type == SQL_HANDLE_STMT && handle_is_live(HandleKind::Stmt, handle))
    return static_cast<const STMT*>(handle)->dbc;
  if (type == SQL_HANDLE_DBC && handle_is_live(HandleKind::Dbc, handle))
    return static_cast<const DBC*>(handle);
  // Other handle types end here too, descriptors among them, and their text is then converted
  // without a connection.
  return nullptr;
}

// The diagnostic fields whose value is a character string.
bool diag_field_is_text(SQLSMALLINT field) {
  // Numeric fields, such as the native error or the number of records, take the default and are
  // written by the ANSI call into the caller's variable. A string field missing here would be
  // delivered as narrow bytes.
  switch (field) {
    case SQL_DIAG_SQLSTATE:
    case SQL_DIAG_MESSAGE_TEXT:
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
    case SQL_DIAG_DYNAMIC_FUNCTION:
      return true;
    default:
      return false;
  }
}

// The connection attributes whose value is a string: the ones
// SQLSetConnectAttr takes as text.
bool attribute_is_string(SQLINTEGER attribute) {
  // Used by both SQLSetConnectAttrW and SQLGetConnectAttrW, so an attribute is treated as text in
  // both directions or in neither.
  return attribute == SQL_ATTR_TRANSLATE_LIB || attribute == SQL_ATTR_CURRENT_CATALOG;
}

// units_in for 32-bit lengths: a size of 70000 bytes does not fit an SQLSMALLINT but gives 35000
// units here, with a two-byte SQLWCHAR.
std::size_t units_in_bytes(SQLINTEGER bytes) {
  return bytes > 0 ? static_cast<std::size_t>(bytes) / sizeof(SQLWCHAR) : 0;
}

}  // namespace

// The diagnostic calls read a record without consuming it and post
// nothing: a message cut to the caller's buffer is SQL_SUCCESS_WITH_INFO
// with no record of its own, and the record read is the one the ANSI call
// reads (its state the application's ODBC version names, marked reported).
SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord,
                                 SQLWCHAR* szSqlState, SQLINTEGER* pfNativeError, SQLWCHAR* szErrorMsg,
                                 SQLSMALLINT cbErrorMsgMax, SQLSMALLINT* pcbErrorMsg) {
  trace("SQLGetDiagRecW (%d, %p, %d, %d)\n", static_cast<int>(fHandleType), handle, static_cast<int>(iRecord),
        static_cast<int>(cbErrorMsgMax));
  // A negative size is left for SQLGetDiagRec to judge. All output pointers are replaced by null,
  // so nothing of the caller's is written on this path.
  if (cbErrorMsgMax < 0)
    return SQLGetDiagRec(fHandleType, handle, iRecord, nullptr, nullptr, nullptr, cbErrorMsgMax, nullptr);
  SQLCHAR state[6] = {};
  std::vector<char> message(kAnswerRoom + 1);
  SQLSMALLINT length = 0;
  // The whole message is fetched regardless of the caller's room. The native error goes directly
  // to the caller, as a number needs no conversion.
  const SQLRETURN rc = SQLGetDiagRec(fHandleType, handle, iRecord, state, pfNativeError,
                                     reinterpret_cast<SQLCHAR*>(message.data()),
                                     static_cast<SQLSMALLINT>(kAnswerRoom), &length);
  // When the record does not exist (SQL_NO_DATA) the call ends before the state, message or length
  // is written, unlike SQLErrorW, which empties the message.
  if (!SQL_SUCCEEDED(rc)) return rc;
  if (szSqlState != nullptr) {
    for (int i = 0; i < 6; ++i) szSqlState[i] = state[i];
  }
  ErrorSlot scratch{};
  std::size_t units = 0;
  // connection_of supplies the character set for the conversion, and scratch keeps a truncation
  // from being posted to the handle whose records are being read.
  const SQLRETURN put = put_wide(scratch, connection_of(fHandleType, handle), message.data(), szErrorMsg,
                                 room_of(cbErrorMsgMax), &units);
  // This length is in characters, so it is not multiplied by the unit size as in SQLGetDiagFieldW.
  if (pcbErrorMsg != nullptr) *pcbErrorMsg = small(units);
  return combine(rc, put);
}

// Numeric fields are passed on; text fields are fetched once into a fixed buffer and converted.
// Both the buffer size and the reported length are in bytes here.
SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord,
                                   SQLSMALLINT fDiagField, SQLPOINTER rgbDiagInfo, SQLSMALLINT cbDiagInfoMax,
                                   SQLSMALLINT* pcbDiagInfo) {
  trace("SQLGetDiagFieldW (%d, %p, %d, %d, %d)\n", static_cast<int>(fHandleType), handle,
        static_cast<int>(iRecord), static_cast<int>(fDiagField), static_cast<int>(cbDiagInfoMax));
  if (!diag_field_is_text(fDiagField))
    return SQLGetDiagField(fHandleType, handle, iRecord, fDiagField, rgbDiagInfo, cbDiagInfoMax, pcbDiagInfo);
  std::vector<char> text(kAnswerRoom + 1);
  SQLSMALLINT length = 0;
  const SQLRETURN rc = SQLGetDiagField(fHandleType, handle, iRecord, fDiagField, text.data(),
                                       static_cast<SQLSMALLINT>(kAnswerRoom), &length);
  if (!SQL_SUCCEEDED(rc)) return rc;
  ErrorSlot scratch{};
  std::size_t units = 0;
  // For SQL_DIAG_SQLSTATE with a buffer of 12 bytes, units_in gives 6 units of two bytes each,
  // enough for the five characters and the NUL, and the length reported below is 10.
  const SQLRETURN put = put_wide(scratch, connection_of(fHandleType, handle), text.data(),
                                 static_cast<SQLWCHAR*>(rgbDiagInfo), units_in(cbDiagInfoMax), &units);
  if (pcbDiagInfo != nullptr) *pcbDiagInfo = small(units * sizeof(SQLWCHAR));
  return combine(rc, put);
}

// The ODBC 3 form of SQLColAttributesW: the same choice between text and number and the same
// conversion between bytes and units, but ending in SQLColAttribute. pNumAttr goes to the ANSI
// call in both cases.
SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT iCol, SQLUSMALLINT iField,
                                   SQLPOINTER pCharAttr, SQLSMALLINT cbCharAttrMax, SQLSMALLINT* pcbCharAttr,
                                   SQLLEN* pNumAttr) {
  trace("SQLColAttributeW (%p, %u, %u, %d)\n", hstmt, static_cast<unsigned>(iCol),
        static_cast<unsigned>(iField), static_cast<int>(cbCharAttrMax));
  if (!attribute_is_text(iField))
    return SQLColAttribute(hstmt, iCol, iField, pCharAttr, cbCharAttrMax, pcbCharAttr, pNumAttr);
  return on_statement(hstmt, "SQLColAttributeW", [&](STMT* stmt) -> SQLRETURN {
    std::size_t units = 0;
    const SQLRETURN rc =
        answer_wide(stmt->error, stmt->dbc, static_cast<SQLWCHAR*>(pCharAttr), units_in(cbCharAttrMax),
                    &units, [&](SQLCHAR* buffer, SQLINTEGER size, SQLINTEGER* length) {
                      SQLSMALLINT n = 0;
                      const SQLRETURN r = SQLColAttribute(
                          hstmt, iCol, iField, buffer, small(static_cast<std::size_t>(size)), &n, pNumAttr);
                      *length = n;
                      return r;
                    });
    // The length is that of the whole answer, converted to bytes, and is written only after
    // success.
    if (SQL_SUCCEEDED(rc) && pcbCharAttr != nullptr) *pcbCharAttr = small(units * sizeof(SQLWCHAR));
    return rc;
  });
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                     SQLINTEGER cbValue) {
  trace("SQLSetConnectAttrW (%p, %ld, %ld)\n", hdbc, static_cast<long>(fAttribute),
        static_cast<long>(cbValue));
  // For numeric attributes rgbValue carries the number itself, so it must not be read as a string
  // address.
  if (!attribute_is_string(fAttribute)) return SQLSetConnectAttr(hdbc, fAttribute, rgbValue, cbValue);
  return on_connection(hdbc, "SQLSetConnectAttrW", [&](DBC* dbc) -> SQLRETURN {
    // A string's length is in bytes, or SQL_NTS; a negative one the ANSI
    // call refuses.
    SQLINTEGER units = cbValue;
    // Only real lengths are divided: 12 bytes become 6 units. SQL_NTS is -3, and dividing it by 2
    // would give -1, which no longer says that the string is NUL-terminated.
    if (cbValue >= 0) units = cbValue / static_cast<SQLINTEGER>(sizeof(SQLWCHAR));
    NarrowArgument value;
    if (!value.take(dbc->error, dbc, static_cast<const SQLWCHAR*>(rgbValue), units)) return SQL_ERROR;
    // The length passed on is the byte length of the converted text, not the caller's cbValue.
    return SQLSetConnectAttr(hdbc, fAttribute, value.data(), value.length());
  });
}

// String attributes go through answer_wide; the rest are filled in by SQLGetConnectAttr directly.
// Its size and length are already SQLINTEGER, so the callable needs neither a local length nor
// clamping.
SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                     SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) {
  trace("SQLGetConnectAttrW (%p, %ld, %ld)\n", hdbc, static_cast<long>(fAttribute),
        static_cast<long>(cbValueMax));
  if (!attribute_is_string(fAttribute))
    return SQLGetConnectAttr(hdbc, fAttribute, rgbValue, cbValueMax, pcbValue);
  return on_connection(hdbc, "SQLGetConnectAttrW", [&](DBC* dbc) -> SQLRETURN {
    std::size_t units = 0;
    const SQLRETURN rc =
        answer_wide(dbc->error, dbc, static_cast<SQLWCHAR*>(rgbValue), units_in_bytes(cbValueMax), &units,
                    [&](SQLCHAR* buffer, SQLINTEGER size, SQLINTEGER* length) {
                      return SQLGetConnectAttr(hdbc, fAttribute, buffer, size, length);
                    });
    // Reported in bytes without the NUL, and left alone after an error. The 32-bit result needs no
    // call to small.
    if (SQL_SUCCEEDED(rc) && pcbValue != nullptr)
      *pcbValue = static_cast<SQLINTEGER>(units * sizeof(SQLWCHAR));
    return rc;
  });
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                  SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) {
  // No statement attribute of the driver is a string: every one is the
  // ANSI call's number.
  return SQLGetStmtAttr(hstmt, fAttribute, rgbValue, cbValueMax, pcbValue);
}

// The key catalog calls, their names converted like those of SQLTablesW.
SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                                  SQLWCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLWCHAR* szTableName,
                                  SQLSMALLINT cbTableName) {
  trace("SQLPrimaryKeysW (%p)\n", hstmt);
  // All three names are exact names or null, and the conversion of each must succeed before
  // SQLPrimaryKeys is called, as in the other catalog calls.
  return on_statement(hstmt, "SQLPrimaryKeysW", [&](STMT* stmt) -> SQLRETURN {
    NarrowArgument a, b, c;
    if (!a.take(stmt->error, stmt->dbc, szTableQualifier, cbTableQualifier) ||
        !b.take(stmt->error, stmt->dbc, szTableOwner, cbTableOwner) ||
        !c.take(stmt->error, stmt->dbc, szTableName, cbTableName))
      return SQL_ERROR;
    return SQLPrimaryKeys(hstmt, a.data(), a.small_length(), b.data(), b.small_length(), c.data(),
                          c.small_length());
  });
}
