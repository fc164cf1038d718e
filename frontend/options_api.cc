// The connection and statement options: SQLSetConnectOption,
// SQLGetConnectOption, SQLSetStmtOption and SQLGetStmtOption, and
// SQLSetStmtAttr, through which ODBC 3 applications set the same statement
// options and the parameter arrays (odbc/handles.h STMT) that SQLExecute
// runs row by row.
//
// The connection options are DBC fields. SQL_QUERY_TIMEOUT and SQL_MAX_ROWS
// set on a connection are the starting values of the options of the
// statements it allocates afterwards. The statement options are the
// STMT's fifteen slots; SQL_QUERY_TIMEOUT, SQL_MAX_ROWS, SQL_BIND_TYPE,
// SQL_CURSOR_TYPE and SQL_ROWSET_SIZE change what execution and fetching
// do. No value is range-checked but SQL_AUTOCOMMIT (off is
// SQL_AUTOCOMMIT_OFF, anything else on), SQL_TXN_ISOLATION and the cursor's
// options: SQL_CURSOR_TYPE is forward-only or static (keyset-driven and
// dynamic are answered with static, 01S02), SQL_CONCURRENCY read-only (the
// others answered with it, 01S02), SQL_ROWSET_SIZE at least 1; the cursor
// type does not change while a SELECT's result is open (S1011).
//
// Values are handed back through the caller's pointer, never through a
// null one: the connection's numbers as SQLUINTEGER, the two statement
// options of a connection and every statement option as SQLULEN (their
// width in 64-bit ODBC), the two strings with their terminator.
//
// Locations: SQLSetConnectOption 36101 handle, 36102 unknown option (S1C00),
// 36103 SQL_TRANSLATE_DLL and 36104 SQL_CURRENT_QUALIFIER null or longer
// than kOptionStringMax (S1009), 36105 no memory for the string, 36106
// autocommit turned on and the transaction in progress could not be
// committed (S1000, the engine's code), 36107 an isolation other than read
// uncommitted asked for (01S02: read uncommitted is kept);
// SQLGetConnectOption 36301 handle, 36302 unknown option (S1C00);
// SQLSetStmtOption 36201 handle, 36202 unknown option (S1C00), 36203 a
// value the cursor option does not have (S1009), 36204 a cursor the driver
// answers with another (01S02), 36205 the cursor type of an open result
// (S1011);
// SQLGetStmtOption 36401 handle, 36402 unknown or unreadable option (S1C00);
// SQLSetStmtAttr 36501 handle, 36502 unknown attribute (S1C00), 36503 a
// value the cursor attribute does not have (S1009), 36504 a value of a
// cursor or row attribute the driver cannot give (S1C00), 36506 a cursor
// answered with another (01S02), 36507 the cursor type of an open result
// (S1011);
// SQLGetStmtAttr 36511 handle, 36512 unknown or unreadable attribute
// (S1C00); SQLSetConnectAttr 36521 handle, 36522 a string attribute whose
// length is no length (S1090); SQLGetConnectAttr 36531 handle (an unknown
// attribute of either is refused by the option calls: 36102, 36302).
#include <bit>
#include <cstring>
#include <string>

#include "frontend/prologue.h"
#include "platform/heap.h"
#include "write/transaction.h"

