// Data-source settings: where a connection's values come from and how many
// characters of each the connection record keeps.
//
// ODBC.INI, section = the data source name:
//
//   key                   default                 kept  DBC field
//   "Database Directory"  ""  (must not be empty) 4095  database_directory
//   "Database"            ""                        20  database
//   "DataEase Directory"  ""  (must not be empty) 4095  dataease_directory
//   "Translate"           "Yes"                      3  translate: 1 for "Yes", any case
//   "Replace"             ".,!|`'"                  19  replace_pairs
//   "TrueUniqueKeys"      "No"                       3  true_unique_keys: 1 for "Yes"
//   "ReadOnly"            "No"                       3  read_only: 1 for "Yes", or kept
//                                                       at 1 when the connection string
//                                                       asked for it
//   "TinyInt"             driver's "TinyInt"         3  tinyint: 1 unless "No", any case
//   "User Name"           ""                        15  user_name (sign-on fallback;
//                                                       a longer one is not used)
//   "Password"            ""                        16  stored form, see stored_password.h
//   "Transaction Record Locks" "1000"               10  transaction_record_locks: record
//                                                       locks a transaction holds in one
//                                                       form before it takes the form lock;
//                                                       0, or what is no number, the default
//
// ODBCINST.INI, driver section "Varnholt ODBC Driver for DataEase":
//   "TinyInt" (default "Yes", 3), "ODBC Setup Analysis" (default "No", 3),
//   "Password Key" (default "MossGate", 8).
//
// Replace pairs: consecutive pairs of characters, the first as DataEase
// names hold it, the second as the application sees it. The default makes
// three pairs: full stop shown as comma, exclamation mark as vertical bar,
// grave accent as apostrophe. An empty "Replace" key replaces nothing; the
// default applies only when the key is missing.
//
// A directory longer than its field (a Linux path holds up to 4095
// characters) is refused, whichever way it came (S1000 at 40103 or 40104,
// refusals.h), and so are a user name longer than the 15 characters and a
// password longer than the 8 that DataEase keeps (28000 at 40101, 40102):
// cut, they would name another directory or sign on another user.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "odbc/handles.h"

inline constexpr std::size_t kDirectoryChars = kDirectoryFieldSize - 1;
inline constexpr std::size_t kDatabaseChars = 20;
inline constexpr std::size_t kUserNameChars = 15;
inline constexpr std::size_t kPasswordChars = 8;
inline constexpr std::size_t kReplaceChars = 19;
inline constexpr const char* kDefaultReplacePairs = ".,!|`'";

// A value of the data source's section of ODBC.INI, cut to `chars`.
std::string SQL_ODBC_dsn_value(const char* dsn, const char* key, const char* default_value,
                               std::size_t chars);
// A value of the driver's section of ODBCINST.INI, cut to `chars`.
std::string SQL_ODBC_driver_value(const char* key, const char* default_value, std::size_t chars);

// "Yes" in any case.
bool SQL_ODBC_is_yes(std::string_view value);

// Copies `value` into a fixed character field of `size` bytes: at most
// `chars` characters (and never more than size - 1), stopping at an
// embedded NUL, then the terminator. The rest of the field is zeroed.
void SQL_ODBC_set_field(char* field, std::size_t size, std::size_t chars, std::string_view value);
void SQL_ODBC_set_field(std::uint8_t* field, std::size_t size, std::size_t chars, std::string_view value);

// The text of a fixed character field, up to its terminator or its end.
std::string SQL_ODBC_field_text(const char* field, std::size_t size);
std::string SQL_ODBC_field_text(const std::uint8_t* field, std::size_t size);

// Gives the connection the option values of a data source that sets none
// of the option keys: Translate on, the default Replace pairs, TrueUniqueKeys
// and ReadOnly off, TinyInt as the driver's "TinyInt" (ODBCINST.INI) has
// it, the default "Transaction Record Locks". A connection string without a data source starts from these, so
// that it sees names and values as a data source would show them.
void SQL_ODBC_default_options(DBC* dbc);

// Reads the data source's keys into the connection (needs dbc->dsn). Posts
// S1000 at 40115 when "Database Directory" is empty and at 40116 when
// "DataEase Directory" is empty, at 40103 / 40104 when one is longer than
// its field, before any file is touched, and returns -1; else 0. "ReadOnly"
// only ever sets read_only: a connection string's ReadOnly=Yes stays.
// "ODBC Setup Analysis" is read and traced first; when it is "Yes" (any
// case) the setup report for dbc->dsn is written before any other key is
// read (setup_report.h), whatever becomes of the connection.
int SQL_ODBC_get_DSN_values(DBC* dbc);
