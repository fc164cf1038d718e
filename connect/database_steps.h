// The steps that turn a connection record into an open, signed-on database,
// and back. Each needs the connection's engine objects current (the entry
// point's prologue made them so), posts its own errors on the DBC and
// returns a negative value on failure.
#pragma once

#include <cstdint>

#include "odbc/handles.h"

// Refuses a connection whose ODBCINST.INI "OEM Code Page" or "Client
// Charset" names a character set that cannot be converted (S1000 at 40124,
// 40125; refusals.h). Sets the DataEase program directory (failure: S1000
// at 40121), finds the
// dictionary of `database` in `database_directory` (40122), opens it with
// the database letter of its file name (the "?" of RDRR?AAA.DBM; 40123) and
// sets database_open. 0, or -1 with the engine's code as native error.
int SQL_ODBC_open_database(DBC* dbc);

// Signs user_name with password on; when that is refused, the connection
// has a data source name and the data source a stored "User Name" of at
// most 15 characters (a longer one is not used: cut, it would name another
// user), signs on
// again with that user and the stored "Password", which then replace
// user_name and password.
// Returns the last sign-on's engine result (the user's security level, or
// -16 unknown user, -17 wrong password, another engine code). Posts
// nothing. The trace shows the user names and results, never a password.
std::int32_t SQL_ODBC_sign_on_database(DBC* dbc);

// One sign-on with user_name and password, traced like the ones above.
std::int32_t SQL_ODBC_sign_on(DBC* dbc);

// Reads the DataEase version, the date standard and the base year into the
// connection (S1000 at 40131, 40132, 40133 with the engine's code) and
// empties the connection's pending SQLSTATE. SQL_SUCCESS or SQL_ERROR.
SQLRETURN SQL_ODBC_database_parameters(DBC* dbc);

// Closes the connection's database when it is open and clears
// database_open; the engine's result (0 when nothing was open).
std::int32_t SQL_ODBC_close_database(DBC* dbc);

// Closes the database when it goes out of scope, unless released: every
// failure between the opening and a completed connection gives the database
// back, whichever path it takes.
class OpenDatabaseGuard {
 public:
  explicit OpenDatabaseGuard(DBC* dbc) : dbc_(dbc) {}
  ~OpenDatabaseGuard() {
    if (dbc_) SQL_ODBC_close_database(dbc_);
  }
  OpenDatabaseGuard(const OpenDatabaseGuard&) = delete;
  OpenDatabaseGuard& operator=(const OpenDatabaseGuard&) = delete;
  void release() { dbc_ = nullptr; }

 private:
  DBC* dbc_;
};
