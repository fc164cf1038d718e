#include "connect/database_steps.h"

#include <string.h>

#include <string>

#include "connect/settings.h"
#include "connect/stored_password.h"
#include "connect/trace.h"
#include "database/database.h"
#include "database/metadata.h"
#include "engine/engine.h"
#include "engine/transaction_locks.h"
#include "platform/codepage.h"

using connection::trace;

int SQL_ODBC_open_database(DBC* dbc) {
  trace("SQL_ODBC_open_database (%p)\n", static_cast<void*>(dbc));
  std::string dataease_directory =
      SQL_ODBC_field_text(dbc->dataease_directory, sizeof dbc->dataease_directory);
  std::string database_directory =
      SQL_ODBC_field_text(dbc->database_directory, sizeof dbc->database_directory);
  std::string database = SQL_ODBC_field_text(dbc->database, sizeof dbc->database);

  // Names, patterns and file names pass through these conversions: a
  // character set iconv does not know would let them through unconverted.
  std::string charset;
  platform::CodepageSetting unusable = platform::codepage_unusable_setting(&charset);
  if (unusable != platform::CodepageSetting::None) {
    bool oem = unusable == platform::CodepageSetting::OemCodePage;
    trace("%s: '%s' cannot be converted\n", oem ? "OEM Code Page" : "Client Charset", charset.c_str());
    return SQLPostError(dbc->error, "S1000", oem ? 40124 : 40125), -1;
  }

  std::int32_t result = QM_set_DataEase_directory(dataease_directory.c_str());
  if (result < 0) return SQLPostError(dbc->error, "S1000", 40121, result), -1;

  // Room for any name the directory may hold; the engine refuses a buffer
  // that is too small rather than cut the name.
  char file_name[256] = {};
  result =
      QM_get_database_filename(database_directory.c_str(), database.c_str(), file_name, sizeof file_name);
  if (result < 0) {
    trace("QM_get_database_filename (%s, %s, %s): %d\n", database_directory.c_str(), database.c_str(),
          file_name, result);
    return SQLPostError(dbc->error, "S1000", 40122, result), -1;
  }
  trace("File Name: %s\n", file_name);

  char letter = file_name[0] != '\0' && file_name[1] != '\0' && file_name[2] != '\0' && file_name[3] != '\0'
                    ? file_name[4]
                    : '\0';
  result = QM_open_database(database_directory.c_str(), letter);
  trace("QM_open_database (%s, %c): %d\n", database_directory.c_str(), letter, result);
  if (result < 0) return SQLPostError(dbc->error, "S1000", 40123, result), -1;
  QM_set_transaction_record_locks(dbc->transaction_record_locks);
  dbc->database_open = 1;
  return 0;
}

std::int32_t SQL_ODBC_sign_on(DBC* dbc) {
  std::string user = SQL_ODBC_field_text(dbc->user_name, sizeof dbc->user_name);
  std::string password = SQL_ODBC_field_text(dbc->password, sizeof dbc->password);
  std::int32_t result = QM_user_sign_on(user.c_str(), password.c_str());
  explicit_bzero(password.data(), password.size());
  trace("QM_user_sign_on (%s): %d\n", user.c_str(), result);
  return result;
}

std::int32_t SQL_ODBC_sign_on_database(DBC* dbc) {
  trace("SQL_ODBC_sign_on_database (%p)\n", static_cast<void*>(dbc));
  trace("UID: %s\n", SQL_ODBC_field_text(dbc->user_name, sizeof dbc->user_name).c_str());
  std::int32_t result = SQL_ODBC_sign_on(dbc);
  if (result >= 0 || dbc->dsn == nullptr || dbc->dsn[0] == '\0') return result;

  // The data source's own user, for applications that do not know the
  // DataEase user (they pass their login or nothing). A data source without
  // one has nothing to fall back to: the first refusal stands, so that a
  // wrong password is reported as such and not as an unknown empty user.
  std::string user = SQL_ODBC_dsn_value(dbc->dsn, "User Name", "", kUserNameChars + 1);
  trace("User Name: %s\n", user.c_str());
  if (user.empty()) return result;
  // Cut to 15 characters it would sign on whoever those name.
  if (user.size() > kUserNameChars) {
    trace("User Name: longer than %zu characters, not used\n", kUserNameChars);
    return result;
  }
  SQL_ODBC_set_field(dbc->user_name, sizeof dbc->user_name, kUserNameChars, user);
  std::string stored = SQL_ODBC_dsn_value(dbc->dsn, "Password", "", kStoredPasswordDigits);
  std::string password = SQL_ODBC_decrypt_password(stored, SQL_ODBC_password_key());
  SQL_ODBC_set_field(dbc->password, sizeof dbc->password, kPasswordChars, password);
  explicit_bzero(password.data(), password.size());
  return SQL_ODBC_sign_on(dbc);
}

SQLRETURN SQL_ODBC_database_parameters(DBC* dbc) {
  trace("SQL_ODBC_database_parameters (%p\n", static_cast<void*>(dbc));
  std::int32_t result = QM_DataEase_version();
  if (result < 0) return SQLPostError(dbc->error, "S1000", 40131, result);
  dbc->dataease_version = result;
  trace("DataEase Version: %d\n", result);
  result = QM_date_standard();
  if (result < 0) return SQLPostError(dbc->error, "S1000", 40132, result);
  dbc->date_standard = result;
  trace("Date Standard: %d\n", result);
  result = QM_base_year();
  if (result < 0) return SQLPostError(dbc->error, "S1000", 40133, result);
  dbc->base_year = result;
  trace("Base Year: %d\n", result);
  dbc->error.sqlstate[0] = '\0';
  return SQL_SUCCESS;
}

std::int32_t SQL_ODBC_close_database(DBC* dbc) {
  if (!dbc->database_open) return 0;
  std::int32_t result = QM_close_database();
  dbc->database_open = 0;
  return result;
}
