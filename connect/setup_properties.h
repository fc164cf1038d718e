// The data-source keys as the installer's property editors show them
// (unixODBC's ODBCINSTGetProperties): name, default, kind and a line of help,
// in the order of the setup dialog.
//
//   "Database Directory"   ""                         text
//   "Database"             ""                         text
//   "User Name"            ""                         text
//   "Password"             ""                         password
//   "DataEase Directory"   ""                         text
//   "Translate"            "Yes"                      Yes / No
//   "TrueUniqueKeys"       "No"                       Yes / No
//   "ReadOnly"             "No"                       Yes / No
//   "Replace"              ".,!|`'"                   text
//   "TinyInt"              the driver's "TinyInt"     Yes / No
//
// The defaults are what a connection uses when the key is missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class SetupPropertyKind : std::uint8_t { Text, Password, YesNo };

struct SetupProperty {
  const char* name;
  std::string default_value;
  SetupPropertyKind kind;
  const char* help;
};

// The properties; reads the driver's "TinyInt" switch (ODBCINST.INI).
std::vector<SetupProperty> SQL_ODBC_setup_properties();