namespace {

// Longest SQL_TRANSLATE_DLL or SQL_CURRENT_QUALIFIER kept: with its
// terminator it fills the SQL_MAX_OPTION_STRING_LENGTH bytes an ODBC 2
// application provides for SQLGetConnectOption.
constexpr std::size_t kOptionStringMax = SQL_MAX_OPTION_STRING_LENGTH - 1;

const char* connect_option_name(SQLUSMALLINT fOption) {
  switch (fOption) {
    case SQL_QUERY_TIMEOUT:
      return "SQL_QUERY_TIMEOUT";
    case SQL_MAX_ROWS:
      return "SQL_MAX_ROWS";
    case SQL_ACCESS_MODE:
      return "SQL_ACCESS_MODE";
    case SQL_AUTOCOMMIT:
      return "SQL_AUTOCOMMIT";
    case SQL_LOGIN_TIMEOUT:
      return "SQL_LOGIN_TIMEOUT";
    case SQL_TRANSLATE_DLL:
      return "SQL_TRANSLATE_DLL";
    case SQL_TRANSLATE_OPTION:
      return "SQL_TRANSLATE_OPTION";
    case SQL_TXN_ISOLATION:
      return "SQL_TXN_ISOLATION";
    case SQL_CURRENT_QUALIFIER:
      return "SQL_CURRENT_QUALIFIER";
    case SQL_QUIET_MODE:
      return "SQL_QUIET_MODE";
    case SQL_PACKET_SIZE:
      return "SQL_PACKET_SIZE";
    default:
      return nullptr;
  }
}

constexpr const char* kStatementOptionNames[kStatementOptionCount] = {
    "SQL_QUERY_TIMEOUT",   "SQL_MAX_ROWS",      "SQL_NOSCAN",        "SQL_MAX_LENGTH",   "SQL_ASYNC_ENABLE",
    "SQL_BIND_TYPE",       "SQL_CURSOR_TYPE",   "SQL_CONCURRENCY",   "SQL_KEYSET_SIZE",  "SQL_ROWSET_SIZE",
    "SQL_SIMULATE_CURSOR", "SQL_RETRIEVE_DATA", "SQL_USE_BOOKMARKS", "SQL_GET_BOOKMARK", "SQL_ROW_NUMBER",
};
// SQL_GET_BOOKMARK and SQL_ROW_NUMBER can be set but not read back.
constexpr SQLUSMALLINT kReadableStatementOptions = SQL_USE_BOOKMARKS + 1;

template <class T>
void store(SQLPOINTER pvParam, T value) {
  if (pvParam != nullptr) std::memcpy(pvParam, &value, sizeof value);
}

// Replaces `field` with a copy of the string vParam points to.
SQLRETURN set_string(DBC* dbc, char*& field, SQLULEN vParam, std::uint32_t location) {
  // For the string options vParam carries the string's address.
  const auto* value = std::bit_cast<const char*>(vParam);
  if (value == nullptr) return SQLPostError(dbc->error, "S1009", location);
  std::size_t length = 0;
  while (length <= kOptionStringMax && value[length] != '\0') ++length;
  if (length > kOptionStringMax) return SQLPostError(dbc->error, "S1009", location);
  auto* copy = static_cast<char*>(platform::heap_alloc(length + 1, "option string"));
  if (copy == nullptr) return SQLPostError(dbc->error, "S1001", 36105);
  std::memcpy(copy, value, length);
  copy[length] = '\0';
  platform::heap_free(field);
  field = copy;
  return SQL_SUCCESS;
}

void get_string(SQLPOINTER pvParam, const char* field) {
  if (pvParam == nullptr) return;
  const char* value = field == nullptr ? "" : field;
  std::memcpy(pvParam, value, std::strlen(value) + 1);
}

SQLRETURN set_connect_option(DBC* dbc, SQLUSMALLINT fOption, SQLULEN vParam) {
  using frontend::trace;
  const char* name = connect_option_name(fOption);
  if (name == nullptr) {
    trace("Unknown Option [%d]\n", static_cast<int>(fOption));
    return SQLPostError(dbc->error, "S1C00", 36102);
  }
  trace("%s\n", name);
  const auto value = static_cast<std::uint32_t>(vParam);
  switch (fOption) {
    case SQL_QUERY_TIMEOUT:
      dbc->query_timeout = vParam;
      break;
    case SQL_MAX_ROWS:
      dbc->max_rows = vParam;
      break;
    case SQL_ACCESS_MODE:
      dbc->access_mode = value;
      break;
    case SQL_AUTOCOMMIT: {
      // Turning autocommit on commits the transaction in progress.
      const std::int32_t rc = QM_set_manual_commit(value == SQL_AUTOCOMMIT_OFF);
      if (rc < 0) return SQLPostError(dbc->error, "S1000", 36106, rc);
      dbc->autocommit = value == SQL_AUTOCOMMIT_OFF ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON;
      break;
    }
    case SQL_LOGIN_TIMEOUT:
      dbc->login_timeout = value;
      break;
    case SQL_TRANSLATE_DLL:
      return set_string(dbc, dbc->translate_dll, vParam, 36103);
    case SQL_TRANSLATE_OPTION:
      dbc->translate = static_cast<std::uint8_t>(vParam & 0xFF);
      break;
    case SQL_TXN_ISOLATION:
      // Other users see a transaction's changes as they are written: read
      // uncommitted is the only isolation there is, and any other asked
      // for is answered with it.
      dbc->txn_isolation = SQL_TXN_READ_UNCOMMITTED;
      if (value != SQL_TXN_READ_UNCOMMITTED) {
        SQLPostError(dbc->error, "01S02", 36107);
        return SQL_SUCCESS_WITH_INFO;
      }
      break;
    case SQL_CURRENT_QUALIFIER:
      return set_string(dbc, dbc->current_qualifier, vParam, 36104);
    case SQL_QUIET_MODE:
      dbc->quiet_mode = value;
      break;
    case SQL_PACKET_SIZE:
      dbc->packet_size = value;
      break;
    default:
      break;
  }
  return SQL_SUCCESS;
}

SQLRETURN get_connect_option(DBC* dbc, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
  switch (fOption) {
    case SQL_QUERY_TIMEOUT:
      store(pvParam, dbc->query_timeout);
      break;
    case SQL_MAX_ROWS:
      store(pvParam, dbc->max_rows);
      break;
    case SQL_ACCESS_MODE:
      store<SQLUINTEGER>(pvParam, dbc->access_mode);
      break;
    case SQL_AUTOCOMMIT:
      store<SQLUINTEGER>(pvParam, dbc->autocommit);
      break;
    case SQL_LOGIN_TIMEOUT:
      store<SQLUINTEGER>(pvParam, dbc->login_timeout);
      break;
    case SQL_TRANSLATE_DLL:
      get_string(pvParam, dbc->translate_dll);
      break;
    case SQL_TRANSLATE_OPTION:
      store<SQLUINTEGER>(pvParam, dbc->translate);
      break;
    case SQL_TXN_ISOLATION:
      store<SQLUINTEGER>(pvParam, dbc->txn_isolation);
      break;
    case SQL_CURRENT_QUALIFIER:
      get_string(pvParam, dbc->current_qualifier);
      break;
    case SQL_QUIET_MODE:
      store<SQLUINTEGER>(pvParam, dbc->quiet_mode);
      break;
    case SQL_PACKET_SIZE:
      store<SQLUINTEGER>(pvParam, dbc->packet_size);
      break;
    default:
      frontend::trace("Unknown Option [%d]\n", static_cast<int>(fOption));
      return SQLPostError(dbc->error, "S1C00", 36302);
  }
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLULEN vParam) {
  using namespace frontend;
  trace("SQLSetConnectOption (%p, %u, %lu)\n", hdbc, static_cast<unsigned>(fOption),
        static_cast<unsigned long>(vParam));
  if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<DBC*>(hdbc);
  return guarded(&dbc->error, 36105, [&]() -> SQLRETURN {
    if (prologue(dbc, "SQLSetConnectOption", 36101) != SQL_SUCCESS) return SQL_ERROR;
    return set_connect_option(dbc, fOption, vParam);
  });
}

SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
  using namespace frontend;
  trace("SQLGetConnectOption (%p, %u, pvParam)\n", hdbc, static_cast<unsigned>(fOption));
  if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<DBC*>(hdbc);
  return guarded(&dbc->error, 36301, [&]() -> SQLRETURN {
    if (prologue(dbc, "SQLGetConnectOption", 36301) != SQL_SUCCESS) return SQL_ERROR;
    return get_connect_option(dbc, fOption, pvParam);
  });
}

