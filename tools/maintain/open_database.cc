/*
 * Turns the database argument of a maintenance command into an open database with a signed-on
 * user. The argument is first resolved, as a path or as an ODBC data source, to directories, a
 * database name, a user and perhaps a stored password, with the command's own options taking
 * precedence. Then the engine is started, the letter of the database is found, the database is
 * opened and the user signs on, in that order. The environment is kept in a file-level pointer,
 * through which close_database ends the session after a failure or at the end of the run.
 */
#include "open_database.h"

#include <cstdlib>
#include <optional>

#include "connect/settings.h"
#include "connect/stored_password.h"
#include "database/database.h"
#include "engine/engine.h"
#include "platform/dialog.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/process.h"

namespace {

QM* opened_env = nullptr;

struct Where {
  std::string directory;
  std::string database;
  std::string dataease;
  std::string user;
  std::string stored_password;  // as the data source keeps it (16 hex digits); empty none
  bool from_data_source = false;
  bool dataease_named = false;  // by -e or by the data source's "DataEase Directory"
};

bool is_directory_argument(const std::string& db) {
  // A plain name that exists in the current directory is taken as a path, ahead of a data source
  // of the same name.
  return db.find('/') != std::string::npos || platform::file_status(db).has_value();
}

std::string dsn_value(const std::string& dsn, const char* key, std::size_t max_chars) {
  return SQL_ODBC_dsn_value(dsn.c_str(), key, "", max_chars);
}

bool locate(const MaintainCommand& command, Where& where, std::string& error) {
  if (is_directory_argument(command.db)) {
    where.directory = command.db;
    where.database = command.database_name;
  } else {
    where.directory = dsn_value(command.db, "Database Directory", 255);
    if (where.directory.empty()) {
      error =
          command.db + ": no such data source (or it names no \"Database Directory\"), and no such directory";
      return false;
    }
    where.database =
        command.database_name.empty() ? dsn_value(command.db, "Database", 21) : command.database_name;
    where.dataease = dsn_value(command.db, "DataEase Directory", 255);
    where.from_data_source = true;
    where.user = dsn_value(command.db, "User Name", 15);
    where.stored_password = dsn_value(command.db, "Password", 16);
  }
  if (!command.dataease_directory.empty()) where.dataease = command.dataease_directory;
  where.dataease_named = !where.dataease.empty();
  // This fallback comes after dataease_named is set; the other way round, a directory nobody named
  // would look named and dataease_advice would give the wrong hint.
  if (where.dataease.empty()) where.dataease = where.directory;
  if (!command.user.empty()) {
    // The stored password belongs to the data source's user. If that is CLERK and the command
    // names ADMIN, it is dropped; naming CLERK again keeps it.
    if (command.user != where.user) where.stored_password.clear();
    where.user = command.user;
  }
  return true;
}

// The password to sign on with; `given` is false when none was to be had
// (no VARNHOLT_PASSWORD, none stored, no terminal to ask on): the empty one
// is tried then, which a user without a password signs on with.
std::string password_for(const Where& where, bool& given) {
  given = true;
  // The environment comes first, then the stored password, then the question on the terminal, so a
  // script can override what the data source holds.
  if (std::optional<std::string> value = platform::env_get("VARNHOLT_PASSWORD")) return *value;
  if (!where.stored_password.empty())
    return SQL_ODBC_decrypt_password(where.stored_password, SQL_ODBC_password_key());
  std::string line;
  // The false keeps the typed password off the screen. A question that is not answered falls
  // through to the empty password below.
  if (std::unique_ptr<platform::Terminal> terminal = platform::terminal_open())
    if (terminal->ask("Password for " + where.user + ": ", false, line)) return line;
  given = false;
  return "";
}

// How a password reaches the tool when there is no terminal to ask on.
std::string password_advice(const MaintainCommand& command, const Where& where) {
  std::string advice = "user " + where.user +
                       " needs a password, and there is no terminal to ask for it on: give it in "
                       "the environment variable VARNHOLT_PASSWORD";
  if (where.from_data_source)
    advice += ", or keep it in the data source (varnholt-setup change " + command.db + " PASSWORD=...)";
  return advice;
}

// The DataEase program file the opening needs and cannot find, as a
// sentence, or "": CONFIGUR.DAT in the DEPATH directory or the DataEase
// directory.
std::string missing_dataease_file(const Where& where) {
  // Called after an opening has failed, to explain it. A DataEase directory that does not exist is
  // reported even when DEPATH holds the file; otherwise finding it in either place is enough.
  if (!platform::file_status(where.dataease).has_value())
    return "the DataEase directory " + where.dataease + " does not exist";
  const std::string depath = platform::env_get("DEPATH").value_or("");
  for (const std::string& directory : {depath, where.dataease})
    if (!directory.empty() && platform::resolve_file_name(directory, "CONFIGUR.DAT").ok()) return "";
  std::string missing = "CONFIGUR.DAT is not in " + where.dataease;
  if (!depath.empty()) missing += " nor in DEPATH " + depath;
  return missing;
}

// Where the DataEase directory came from and how to name another one.
std::string dataease_advice(const MaintainCommand& command, const Where& where) {
  if (!where.dataease_named)
    return "without -e the database directory serves as the DataEase directory; -e names the "
           "directory that holds DataEase's CONFIGUR.DAT";
  if (command.dataease_directory.empty())
    return "the data source's \"DataEase Directory\" names it; -e names another one";
  return "-e names the directory that holds DataEase's CONFIGUR.DAT";
}

// The letter of the database: the "?" of its dictionary RDRR?AAA.DBM.
bool database_letter(const Where& where, char& letter, std::string& error) {
  char name[13] = {};
  if (!where.database.empty()) {
    if (QM_get_database_filename(where.directory.c_str(), where.database.c_str(), name, sizeof name) != 0) {
      error = "no database " + where.database + " in " + where.directory;
      return false;
    }
    // Counted from 0, position 4 is the letter: RDRRBAAA.DBM gives B. The 13 bytes of the buffer
    // take the 12 characters and the closing NUL.
    letter = name[4];
    return true;
  }
  // With no database name to look up, the dictionary files themselves are listed, and only a
  // single match settles the letter.
  const platform::FileResult<std::vector<std::string>> found =
      platform::list_matching_files(where.directory, "RDRR?AAA.DBM");
  if (!found.ok() || found.value.empty()) {
    error = "no DataEase database in " + where.directory;
    return false;
  }
  if (found.value.size() > 1) {
    error = where.directory + " holds several databases: name one with -d";
    return false;
  }
  letter = found.value[0][4];
  return true;
}

}  // namespace

