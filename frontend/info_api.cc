// SQLGetInfo and SQLGetFunctions: what the driver says about itself and
// about DataEase before an application relies on it.
//
// Locations: SQLGetInfo 46101 handle, 46102 an information type the driver
// does not answer (S1096); SQLGetFunctions 46301 handle. A string answer
// cut to the caller's buffer posts the warning 01004 without a location.
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>

#include "frontend/prologue.h"
#include "odbc/odbc_version.h"
#include "platform/process.h"

namespace {

// How an answer is given: a 16-bit (SQLUSMALLINT) or 32-bit (SQLUINTEGER)
// number, a fixed text, or a text taken from the connection.
enum class Answer : std::uint8_t {
  Small,
  Number,
  Text,
  DataSourceName,
  DatabaseName,
  UserName,
  ReadOnly,
  DriverName,
  DbmsVersion
};

struct InfoEntry {
  SQLUSMALLINT type;
  const char* name;  // the ODBC name, written to the trace log
  Answer answer;
  SQLUINTEGER number;  // Small and Number
  const char* text;    // Text
};

constexpr InfoEntry small(SQLUSMALLINT type, const char* name, SQLUINTEGER value) {
  return {type, name, Answer::Small, value, nullptr};
}
constexpr InfoEntry number(SQLUSMALLINT type, const char* name, SQLUINTEGER value) {
  return {type, name, Answer::Number, value, nullptr};
}
constexpr InfoEntry text(SQLUSMALLINT type, const char* name, const char* value) {
  return {type, name, Answer::Text, 0, value};
}
constexpr InfoEntry from_connection(SQLUSMALLINT type, const char* name, Answer answer) {
  return {type, name, answer, 0, nullptr};
}

// The answers. DataEase itself keeps no transactions; the driver gives a
// connection's changes one (DML only, seen by others as they are written:
// read uncommitted; a commit leaves cursors open, a rollback closes them).
// It has no procedures, owners or qualifiers, names forms and
// fields with up to 20 characters and users with up to 15. Types 3, 4, 5,
// 10 and 76 are the Driver Manager's to answer.
constexpr InfoEntry kInfo[] = {
    small(0, "SQL_ACTIVE_CONNECTIONS", 0),
    // No limit of active statements but memory (and, in network mode 'S',
    // the free slots of DataEase's network file, which other users share).
    small(1, "SQL_ACTIVE_STATEMENTS", 0),
    from_connection(2, "SQL_DATA_SOURCE_NAME", Answer::DataSourceName),
    // The library's own file name (on Windows it was Varnholt.DLL).
    from_connection(6, "SQL_DRIVER_NAME", Answer::DriverName),
    text(7, "SQL_DRIVER_VER", kDriverVersion),
    // Every fetch type, on a static cursor.
    number(8, "SQL_FETCH_DIRECTION",
           SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR |
               SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE | SQL_FD_FETCH_BOOKMARK),
    small(9, "SQL_ODBC_API_CONFORMANCE", 1),
    text(11, "SQL_ROW_UPDATES", "Y"),
    small(12, "SQL_ODBC_SAG_CLI_CONFORMANCE", 0),
    text(13, "SQL_SERVER_NAME", ""),
    text(14, "SQL_SEARCH_PATTERN_ESCAPE", "\\"),
    small(15, "SQL_ODBC_SQL_CONFORMANCE", 0),
    from_connection(16, "SQL_DATABASE_NAME", Answer::DatabaseName),
    text(17, "SQL_DBMS_NAME", "DataEase"),
    // The DataEase version of the connection's database (the dictionary's
    // version byte) as nn.nn.nnnn.
    from_connection(18, "SQL_DBMS_VER", Answer::DbmsVersion),
    text(19, "SQL_ACCESSIBLE_TABLES", "Y"),
    text(20, "SQL_ACCESSIBLE_PROCEDURES", "N"),
    text(21, "SQL_PROCEDURES", "N"),
    small(22, "SQL_CONCAT_NULL_BEHAVIOR", 1),
    small(23, "SQL_CURSOR_COMMIT_BEHAVIOR", 2),
    small(24, "SQL_CURSOR_ROLLBACK_BEHAVIOR", 1),
    from_connection(25, "SQL_DATA_SOURCE_READ_ONLY", Answer::ReadOnly),
    number(26, "SQL_DEFAULT_TXN_ISOLATION", 1),
    text(27, "SQL_EXPRESSIONS_IN_ORDERBY", "N"),
    small(28, "SQL_IDENTIFIER_CASE", 4),
    text(29, "SQL_IDENTIFIER_QUOTE_CHAR", "\""),
    small(30, "SQL_MAX_COLUMN_NAME_LEN", 20),
    small(31, "SQL_MAX_CURSOR_NAME_LEN", 18),
    small(32, "SQL_MAX_OWNER_NAME_LEN", 0),
    small(33, "SQL_MAX_PROCEDURE_NAME_LEN", 0),
    small(34, "SQL_MAX_QUALIFIER_NAME_LEN", 0),
    // A form name, like a field name, holds at most 20 characters.
    small(35, "SQL_MAX_TABLE_NAME_LEN", 20),
    text(36, "SQL_MULT_RESULT_SETS", "N"),
    text(37, "SQL_MULTIPLE_ACTIVE_TXN", "Y"),
    text(38, "SQL_OUTER_JOINS", "N"),
    text(39, "SQL_OWNER_TERM", "User Name"),
    text(40, "SQL_PROCEDURE_TERM", "DQL"),
    text(41, "SQL_QUALIFIER_NAME_SEPARATOR", ""),
    text(42, "SQL_QUALIFIER_TERM", ""),
    number(43, "SQL_SCROLL_CONCURRENCY", SQL_SCCO_READ_ONLY),
    number(44, "SQL_SCROLL_OPTIONS", SQL_SO_FORWARD_ONLY | SQL_SO_STATIC),
    text(45, "SQL_TABLE_TERM", "Form"),
    small(46, "SQL_TXN_CAPABLE", 1),
    from_connection(47, "SQL_USER_NAME", Answer::UserName),
    number(48, "SQL_CONVERT_FUNCTIONS", 0),
    number(49, "SQL_NUMERIC_FUNCTIONS", 0),
    number(50, "SQL_STRING_FUNCTIONS", 0),
    number(51, "SQL_SYSTEM_FUNCTIONS", 0),
    number(52, "SQL_TIMEDATE_FUNCTIONS", 0),
    number(53, "SQL_CONVERT_BIGINT", 0),
    number(54, "SQL_CONVERT_BINARY", 0),
    number(55, "SQL_CONVERT_BIT", 0),
    number(56, "SQL_CONVERT_CHAR", 0),
    number(57, "SQL_CONVERT_DATE", 0),
    number(58, "SQL_CONVERT_DECIMAL", 0),
    number(59, "SQL_CONVERT_DOUBLE", 0),
    number(60, "SQL_CONVERT_FLOAT", 0),
    number(61, "SQL_CONVERT_INTEGER", 0),
    number(62, "SQL_CONVERT_LONGVARCHAR", 0),
    number(63, "SQL_CONVERT_NUMERIC", 0),
    number(64, "SQL_CONVERT_REAL", 0),
    number(65, "SQL_CONVERT_SMALLINT", 0),
    number(66, "SQL_CONVERT_TIME", 0),
    number(67, "SQL_CONVERT_TIMESTAMP", 0),
    number(68, "SQL_CONVERT_TINYINT", 0),
    number(69, "SQL_CONVERT_VARBINARY", 0),
    number(70, "SQL_CONVERT_VARCHAR", 0),
    number(71, "SQL_CONVERT_LONGVARBINARY", 0),
    number(72, "SQL_TXN_ISOLATION_OPTION", 1),
    text(73, "SQL_ODBC_SQL_OPT_IEF", "N"),
    small(74, "SQL_CORRELATION_NAME", 2),
    small(75, "SQL_NON_NULLABLE_COLUMNS", 1),
    text(77, "SQL_DRIVER_ODBC_VER", "02.50"),
    number(78, "SQL_LOCK_TYPES", 0),
    number(79, "SQL_POS_OPERATIONS", 0),
    number(80, "SQL_POSITIONED_STATEMENTS", 0),
    number(81, "SQL_GETDATA_EXTENSIONS", 3),
    // A bookmark holds for the cursor it came from, however it scrolls.
    number(82, "SQL_BOOKMARK_PERSISTENCE", SQL_BP_SCROLL),
    number(83, "SQL_STATIC_SENSITIVITY", 0),
    small(84, "SQL_FILE_USAGE", 0),
    small(85, "SQL_NULL_COLLATION", 1),
    number(86, "SQL_ALTER_TABLE", 0),
    text(87, "SQL_COLUMN_ALIAS", "N"),
    small(88, "SQL_GROUP_BY", 0),
    text(89, "SQL_KEYWORDS", ""),
    text(90, "SQL_ORDER_BY_COLUMNS_IN_SELECT", "N"),
    number(91, "SQL_OWNER_USAGE", 0),
    number(92, "SQL_QUALIFIER_USAGE", 0),
    small(93, "SQL_QUOTED_IDENTIFIER_CASE", 4),
    text(94, "SQL_SPECIAL_CHARACTERS", ""),
    number(95, "SQL_SUBQUERIES", 0),
    number(96, "SQL_UNION", 0),
    small(97, "SQL_MAX_COLUMNS_IN_GROUP_BY", 0),
    small(98, "SQL_MAX_COLUMNS_IN_INDEX", 0),
    small(99, "SQL_MAX_COLUMNS_IN_ORDER_BY", 0),
    small(100, "SQL_MAX_COLUMNS_IN_SELECT", 0),
    small(101, "SQL_MAX_COLUMNS_IN_TABLE", 254),
    number(102, "SQL_MAX_INDEX_SIZE", 0),
    text(103, "SQL_MAX_ROW_SIZE_INCLUDES_LONG", "Y"),
    number(104, "SQL_MAX_ROW_SIZE", 0),
    number(105, "SQL_MAX_STATEMENT_LEN", 0),
    small(106, "SQL_MAX_TABLES_IN_SELECT", 0),
    small(107, "SQL_MAX_USER_NAME_LEN", 15),
    number(108, "SQL_MAX_CHAR_LITERAL_LEN", 255),
    number(109, "SQL_TIMEDATE_ADD_INTERVALS", 0),
    number(110, "SQL_TIMEDATE_DIFF_INTERVALS", 0),
    text(111, "SQL_NEED_LONG_DATA_LEN", "N"),
    number(112, "SQL_MAX_BINARY_LITERAL_LEN", 0),
    text(113, "SQL_LIKE_ESCAPE_CLAUSE", "N"),
    small(114, "SQL_QUALIFIER_LOCATION", 1),
    number(65003, "SQL_OJ_CAPABILITIES", 0),
    // The cursors. unixODBC asks for the static cursor's fetch types of a
    // driver it takes for an ODBC 3 one whatever the application's version,
    // and loads its cursor library when SQL_CA1_ABSOLUTE is missing: they
    // are answered to every application. A static cursor has every fetch
    // type (SQL_CA1_ABSOLUTE: first, last and absolute; SQL_CA1_RELATIVE:
    // prior and relative; bookmarks), read-only.
    number(144, "SQL_DYNAMIC_CURSOR_ATTRIBUTES1", 0),
    number(145, "SQL_DYNAMIC_CURSOR_ATTRIBUTES2", 0),
    number(146, "SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1", SQL_CA1_NEXT),
    number(147, "SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2", SQL_CA2_READ_ONLY_CONCURRENCY),
    number(150, "SQL_KEYSET_CURSOR_ATTRIBUTES1", 0),
    number(151, "SQL_KEYSET_CURSOR_ATTRIBUTES2", 0),
    number(167, "SQL_STATIC_CURSOR_ATTRIBUTES1",
           SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK),
    number(168, "SQL_STATIC_CURSOR_ATTRIBUTES2", SQL_CA2_READ_ONLY_CONCURRENCY),
};

// The ODBC 3 information types the clients ask (pyodbc, DBD::ODBC, PHP,
// RODBC, LibreOffice), answered to an ODBC 3 application only: an ODBC 2
// one gets S1096 for them as it always has. The schema and catalog terms
// and the quote character are the ODBC 2 types 39, 42 and 29 above.
constexpr InfoEntry kInfo3[] = {
    text(10002, "SQL_DESCRIBE_PARAMETER", "N"),
    small(10005, "SQL_MAX_IDENTIFIER_LEN", 20),
    text(10003, "SQL_CATALOG_NAME", "N"),
    text(10004, "SQL_COLLATION_SEQ", ""),
    number(10001, "SQL_CURSOR_SENSITIVITY", SQL_UNSPECIFIED),
    number(10021, "SQL_ASYNC_MODE", SQL_AM_NONE),
    number(169, "SQL_AGGREGATE_FUNCTIONS", SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_MAX | SQL_AF_MIN | SQL_AF_SUM),
    number(172, "SQL_INSERT_STATEMENT", SQL_IS_INSERT_LITERALS),
    number(153, "SQL_PARAM_ARRAY_ROW_COUNTS", SQL_PARC_NO_BATCH),
    number(154, "SQL_PARAM_ARRAY_SELECTS", SQL_PAS_NO_SELECT),
    number(120, "SQL_BATCH_SUPPORT", 0),
    number(121, "SQL_BATCH_ROW_COUNT", 0),
};

const InfoEntry* find_info(SQLUSMALLINT type, bool version3) {
  for (const InfoEntry& entry : kInfo)
    if (entry.type == type) return &entry;
  if (version3)
    for (const InfoEntry& entry : kInfo3)
      if (entry.type == type) return &entry;
  return nullptr;
}

// Characters before the terminator, at most `size` (a field that fills its
// array has none).
std::size_t bounded_length(const char* field, std::size_t size) {
  std::size_t length = 0;
  while (length < size && field[length] != '\0') ++length;
  return length;
}

// A text answer: *pcbInfoValue gets its whole length; rgbInfoValue as much
// as fits with a terminator. A cut answer is the warning 01004.
SQLRETURN put_text(DBC* dbc, const char* value, std::size_t length, SQLPOINTER rgbInfoValue,
                   SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue) {
  if (pcbInfoValue != nullptr)
    *pcbInfoValue = static_cast<SQLSMALLINT>(length < SHRT_MAX ? length : SHRT_MAX);
  if (rgbInfoValue == nullptr) return SQL_SUCCESS;
  auto* out = static_cast<char*>(rgbInfoValue);
  const std::size_t room = cbInfoValueMax > 0 ? static_cast<std::size_t>(cbInfoValueMax) : 0;
  if (length < room) {
    std::memcpy(out, value, length);
    out[length] = '\0';
    return SQL_SUCCESS;
  }
  if (room > 0) {
    std::memcpy(out, value, room - 1);
    out[room - 1] = '\0';
  }
  return SQLPostError(dbc->error, "01004", 0);
}

template <class T>
SQLRETURN put_number(T value, SQLPOINTER rgbInfoValue, SQLSMALLINT* pcbInfoValue) {
  if (rgbInfoValue != nullptr) std::memcpy(rgbInfoValue, &value, sizeof value);
  if (pcbInfoValue != nullptr) *pcbInfoValue = static_cast<SQLSMALLINT>(sizeof value);
  return SQL_SUCCESS;
}

SQLRETURN get_info(DBC* dbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax,
                   SQLSMALLINT* pcbInfoValue) {
  using frontend::trace;
  const InfoEntry* entry = find_info(fInfoType, odbc3(dbc));
  if (entry == nullptr) {
    trace("SQL_UNKNOWN_FUNCTION [%d]\n", static_cast<int>(fInfoType));
    return SQLPostError(dbc->error, "S1096", 46102);
  }
  trace("%s\n", entry->name);
  auto put = [&](const char* value, std::size_t length) {
    return put_text(dbc, value, length, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
  };
  switch (entry->answer) {
    case Answer::Small:
      return put_number(static_cast<SQLUSMALLINT>(entry->number), rgbInfoValue, pcbInfoValue);
    case Answer::Number:
      return put_number(entry->number, rgbInfoValue, pcbInfoValue);
    case Answer::Text:
      return put(entry->text, std::strlen(entry->text));
    case Answer::DataSourceName:
      return dbc->dsn == nullptr ? put("", 0) : put(dbc->dsn, std::strlen(dbc->dsn));
    case Answer::DatabaseName:
      return put(dbc->database, bounded_length(dbc->database, sizeof dbc->database));
    case Answer::UserName:
      return put(dbc->user_name, bounded_length(dbc->user_name, sizeof dbc->user_name));
    case Answer::ReadOnly:
      return put(dbc->read_only != 0 ? "Y" : "N", 1);
    case Answer::DriverName: {
      const std::string name = platform::driver_file_name();
      return put(name.data(), name.size());
    }
    case Answer::DbmsVersion: {
      char version[16];
      std::snprintf(version, sizeof version, "%02d.00.0000", static_cast<int>(dbc->dataease_version % 100));
      return put(version, std::strlen(version));
    }
  }
  return SQLPostError(dbc->error, "S1096", 46102);
}

// Function numbers below 100 and whether the driver carries the function
// out. The calls it declines (SQLBrowseConnect, SQLNativeSql,
// SQLParamOptions, SQLSetPos, SQLSetScrollOptions) and those it does not
// have are absent. SQLDataSources and SQLDrivers are the Driver Manager's
// own and count as present.
constexpr std::size_t kFunctionSlots = 100;
constexpr SQLUSMALLINT kPresentFunctions[] = {
    SQL_API_SQLALLOCCONNECT,  SQL_API_SQLALLOCENV,
    SQL_API_SQLALLOCSTMT,     SQL_API_SQLBINDCOL,
    SQL_API_SQLCANCEL,        SQL_API_SQLCOLATTRIBUTES,
    SQL_API_SQLCONNECT,       SQL_API_SQLDESCRIBECOL,
    SQL_API_SQLDISCONNECT,    SQL_API_SQLERROR,
    SQL_API_SQLEXECDIRECT,    SQL_API_SQLEXECUTE,
    SQL_API_SQLFETCH,         SQL_API_SQLFREECONNECT,
    SQL_API_SQLFREEENV,       SQL_API_SQLFREESTMT,
    SQL_API_SQLGETCURSORNAME, SQL_API_SQLNUMRESULTCOLS,
    SQL_API_SQLPREPARE,       SQL_API_SQLROWCOUNT,
    SQL_API_SQLSETCURSORNAME, SQL_API_SQLSETPARAM,
    SQL_API_SQLTRANSACT,      SQL_API_SQLCOLUMNS,
    SQL_API_SQLDRIVERCONNECT, SQL_API_SQLGETCONNECTOPTION,
    SQL_API_SQLGETDATA,       SQL_API_SQLGETFUNCTIONS,
    SQL_API_SQLGETINFO,       SQL_API_SQLGETSTMTOPTION,
    SQL_API_SQLGETTYPEINFO,   SQL_API_SQLPARAMDATA,
    SQL_API_SQLPUTDATA,       SQL_API_SQLSETCONNECTOPTION,
    SQL_API_SQLSETSTMTOPTION, SQL_API_SQLSPECIALCOLUMNS,
    SQL_API_SQLSTATISTICS,    SQL_API_SQLTABLES,
    SQL_API_SQLDATASOURCES,   SQL_API_SQLDESCRIBEPARAM,
    SQL_API_SQLEXTENDEDFETCH, SQL_API_SQLMORERESULTS,
    SQL_API_SQLNUMPARAMS,     SQL_API_SQLDRIVERS,
    SQL_API_SQLBINDPARAMETER, SQL_API_SQLPRIMARYKEYS,
};
constexpr std::array<bool, kFunctionSlots> kFunctionExists = [] {
  std::array<bool, kFunctionSlots> exists{};
  for (SQLUSMALLINT f : kPresentFunctions) exists[f] = true;
  return exists;
}();

// The ODBC 3 calls the driver has itself (unixODBC keeps an exported call
// of an ODBC 3 driver only when the driver answers for its number): the
// handle and attribute calls through which an application's ODBC version
// reaches the driver, the diagnostic records, SQLFetchScroll,
// SQLColAttribute (the same number as SQLColAttributes) and SQLSetStmtAttr
// for the parameter arrays. A W form answers to its ANSI call's number.
constexpr SQLUSMALLINT kOdbc3Functions[] = {
    SQL_API_SQLALLOCHANDLE,    SQL_API_SQLSETENVATTR,     SQL_API_SQLGETENVATTR,  SQL_API_SQLGETDIAGREC,
    SQL_API_SQLGETDIAGFIELD,   SQL_API_SQLFETCHSCROLL,    SQL_API_SQLSETSTMTATTR, SQL_API_SQLGETSTMTATTR,
    SQL_API_SQLSETCONNECTATTR, SQL_API_SQLGETCONNECTATTR,
};

SQLUSMALLINT function_exists(SQLUSMALLINT fFunction) {
  for (SQLUSMALLINT f : kOdbc3Functions)
    if (f == fFunction) return SQL_TRUE;
  return fFunction < kFunctionSlots && kFunctionExists[fFunction] ? SQL_TRUE : SQL_FALSE;
}

void get_functions(SQLUSMALLINT fFunction, SQLUSMALLINT* pfExists) {
  if (pfExists == nullptr) return;
  if (fFunction == SQL_API_ALL_FUNCTIONS) {
    for (SQLUSMALLINT f = 0; f < kFunctionSlots; ++f) pfExists[f] = function_exists(f);
  } else if (fFunction == SQL_API_ODBC3_ALL_FUNCTIONS) {
    // One bit per function number, sixteen to a word.
    for (std::size_t word = 0; word < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE; ++word) pfExists[word] = 0;
    auto mark = [&](SQLUSMALLINT f) {
      pfExists[f >> 4] = static_cast<SQLUSMALLINT>(pfExists[f >> 4] | 1u << (f & 15));
    };
    for (SQLUSMALLINT f = 0; f < kFunctionSlots; ++f)
      if (function_exists(f) == SQL_TRUE) mark(f);
    for (SQLUSMALLINT f : kOdbc3Functions) mark(f);
  } else {
    *pfExists = function_exists(fFunction);
  }
}

}  // namespace

SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                             SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue) {
  using namespace frontend;
  trace("SQLGetInfo ([%p], %u, rgbInfoValue:%p, %d, pcbInfoValue:%p)\n", hdbc,
        static_cast<unsigned>(fInfoType), rgbInfoValue, static_cast<int>(cbInfoValueMax),
        static_cast<void*>(pcbInfoValue));
  if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<DBC*>(hdbc);
  return guarded(&dbc->error, 46101, [&]() -> SQLRETURN {
    if (prologue(dbc, "SQLGetInfo", 46101) != SQL_SUCCESS) return SQL_ERROR;
    return get_info(dbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
  });
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT fFunction, SQLUSMALLINT* pfExists) {
  using namespace frontend;
  trace("SQLGetFunctions (%p, %d)\n", hdbc, static_cast<int>(fFunction));
  if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<DBC*>(hdbc);
  return guarded(&dbc->error, 46301, [&]() -> SQLRETURN {
    if (prologue(dbc, "SQLGetFunctions", 46301) != SQL_SUCCESS) return SQL_ERROR;
    get_functions(fFunction, pfExists);
    return SQL_SUCCESS;
  });
}
