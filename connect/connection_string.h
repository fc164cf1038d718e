// The keyword string of SQLDriverConnect: reading it into the connection,
// the completed strings handed back, and the rules for the caller's buffer.
//
// A string is a sequence of elements "keyword=value" separated by ";"; the
// last element needs no ";". A value that begins with "{" ends at the
// matching "}" and may hold ";" and "="; inside the braces "}}" stands for
// one "}" (so "PWD={Tr0ub;4dor&3}" is the password Tr0ub;4dor&3). A "{"
// that is never closed takes the rest of the string. A keyword matches when the element begins with
// it, ignoring case and comparing only the keyword's own length, the first
// match in this order winning (so DSNX matches DSN, and DATAEASE DIRECTORY
// matches DATAEASE):
//
//   keyword (length)          sets
//   DSN (3)                   dsn
//   DRIVER (6)                driver
//   UID (3), USER NAME (9)    user_name, at most 15 characters (a longer
//                             one is refused: 28000 at 40101)
//   PWD (3)                   password in plain text, at most 8 (28000 at 40102)
//   PASSWORD (8)              password from its stored form (stored_password.h)
//   DATABASE DIRECTORY (18),
//   DIRECTORY (9)             database_directory, at most 4095 (S1000 at 40103)
//   DATABASE (8)              database, at most 20
//   DATAEASE (8)              dataease_directory, at most 4095 (S1000 at 40104)
//   TRANSLATE (9), TRUEUNIQUEKEYS (14), READONLY (8)
//                             translate, true_unique_keys, read_only: 1 for "Yes", any case
//   REPLACE (7)               replace_pairs, at most 19
//
// An element that matches none is skipped. An element without "=", or with
// nothing before its "=", ends the string. Names and values may be of any
// length (a value is held in one heap block, at most 65,535 bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "odbc/handles.h"

// Reads `text` into the connection. A later DSN or DRIVER replaces an
// earlier one. Traces "SQLDriverConnect: \"<rest>\"" before each element,
// with password values masked. 0; -1 after posting S1001 at 40152 when a
// value's block cannot be had, or the refusal of a value longer than its
// field (refusals.h); the values read before it stay set.
int SQL_ODBC_parse_connection_string(DBC* dbc, std::string_view text);

// `text` as it may reach a log, element by element, read as above: the
// value of an element whose keyword names a password (PWD, PASSWORD or
// anything containing "PWD" or "PASS", any case) becomes "********", and so
// does every element whose keyword the driver does not read, keyword and
// all, since it may be the rest of a password that was not braced
// ("PWD=Tr0ub;4dor&3"). Other elements show as written.
std::string SQL_ODBC_masked_connection_string(std::string_view text);

// True when the connection holds a non-empty data source name or driver.
bool SQL_ODBC_has_dsn(const DBC* dbc);
bool SQL_ODBC_has_driver(const DBC* dbc);

// The completed string of a connection made without the data-source
// dialog: "DSN=<dsn>;" with a data source name, else with a driver
// "DRIVER=<driver>;Database Directory=<dir>;Database=<name>;"; then always
// "UID=<user>;PWD=<password>;" (the password in plain text, as ODBC hands
// it back: it goes only to the caller's buffer). Each value holding ";",
// "{", "}" or a blank is written in braces, "}" doubled, so that the string
// reads back to the same values.
std::string SQL_ODBC_completed_string(const DBC* dbc);

// The completed string after the data-source dialog: "DRIVER=..;" and
// "DSN=..;" when present, "User Name=..;", "Password=<16 digits>;" (stored
// form under `key`) when there is a password, then "Database Directory",
// "Database", "DataEase Directory", "ReadOnly", "TrueUniqueKeys",
// "Translate" (each "Yes" or "No") and "Replace".
std::string SQL_ODBC_prompted_string(const DBC* dbc, std::string_view key);

// Hands `completed` to the caller: at most cbConnStrOutMax - 1 characters
// and a terminator into szConnStrOut (when it is not null and the maximum
// is positive); the full length into *pcbConnStrOut (when not null; a length
// beyond 32,767 is given as 32,767). SQL_SUCCESS, or, when a length was
// asked for and the string did not fit, SQL_SUCCESS_WITH_INFO with 01004
// posted at `location`.
SQLRETURN SQL_ODBC_return_connection_string(DBC* dbc, const std::string& completed, SQLCHAR* szConnStrOut,
                                            SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                            std::uint32_t location);
