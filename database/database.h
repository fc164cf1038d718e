// Finding a DataEase database, opening it into the current connection,
// signing a DataEase user on, and closing it again.
//
// A database is a directory of files identified by a database letter: the
// dictionary RDRR?AAA.DBM (? the letter; layout in engine/dictionary_format.h),
// one data file per form, index files; the DataEase program directory holds
// CONFIGUR.DAT and ZTERMDEF (engine/configuration.h). The connection code
// calls, in order: QM_set_DataEase_directory, QM_get_database_filename,
// QM_open_database with the fifth character of the found file name,
// QM_user_sign_on. QM_close_database undoes the opening.
//
// Users record (decrypted data record of the system form "Users"):
//
//   field            offset  width  kept in
//   user name           3     15    (compared, ignoring case)
//   password           18      8    (compared, ignoring case; never logged)
//   security level     26      1    DB -> security_level (1 highest .. 9)
//   screen style       27     15    DB -> screen_style
//   start-up menu      42     20    DB -> startup_menu
//   help level         62      1    DB -> help_level
//
// Every operation needs a current environment and connection (engine
// context). Location numbers:
//   10811-10813 QM_set_DataEase_directory
//   10912-10924 QM_get_database_filename
//   11012-11029 QM_open_database / QMI_open_database
//   11211-11214 QM_user_sign_on
//   11311       QM_close_database
#pragma once

#include <cstddef>
#include <cstdint>

// Stores a copy of `directory`, without a trailing "/", as the current
// connection's DataEase_directory, replacing an earlier one; an empty or
// null directory leaves none set. 0; -99 without an environment (10811) or
// connection (10813); -71 when memory ran out (10812).
std::int32_t QM_set_DataEase_directory(const char* directory);

// Finds the dictionary RDRR?AAA.DBM in `directory` whose database name is
// `name` (ignoring case; the name as each dictionary version keeps it: 21
// characters for version 5, 20 otherwise, so a longer name matches on those)
// and writes its file name as it is in the directory (e.g. "RDRRBAAA.DBM",
// no directory) into `out` of `size` bytes. Files are examined in directory
// order; a file too short to hold a name holds none. 0 on a match;
// -13 when the directory has no dictionary (or does not exist); -14 when none
// has the name; -15 / -14 when a dictionary cannot be opened (access denied /
// other); -99 for other failures and for an `out` too small.
std::int32_t QM_get_database_filename(const char* directory, const char* name, char* out, std::size_t size);

// Opens the database of letter `letter` in `directory` into the current
// connection: the dictionary (shared, with retry up to the lock timeout),
// its own form description DB -> RDRR_form, CONFIGUR.DAT, the network mode
// (database/network_mode.h; 'N' becomes 'S' when the NetWare client cannot
// be loaded), ZTERMDEF, the network and the database configuration; the
// connection gets an internal statement when it has none. In a network
// mode: in 'S' the network file is opened and the connection (statement
// instance 0) and each of its statements, the internal one first, are
// registered in it (database/network_file.h), their slots kept in their
// `machine`; then, in 'S' and 'N', the shadow dictionary is opened and the
// shared database lock taken. 0 on success. A failure closes again
// whatever the opening had opened (the connection is left without a
// database, as after QM_close_database) and returns the code: -12 when a
// database is already open, -14 / -15 dictionary missing / not openable,
// -99 damaged dictionary header or record 0, the codes of the
// configuration files, of the network file and registration, of the
// shadow dictionary and of the database lock.
std::int32_t QM_open_database(const char* directory, char letter);
// The body of QM_open_database, for callers that already set the operation.
std::int32_t QMI_open_database(const char* directory, char letter) noexcept;

// Makes the current connection's internal statement current: its oldest
// statement, opened (under the engine mutex) when it has none. The forms
// that the opening and the sign-on read live there. 0 or -71.
std::int32_t QMI_use_internal_statement() noexcept;

// Signs the user `name` with `password` on to the open database: the first
// Users record whose user name and password equal the given ones (15 and 8
// characters, ignoring case) sets the connection's security level, screen
// style, start-up menu and help level, and its level (1..9; a stored level
// outside 1..9 counts as 9) is the result. -18 without an open database;
// -17 when some record carries the name but none the password; -16 when no
// record carries the name (the level stays 9 in both cases); failures of
// the Users form are returned as they are. The debug log shows the user
// names, never a password.
std::int32_t QM_user_sign_on(const char* name, const char* password);

// Closes the current connection's database (-18 at 11311 when none is
// open): the dictionary's description and file, and the directory texts;
// in a network mode it releases the shared database lock, deregisters the
// connection's and its statements' slots (their `machine` becomes -1) and
// closes the shadow dictionary and the network file, and the mode becomes
// ' '. The statements and their forms stay (they close with the
// connection; opening a database again registers them again).
std::int32_t QM_close_database();
// The body of QM_close_database: with no dictionary open it only frees the
// directory texts; 0.
std::int32_t QMI_close_database() noexcept;
