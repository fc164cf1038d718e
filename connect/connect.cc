#include "connect/connect.h"

#include <string.h>

#include <cstring>

#include "connect/connection_dialog.h"
#include "connect/connection_string.h"
#include "connect/database_steps.h"
#include "connect/dialog_templates.h"
#include "connect/login_dialog.h"
#include "connect/refusals.h"
#include "connect/settings.h"
#include "connect/stored_password.h"
#include "connect/trace.h"
#include "engine/engine.h"
#include "platform/heap.h"

using connection::trace;

namespace {

// The login rounds: how often the login dialog may be shown.
constexpr int kLoginRounds = 3;

bool bad_length(SQLSMALLINT length) { return length < 0 && length != SQL_NTS; }

// Holds a text that may be a password until it is wiped.
struct Secret {
  std::string text;
  ~Secret() { explicit_bzero(text.data(), text.size()); }
};

// Clears what names the database and who signs on, so that nothing of an
// earlier connection on the same handle (its user and password above all)
// carries into this one.
void forget_login(DBC* dbc) {
  platform::heap_free(dbc->dsn);
  dbc->dsn = nullptr;
  platform::heap_free(dbc->driver);
  dbc->driver = nullptr;
  std::memset(dbc->user_name, 0, sizeof dbc->user_name);
  explicit_bzero(dbc->password, sizeof dbc->password);
  std::memset(dbc->database, 0, sizeof dbc->database);
  std::memset(dbc->database_directory, 0, sizeof dbc->database_directory);
  std::memset(dbc->dataease_directory, 0, sizeof dbc->dataease_directory);
  // Read-only is asked for by the string or the data source of this
  // connection, never left over from an earlier one.
  dbc->read_only = 0;
}

// Opens, signs on (with the login rounds unless `no_prompt`) and reads the
// parameters. SQL_SUCCESS with the database open, or the failure's return
// code with the database closed.
SQLRETURN connect_database(DBC* dbc, void* hwnd, bool no_prompt) {
  if (SQL_ODBC_open_database(dbc) < 0) return SQL_ERROR;
  OpenDatabaseGuard guard(dbc);
  std::int32_t result = SQL_ODBC_sign_on_database(dbc);
  for (int round = 0; result < 0; ++round) {
    if (result != kErrorInvalidUserName && result != kErrorInvalidPassword)
      return SQLPostError(dbc->error, "S1000", 40154, result);
    if (no_prompt || round == kLoginRounds) break;
    int shown = SQL_ODBC_login_dialog(dbc, hwnd);
    trace("SQLDriverConnect (): iRet: %d\n", shown);
    if (shown == 0 || shown == -1) return SQL_NO_DATA_FOUND;
    result = SQL_ODBC_sign_on(dbc);
  }
  if (result < 0) return SQLPostErrorAbout(dbc->error, "28000", 40156, result, dbc->user_name);
  SQLRETURN rc = SQL_ODBC_database_parameters(dbc);
  if (rc != SQL_SUCCESS) return rc;
  guard.release();
  return SQL_SUCCESS;
}

}  // namespace

std::string SQL_ODBC_argument_text(const SQLCHAR* text, SQLSMALLINT length) {
  if (text == nullptr) return std::string();
  const char* chars = reinterpret_cast<const char*>(text);
  if (length == SQL_NTS) return std::string(chars);
  if (length < 0) return std::string();
  return std::string(chars, strnlen(chars, static_cast<std::size_t>(length)));
}