int open_database(const MaintainCommand& command, int& level, std::string& error) {
  Where where;
  if (!locate(command, where, error)) return 3;
  const std::string timeout = SQL_ODBC_driver_value("Lock Timeout", "1", 3);
  DB* connection = nullptr;
  DS* statement = nullptr;
  // The calls stop at the first one that fails. If that is the environment and the pointer is
  // still null, close_database does nothing.
  if (QM_open_env(&opened_env) != 0 || QM_open_connection(&connection) != 0 ||
      QM_open_statement(&statement) != 0) {
    error = "the engine could not be started";
    close_database();
    return 3;
  }
  // The setting is text; atoi turns one that does not begin with a number into 0.
  QM_set_lock_timeout(static_cast<std::int16_t>(std::atoi(timeout.c_str())));
  char letter = 0;
  if (!database_letter(where, letter, error)) {
    close_database();
    return 3;
  }
  std::int32_t rc = QM_set_DataEase_directory(where.dataease.c_str());
  if (rc >= 0) rc = QM_open_database(where.directory.c_str(), letter);
  if (rc < 0) {
    error = "the database in " + where.directory +
            " could not be opened: " + QM_error_message(static_cast<std::int16_t>(rc));
    const std::string missing = missing_dataease_file(where);
    if (!missing.empty()) error += ": " + missing + " (" + dataease_advice(command, where) + ")";
    close_database();
    return 3;
  }
  bool given = true;
  const std::string password = password_for(where, given);
  rc = QM_user_sign_on(where.user.c_str(), password.c_str());
  // The advice is for the empty password tried as a last resort. A wrong one from the environment,
  // the data source or the terminal gets the engine's own message below.
  if (rc == kErrorInvalidPassword && !given) {
    error = password_advice(command, where);
    close_database();
    return 3;
  }
  if (rc < 0) {
    error = "user " + where.user + " could not sign on: " + QM_error_message(static_cast<std::int16_t>(rc));
    close_database();
    return 3;
  }
  // A successful sign-on returns the user's security level, which main compares with 1.
  level = rc;
  return 0;
}

void close_database() {
  if (opened_env == nullptr) return;
  // QM_close_env takes no argument, so the environment to close is selected first.
  QM_set_env(opened_env);
  QM_close_env();
  // With the pointer null again, a second call finds nothing to close.
  opened_env = nullptr;
}