namespace {

// Where set_statement_option posts: a value the option does not have, a
// cursor answered with another, the cursor type of an open result.
struct OptionLocations {
  std::uint32_t invalid;
  std::uint32_t changed;
  std::uint32_t open;
};

bool result_is_open(const STMT* stmt) {
  return stmt->executed != 0 && (stmt->result_kind == 11 || stmt->result_kind == 19);
}

// Statement option `option` (0 to 14) set to `value`. The cursor is
// forward-only or static, read-only, with a rowset of at least one row.
SQLRETURN set_statement_option(STMT* stmt, SQLUSMALLINT option, SQLULEN value, const OptionLocations& at) {
  SQLULEN kept = value;
  switch (option) {
    case SQL_CURSOR_TYPE:
      if (value != SQL_CURSOR_FORWARD_ONLY && value != SQL_CURSOR_KEYSET_DRIVEN &&
          value != SQL_CURSOR_DYNAMIC && value != SQL_CURSOR_STATIC)
        return SQLPostError(stmt->error, "S1009", at.invalid);
      // The rows of a static cursor are those the execution gathered.
      kept = value == SQL_CURSOR_FORWARD_ONLY ? SQL_CURSOR_FORWARD_ONLY : SQL_CURSOR_STATIC;
      if (kept != stmt->options[SQL_CURSOR_TYPE] && result_is_open(stmt))
        return SQLPostError(stmt->error, "S1011", at.open);
      break;
    case SQL_CONCURRENCY:
      if (value < SQL_CONCUR_READ_ONLY || value > SQL_CONCUR_VALUES)
        return SQLPostError(stmt->error, "S1009", at.invalid);
      kept = SQL_CONCUR_READ_ONLY;
      break;
    case SQL_ROWSET_SIZE:
      if (value == 0) return SQLPostError(stmt->error, "S1009", at.invalid);
      break;
    default:
      break;
  }
  stmt->options[option] = kept;
  if (kept == value) return SQL_SUCCESS;
  SQLPostError(stmt->error, "01S02", at.changed);
  return SQL_SUCCESS_WITH_INFO;
}

}  // namespace

SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLULEN vParam) {
  using namespace frontend;
  trace("SQLSetStmtOption (%p, %u, %lu)\n", hstmt, static_cast<unsigned>(fOption),
        static_cast<unsigned long>(vParam));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 36201, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLSetStmtOption", 36201) != SQL_SUCCESS) return SQL_ERROR;
    if (fOption >= kStatementOptionCount) return SQLPostError(stmt->error, "S1C00", 36202);
    trace("%s\n", kStatementOptionNames[fOption]);
    return set_statement_option(stmt, fOption, vParam, {36203, 36204, 36205});
  });
}

namespace {

// SQLSetStmtAttr: the statement options by their numbers, and the
// parameter-array attributes that an ODBC 3 application sets through it
// (the Driver Manager hands no attribute above SQL_ROW_NUMBER to
// SQLSetStmtOption).
SQLRETURN set_statement_attribute(STMT* stmt, SQLINTEGER attribute, SQLPOINTER value) {
  using frontend::trace;
  const auto number = std::bit_cast<SQLULEN>(value);
  switch (attribute) {
    case SQL_ATTR_PARAM_BIND_TYPE:
      trace("SQL_ATTR_PARAM_BIND_TYPE\n");
      stmt->param_bind_type = number;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      trace("SQL_ATTR_PARAM_BIND_OFFSET_PTR\n");
      stmt->param_bind_offset = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAMSET_SIZE:
      trace("SQL_ATTR_PARAMSET_SIZE\n");
      stmt->paramset_size = number;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
      trace("SQL_ATTR_PARAMS_PROCESSED_PTR\n");
      stmt->params_processed = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_STATUS_PTR:
      trace("SQL_ATTR_PARAM_STATUS_PTR\n");
      stmt->param_status = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
      trace("SQL_ATTR_ROW_ARRAY_SIZE\n");
      if (number == 0) return SQLPostError(stmt->error, "S1009", 36503);
      stmt->row_array_size = number;
      return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      trace("SQL_ATTR_ROWS_FETCHED_PTR\n");
      stmt->rows_fetched = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR:
      trace("SQL_ATTR_ROW_STATUS_PTR\n");
      stmt->row_status = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
      trace("SQL_ATTR_FETCH_BOOKMARK_PTR\n");
      stmt->fetch_bookmark = value;
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      trace("SQL_ATTR_ROW_BIND_OFFSET_PTR\n");
      stmt->row_bind_offset = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    // A scrollable cursor, or one that does not see changes, is the static
    // one.
    case SQL_ATTR_CURSOR_SCROLLABLE:
      trace("SQL_ATTR_CURSOR_SCROLLABLE\n");
      if (number != SQL_NONSCROLLABLE && number != SQL_SCROLLABLE)
        return SQLPostError(stmt->error, "S1009", 36503);
      return set_statement_option(stmt, SQL_CURSOR_TYPE,
                                  number == SQL_SCROLLABLE ? SQL_CURSOR_STATIC : SQL_CURSOR_FORWARD_ONLY,
                                  {36503, 36506, 36507});
    case SQL_ATTR_CURSOR_SENSITIVITY:
      trace("SQL_ATTR_CURSOR_SENSITIVITY\n");
      if (number == SQL_UNSPECIFIED) return SQL_SUCCESS;
      if (number != SQL_INSENSITIVE) return SQLPostError(stmt->error, "S1C00", 36504);
      return set_statement_option(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC, {36503, 36506, 36507});
    // How names are read: only as they are.
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_ENABLE_AUTO_IPD:
      trace("Attribute [%ld]: %lu\n", static_cast<long>(attribute), static_cast<unsigned long>(number));
      return number == 0 ? SQL_SUCCESS : SQLPostError(stmt->error, "S1C00", 36504);
    default:
      break;
  }
  if (attribute < 0 || attribute >= kStatementOptionCount) {
    trace("Unknown Option [%ld]\n", static_cast<long>(attribute));
    return SQLPostError(stmt->error, "S1C00", 36502);
  }
  trace("%s\n", kStatementOptionNames[attribute]);
  return set_statement_option(stmt, static_cast<SQLUSMALLINT>(attribute), number, {36503, 36506, 36507});
}

}  // namespace

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                 SQLINTEGER cbValue) {
  using namespace frontend;
  trace("SQLSetStmtAttr (%p, %ld, %p, %ld)\n", hstmt, static_cast<long>(fAttribute), rgbValue,
        static_cast<long>(cbValue));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 36501, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLSetStmtAttr", 36501) != SQL_SUCCESS) return SQL_ERROR;
    return set_statement_attribute(stmt, fAttribute, rgbValue);
  });
}

SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
  using namespace frontend;
  trace("SQLGetStmtOption (%p, %u, pvParam)\n", hstmt, static_cast<unsigned>(fOption));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 36401, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLGetStmtOption", 36401) != SQL_SUCCESS) return SQL_ERROR;
    if (fOption >= kReadableStatementOptions) return SQLPostError(stmt->error, "S1C00", 36402);
    store(pvParam, stmt->options[fOption]);
    return SQL_SUCCESS;
  });
}

namespace {

// SQLGetStmtAttr: the statement options 0 to 12 as SQLGetStmtOption reads
// them, and the ODBC 3 attributes the statement keeps. The descriptors
// (SQL_ATTR_APP_ROW_DESC …) are the Driver Manager's own: the driver has
// none.
SQLRETURN get_statement_attribute(STMT* stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER* length) {
  auto pointer = [&](const void* address) -> SQLRETURN {
    store(value, address);
    if (length != nullptr) *length = sizeof address;
    return SQL_SUCCESS;
  };
  auto number = [&](SQLULEN n) -> SQLRETURN {
    store(value, n);
    if (length != nullptr) *length = sizeof n;
    return SQL_SUCCESS;
  };
  const bool static_cursor = stmt->options[SQL_CURSOR_TYPE] == SQL_CURSOR_STATIC;
  switch (attribute) {
    case SQL_ATTR_ROW_ARRAY_SIZE:
      return number(stmt->row_array_size == 0 ? 1 : stmt->row_array_size);
    case SQL_ATTR_ROWS_FETCHED_PTR:
      return pointer(stmt->rows_fetched);
    case SQL_ATTR_ROW_STATUS_PTR:
      return pointer(stmt->row_status);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      return pointer(stmt->row_bind_offset);
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
      return pointer(stmt->fetch_bookmark);
    case SQL_ATTR_PARAM_BIND_TYPE:
      return number(stmt->param_bind_type);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      return pointer(stmt->param_bind_offset);
    case SQL_ATTR_PARAMSET_SIZE:
      return number(stmt->paramset_size == 0 ? 1 : stmt->paramset_size);
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
      return pointer(stmt->params_processed);
    case SQL_ATTR_PARAM_STATUS_PTR:
      return pointer(stmt->param_status);
    case SQL_ATTR_CURSOR_SCROLLABLE:
      return number(static_cursor ? SQL_SCROLLABLE : SQL_NONSCROLLABLE);
    case SQL_ATTR_CURSOR_SENSITIVITY:
      return number(static_cursor ? SQL_INSENSITIVE : SQL_UNSPECIFIED);
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_ENABLE_AUTO_IPD:
      return number(SQL_FALSE);
    case SQL_ATTR_ROW_NUMBER:
      // The current row of a static cursor; a forward-only cursor does not
      // number its rows: 0, "cannot be told".
      if (static_cursor && stmt->cursor_open && stmt->rowset_start >= 1 &&
          stmt->rowset_start <= stmt->cursor_rows)
        return number(static_cast<SQLULEN>(stmt->rowset_start));
      return number(0);
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
      // unixODBC asks for them when it allocates each statement and answers
      // the application with its own; the refusal is read as answered, so
      // that the statement's next call forgets it (odbc/error_slot.h).
      SQLPostError(stmt->error, "S1C00", 36512);
      stmt->error.reported = 1;
      return SQL_ERROR;
    default:
      break;
  }
  if (attribute < 0 || attribute >= static_cast<SQLINTEGER>(kReadableStatementOptions)) {
    frontend::trace("Unknown Option [%ld]\n", static_cast<long>(attribute));
    return SQLPostError(stmt->error, "S1C00", 36512);
  }
  return number(stmt->options[attribute]);
}

// A string attribute's text: SQL_NTS or a byte count.
bool attribute_text(SQLPOINTER value, SQLINTEGER length, std::string* text) {
  if (value == nullptr) return true;
  const auto* chars = static_cast<const char*>(value);
  if (length == SQL_NTS) {
    *text = chars;
    return true;
  }
  if (length < 0) return false;
  text->assign(chars, static_cast<std::size_t>(length));
  return true;
}

}  // namespace

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                 SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) {
  using namespace frontend;
  trace("SQLGetStmtAttr (%p, %ld, %p, %ld, %p)\n", hstmt, static_cast<long>(fAttribute), rgbValue,
        static_cast<long>(cbValueMax), static_cast<void*>(pcbValue));
  if (!handle_is_live(HandleKind::Stmt, hstmt)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<STMT*>(hstmt);
  return guarded(&stmt->error, 36511, [&]() -> SQLRETURN {
    if (prologue(stmt, "SQLGetStmtAttr", 36511) != SQL_SUCCESS) return SQL_ERROR;
    return get_statement_attribute(stmt, fAttribute, rgbValue, pcbValue);
  });
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                    SQLINTEGER cbValue) {
  using namespace frontend;
  trace("SQLSetConnectAttr (%p, %ld, %p, %ld)\n", hdbc, static_cast<long>(fAttribute), rgbValue,
        static_cast<long>(cbValue));
  if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<DBC*>(hdbc);
  return guarded(&dbc->error, 36521, [&]() -> SQLRETURN {
    if (prologue(dbc, "SQLSetConnectAttr", 36521) != SQL_SUCCESS) return SQL_ERROR;
    if (fAttribute < 0 || fAttribute > 0xFFFF) return set_connect_option(dbc, 0xFFFF, 0);
    const auto option = static_cast<SQLUSMALLINT>(fAttribute);
    if (option == SQL_ATTR_TRANSLATE_LIB || option == SQL_ATTR_CURRENT_CATALOG) {
      // The option calls take a terminated text.
      std::string text;
      if (!attribute_text(rgbValue, cbValue, &text)) return SQLPostError(dbc->error, "S1090", 36522);
      return set_connect_option(dbc, option, rgbValue == nullptr ? 0 : std::bit_cast<SQLULEN>(text.c_str()));
    }
    return set_connect_option(dbc, option, std::bit_cast<SQLULEN>(rgbValue));
  });
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                    SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) {
  using namespace frontend;
  trace("SQLGetConnectAttr (%p, %ld, %p, %ld, %p)\n", hdbc, static_cast<long>(fAttribute), rgbValue,
        static_cast<long>(cbValueMax), static_cast<void*>(pcbValue));
  if (!handle_is_live(HandleKind::Dbc, hdbc)) return SQL_INVALID_HANDLE;
  auto* dbc = static_cast<DBC*>(hdbc);
  return guarded(&dbc->error, 36531, [&]() -> SQLRETURN {
    if (prologue(dbc, "SQLGetConnectAttr", 36531) != SQL_SUCCESS) return SQL_ERROR;
    auto number = [&](SQLUINTEGER n) -> SQLRETURN {
      store(rgbValue, n);
      if (pcbValue != nullptr) *pcbValue = sizeof n;
      return SQL_SUCCESS;
    };
    switch (fAttribute) {
      case SQL_ATTR_TRANSLATE_LIB:
      case SQL_ATTR_CURRENT_CATALOG: {
        // A string into the caller's buffer of cbValueMax bytes.
        const char* text = fAttribute == SQL_ATTR_TRANSLATE_LIB ? dbc->translate_dll : dbc->current_qualifier;
        if (text == nullptr) text = "";
        const std::size_t n = std::strlen(text);
        if (pcbValue != nullptr) *pcbValue = static_cast<SQLINTEGER>(n);
        if (rgbValue == nullptr) return SQL_SUCCESS;
        const std::size_t room = cbValueMax > 0 ? static_cast<std::size_t>(cbValueMax) : 0;
        if (n < room) {
          std::memcpy(rgbValue, text, n + 1);
          return SQL_SUCCESS;
        }
        if (room > 0) {
          std::memcpy(rgbValue, text, room - 1);
          static_cast<char*>(rgbValue)[room - 1] = '\0';
        }
        return SQLPostError(dbc->error, "01004", 0);
      }
      case SQL_ATTR_CONNECTION_DEAD:
        // A connection to files is never lost.
        return number(SQL_CD_FALSE);
      case SQL_ATTR_AUTO_IPD:
        return number(SQL_FALSE);
      default:
        break;
    }
    if (fAttribute < 0 || fAttribute > 0xFFFF) return get_connect_option(dbc, 0xFFFF, nullptr);
    SQLRETURN rc = get_connect_option(dbc, static_cast<SQLUSMALLINT>(fAttribute), rgbValue);
    if (rc == SQL_SUCCESS && pcbValue != nullptr) *pcbValue = sizeof(SQLUINTEGER);
    return rc;
  });
}
