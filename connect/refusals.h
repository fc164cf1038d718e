// What a connection refuses rather than cut or pass unconverted, where it
// is refused, and the explanation that SQLError adds to the message.
//
//   location  SQLSTATE  refused
//   40101     28000     a user name longer than the 15 characters DataEase keeps
//   40102     28000     a password longer than the 8 characters DataEase keeps
//   40103     S1000     a Database Directory longer than 4095 characters
//   40104     S1000     a DataEase Directory longer than 4095 characters
//   40124     S1000     the ODBCINST.INI "OEM Code Page" names a character set
//                       that cannot be converted (database_steps.h)
//   40125     S1000     the ODBCINST.INI "Client Charset" likewise
//   40155     S1090     SQLDriverConnect: cbConnStrIn negative other than
//                       SQL_NTS, or cbConnStrOutMax negative (connect.h)
//
// A cut user name signs on whichever user its first characters name, a cut
// directory may hold another database: both are refused whichever way they
// came (SQLConnect, the connection string, ODBC.INI). The login and
// data-source dialogs cannot take longer values in the first place.
#pragma once

#include <cstdint>
#include <string_view>

#include "odbc/handles.h"

enum class LimitedValue { UserName, Password, DatabaseDirectory, DataEaseDirectory };

// True when `value` fits the connection's field for `which`; otherwise
// posts the refusal of the table above on the connection and returns false.
bool SQL_ODBC_value_fits(DBC* dbc, LimitedValue which, std::string_view value);

// The explanation of a location of the table above; null for any other.
const char* SQL_ODBC_refusal_text(std::uint32_t location);