SQLRETURN SQL_ODBC_connect(DBC* dbc, const SQLCHAR* szDSN, SQLSMALLINT cbDSN, const SQLCHAR* szUID,
                           SQLSMALLINT cbUID, const SQLCHAR* szAuthStr, SQLSMALLINT cbAuthStr) {
  if (bad_length(cbDSN) || bad_length(cbUID) || bad_length(cbAuthStr))
    return SQLPostError(dbc->error, "S1090", 40142);
  Secret password{SQL_ODBC_argument_text(szAuthStr, cbAuthStr)};
  std::string user = SQL_ODBC_argument_text(szUID, cbUID);
  if (!SQL_ODBC_value_fits(dbc, LimitedValue::UserName, user) ||
      !SQL_ODBC_value_fits(dbc, LimitedValue::Password, password.text))
    return SQL_ERROR;

  std::string dsn = SQL_ODBC_argument_text(szDSN, cbDSN);
  char* block = platform::heap_strdup(dsn.c_str(), "dsn");
  if (block == nullptr) return SQLPostError(dbc->error, "S1001", 40143);
  forget_login(dbc);
  dbc->dsn = block;
  trace("DSN: '%s'\n", dbc->dsn);

  SQL_ODBC_set_field(dbc->user_name, sizeof dbc->user_name, kUserNameChars, user);
  SQL_ODBC_set_field(dbc->password, sizeof dbc->password, kPasswordChars, password.text);

  if (SQL_ODBC_get_DSN_values(dbc) < 0) return SQL_ERROR;
  if (SQL_ODBC_open_database(dbc) < 0) return SQL_ERROR;
  OpenDatabaseGuard guard(dbc);
  std::int32_t result = SQL_ODBC_sign_on_database(dbc);
  // An unknown user or a wrong password is a refused authorization (28000),
  // as SQLDriverConnect answers it; the message names the user, never the
  // password.
  if (result == kErrorInvalidUserName || result == kErrorInvalidPassword)
    return SQLPostErrorAbout(dbc->error, "28000", 40144, result, dbc->user_name);
  if (result < 0) return SQLPostError(dbc->error, "S1000", 40144, result);
  SQLRETURN rc = SQL_ODBC_database_parameters(dbc);
  if (rc != SQL_SUCCESS) return rc;
  guard.release();
  return SQL_SUCCESS;
}

SQLRETURN SQL_ODBC_driver_connect(DBC* dbc, void* hwnd, const SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                  SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax,
                                  SQLSMALLINT* pcbConnStrOut, SQLUSMALLINT fDriverCompletion) {
  // Before any text is read: a negative length other than SQL_NTS says
  // nothing of where the caller's string ends.
  if (bad_length(cbConnStrIn) || cbConnStrOutMax < 0) return SQLPostError(dbc->error, "S1090", 40155);
  forget_login(dbc);
  // The options are a data source's defaults unless a data source or the
  // string says otherwise: a string without DSN reads no data source, and
  // the DataEase files hold OEM text and DataEase names whoever connects.
  // Nothing of an earlier connection on the handle is kept.
  SQL_ODBC_default_options(dbc);
  Secret text{SQL_ODBC_argument_text(szConnStrIn, cbConnStrIn)};
  if (SQL_ODBC_parse_connection_string(dbc, text.text) < 0) return SQL_ERROR;
  if (dbc->dsn) trace("DSN:      %s\n", dbc->dsn);
  if (dbc->driver) trace("DRIVER:   %s\n", dbc->driver);
  if (dbc->database[0] != '\0')
    trace("Database: %s\n", SQL_ODBC_field_text(dbc->database, sizeof dbc->database).c_str());

  if (SQL_ODBC_has_dsn(dbc) && SQL_ODBC_get_DSN_values(dbc) < 0) return SQL_ERROR;

  bool prompt = szConnStrIn == nullptr || cbConnStrIn == 0 || (text.text.empty() && cbConnStrIn == SQL_NTS) ||
                fDriverCompletion == SQL_DRIVER_PROMPT;
  if (!prompt) {
    SQLRETURN rc = connect_database(dbc, hwnd, fDriverCompletion == SQL_DRIVER_NOPROMPT);
    if (rc != SQL_SUCCESS) return rc;
    Secret completed{SQL_ODBC_completed_string(dbc)};
    return SQL_ODBC_return_connection_string(dbc, completed.text, szConnStrOut, cbConnStrOutMax,
                                             pcbConnStrOut, 40157);
  }

  int shown = SQL_ODBC_connection_dialog(dbc, hwnd);
  trace("ConfigDlgProc (): iRet: %d\n", shown);
  if (shown == 0 || shown == kDialogCancel) return SQL_NO_DATA_FOUND;
  // The application asked to be prompted and is then connected, like after
  // any other successful SQLDriverConnect.
  SQLRETURN rc = connect_database(dbc, hwnd, false);
  if (rc != SQL_SUCCESS) return rc;
  std::string completed = SQL_ODBC_prompted_string(dbc, SQL_ODBC_password_key());
  return SQL_ODBC_return_connection_string(dbc, completed, szConnStrOut, cbConnStrOutMax, pcbConnStrOut,
                                           40153);
}
